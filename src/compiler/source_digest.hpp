// The cache source digest: the SHA-256 that binds a cache to its compiler and its exact source members.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "compiler/cache_format.hpp"

namespace orvo::compiler {

inline constexpr std::string_view COMPILER_ID = "orvo-character-compiler/9";
// Earlier compilers whose caches the library still recognises by recomputing their digests.
inline constexpr std::array<std::string_view, 7> LEGACY_COMPILER_IDS = {
    "orvo-character-compiler/1", "orvo-character-compiler/2", "orvo-character-compiler/3", "orvo-character-compiler/4",
    "orvo-character-compiler/5", "orvo-character-compiler/6", "orvo-character-compiler/7"};

// One source member: an ASCII name and its bytes (both owned by the caller).
struct SourceMember {
    std::string_view name;
    std::string_view bytes;
};

// SHA-256 over the compiler id and a zero byte, then for each member in the given order its name, a
// zero byte, its length as a little-endian u64 and its bytes. The members are the package's canonical
// ones for its schema, never the embedded cache of a portable package.
SourceDigest source_digest(std::span<const SourceMember> members, std::string_view compiler_id = COMPILER_ID);

}  // namespace orvo::compiler
