// A compiled candidate: a source package verified, validated and compiled without touching installed state.
#pragma once

#include <filesystem>
#include <string>

#include "compiler/compile_report.hpp"
#include "foundation/json_value.hpp"

namespace orvo::manager {

struct Candidate {
    std::string package_bytes;
    std::string id;
    std::string source_sha256;        // SHA-256 of the whole package file, hex
    JsonValue manifest;               // strictly decoded manifest.json
    std::string cache_source_digest;  // hex
    std::string cache_bytes;
    compiler::CompileReport report;  // the compile report
    JsonValue validation;            // the validator's record of the model
    bool portable = false;           // the package carried its own compiled cache
};

// What a portable package's embedded "compiled.orcc" must be. A package from outside must embed exactly the
// fresh compile of its canonical members. A retained revision that restore or rebuild has authenticated is
// compiled from its canonical members alone: its embedded cache may come from an earlier compiler, and
// requiring a match would make it impossible ever to rebuild it with the current one. Its bytes stay as kept.
enum class EmbeddedCache : bool { must_match, ignored };

// Reads the package once under the input bound, verifies a private copy, validates the model with the pinned
// validator, compiles it and checks an embedded portable cache. Reads and writes nothing in any character
// directory.
Candidate _compile_candidate(const std::filesystem::path& package_path,
                             EmbeddedCache embedded_cache = EmbeddedCache::must_match);

// The inspect report of a package.
JsonValue inspect(const std::filesystem::path& package_path);

// Writes the launcher's candidate index for a package.
JsonValue write_candidate_index(const std::filesystem::path& package_path, const std::filesystem::path& directory,
                                const std::filesystem::path& index_path);

// Installs a package; the expectations, when given, are the reviewed installed digest ("" = not installed)
// and the reviewed package SHA-256. `embedded_cache` is ignored only for an authenticated retained revision.
JsonValue install(const std::filesystem::path& package_path, const std::filesystem::path& directory,
                  const std::optional<std::string>& expected_installed_digest = std::nullopt,
                  const std::optional<std::string>& expected_package_sha256 = std::nullopt,
                  EmbeddedCache embedded_cache = EmbeddedCache::must_match);

// Installs exactly the reviewed package bytes onto exactly the reviewed installed revision ("absent": none).
JsonValue install_reviewed(const std::filesystem::path& package_path, const std::filesystem::path& directory,
                           const std::string& expected_package_sha256, const std::string& expected_installed_digest);

// Writes a portable package (the canonical members plus a freshly compiled cache) to `output_path`.
JsonValue prepare(const std::filesystem::path& package_path, const std::filesystem::path& output_path);

}  // namespace orvo::manager
