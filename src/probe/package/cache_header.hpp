// The fixed header of the runtime character cache, and the integrity test that the character library
// and the portable-package check both apply to it.
//
// The compiler is the only writer of caches; the library and the package format only ever read this
// header. The test lives here, below both of them, so that the package format (which may not call the
// compiler) and the library share one reading of the header. Input may be hostile: every read stays
// inside the given bytes and nothing is allocated.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvo::probe {

inline constexpr std::string_view ORCC_MAGIC = "ORCC";
inline constexpr std::uint32_t ORCC_VERSION = 2;
inline constexpr std::uint32_t ORCC_HEADER_BYTES = 928;
inline constexpr std::uint32_t ORCC_SECTION_SLOTS = 27;
inline constexpr std::uint32_t ORCC_SECTION_ENTRY_BYTES = 32;
// A cache of exactly this many bytes is allowed.
inline constexpr std::uint64_t ORCC_FILE_MAX = 1073741824;
// Caches of the first format version had a shorter header (24 section slots); only the
// portable-package check still recognises them.
inline constexpr std::uint32_t ORCC_V1_VERSION = 1;
inline constexpr std::uint32_t ORCC_V1_HEADER_BYTES = 832;

// Byte offsets of the header fields, all little-endian.
inline constexpr std::size_t ORCC_VERSION_OFFSET = 4;
inline constexpr std::size_t ORCC_HEADER_SIZE_OFFSET = 8;
inline constexpr std::size_t ORCC_FILE_SIZE_OFFSET = 12;
inline constexpr std::size_t ORCC_SOURCE_DIGEST_OFFSET = 20;
inline constexpr std::size_t ORCC_SOURCE_DIGEST_BYTES = 32;
inline constexpr std::size_t ORCC_CHECKSUM_OFFSET = 52;
inline constexpr std::size_t ORCC_SECTION_COUNT_OFFSET = 56;
inline constexpr std::size_t ORCC_RESERVED_OFFSET = 60;
inline constexpr std::size_t ORCC_SECTION_TABLE_OFFSET = 64;

static_assert(ORCC_SECTION_TABLE_OFFSET + ORCC_SECTION_SLOTS * ORCC_SECTION_ENTRY_BYTES == ORCC_HEADER_BYTES);
static_assert(ORCC_SECTION_TABLE_OFFSET + 24 * ORCC_SECTION_ENTRY_BYTES == ORCC_V1_HEADER_BYTES);

enum class CacheVersions : std::uint8_t {
    current_only,   // the library's own test: version 2 with its 928-byte header
    current_or_v1,  // the portable-package test: also version 1 with its 832-byte header
};

// True when the bytes carry the "ORCC" magic, an accepted version with that version's header size, a
// file-size field equal to the number of bytes, and at offset 52 the CRC-32 (zlib polynomial) of every
// byte from the header size to the end (an empty range when the bytes are shorter than that header).
// The section table is not examined.
bool cache_header_valid(std::string_view bytes, CacheVersions accepted);

}  // namespace orvo::probe
