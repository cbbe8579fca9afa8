// The fixed header of the runtime character cache, and the integrity test that the character library
// and the portable-package check both apply to it.
//
// The compiler is the only writer of caches; the library and the package format only ever read this
// header. The test lives here, below both of them, so that the package format (which may not call the
// compiler) and the library share one reading of the header. Input may be hostile: every read stays
// inside the given bytes and nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvo::probe {

inline constexpr std::string_view ORCC_MAGIC = "ORCC";
inline constexpr std::uint32_t ORCC_VERSION = 2;
inline constexpr std::uint32_t ORCC_SECTION_SLOTS = 27;
// A cache of exactly this many bytes is allowed.
inline constexpr std::uint64_t ORCC_FILE_MAX = 1073741824;
// Caches of the first format version had a shorter header (fewer section slots); only the
// portable-package check still recognises them.
inline constexpr std::uint32_t ORCC_V1_VERSION = 1;
inline constexpr std::uint32_t ORCC_V1_SECTION_SLOTS = 24;

// The fixed fields at the start of the header, in file order, each as the little-endian bytes it
// occupies (u32 and u64 say how the bytes are read). The struct is the one description of the
// layout for the writer and every reader: nothing copies it whole; each field is read or written byte
// by byte at the offset taken from it below. Byte members need no alignment, so nothing pads it.
struct CacheHeaderFields {
    unsigned char magic[4];           // ORCC_MAGIC
    unsigned char version[4];         // u32
    unsigned char header_bytes[4];    // u32: the whole header, section table included
    unsigned char file_bytes[8];      // u64: the whole file
    unsigned char source_digest[32];  // the cache source digest
    unsigned char checksum[4];        // u32: CRC-32 (zlib polynomial) of every byte after the header
    unsigned char section_count[4];   // u32: the slots in use, from the first
    unsigned char reserved[4];        // u32: zero
};
static_assert(sizeof(CacheHeaderFields) == 64, "the fixed header fields take 64 bytes");

// One slot of the section table that follows the fixed fields; unused slots are zero.
struct CacheSectionEntry {
    unsigned char kind[4];            // u32
    unsigned char flags[4];           // u32
    unsigned char payload_offset[8];  // u64: from the start of the file, 16-byte aligned
    unsigned char payload_bytes[8];   // u64
    unsigned char record_count[4];    // u32: the byte length for byte sections
    unsigned char record_bytes[4];    // u32: 1 for byte sections
};
static_assert(sizeof(CacheSectionEntry) == 32, "a section table slot takes 32 bytes");

// Byte offsets of the fixed fields.
inline constexpr std::size_t ORCC_MAGIC_OFFSET = offsetof(CacheHeaderFields, magic);
inline constexpr std::size_t ORCC_VERSION_OFFSET = offsetof(CacheHeaderFields, version);
inline constexpr std::size_t ORCC_HEADER_SIZE_OFFSET = offsetof(CacheHeaderFields, header_bytes);
inline constexpr std::size_t ORCC_FILE_SIZE_OFFSET = offsetof(CacheHeaderFields, file_bytes);
inline constexpr std::size_t ORCC_SOURCE_DIGEST_OFFSET = offsetof(CacheHeaderFields, source_digest);
inline constexpr std::size_t ORCC_SOURCE_DIGEST_BYTES = sizeof(CacheHeaderFields::source_digest);
inline constexpr std::size_t ORCC_CHECKSUM_OFFSET = offsetof(CacheHeaderFields, checksum);
inline constexpr std::size_t ORCC_SECTION_COUNT_OFFSET = offsetof(CacheHeaderFields, section_count);
inline constexpr std::size_t ORCC_RESERVED_OFFSET = offsetof(CacheHeaderFields, reserved);
inline constexpr std::size_t ORCC_SECTION_TABLE_OFFSET = sizeof(CacheHeaderFields);

// Byte offsets of the fields inside one section-table slot.
inline constexpr std::size_t ORCC_SECTION_KIND_OFFSET = offsetof(CacheSectionEntry, kind);
inline constexpr std::size_t ORCC_SECTION_FLAGS_OFFSET = offsetof(CacheSectionEntry, flags);
inline constexpr std::size_t ORCC_SECTION_PAYLOAD_OFFSET = offsetof(CacheSectionEntry, payload_offset);
inline constexpr std::size_t ORCC_SECTION_LENGTH_OFFSET = offsetof(CacheSectionEntry, payload_bytes);
inline constexpr std::size_t ORCC_SECTION_COUNT_FIELD_OFFSET = offsetof(CacheSectionEntry, record_count);
inline constexpr std::size_t ORCC_SECTION_STRIDE_OFFSET = offsetof(CacheSectionEntry, record_bytes);

inline constexpr std::uint32_t ORCC_SECTION_ENTRY_BYTES = sizeof(CacheSectionEntry);
inline constexpr std::uint32_t ORCC_HEADER_BYTES =
    ORCC_SECTION_TABLE_OFFSET + ORCC_SECTION_SLOTS * ORCC_SECTION_ENTRY_BYTES;
inline constexpr std::uint32_t ORCC_V1_HEADER_BYTES =
    ORCC_SECTION_TABLE_OFFSET + ORCC_V1_SECTION_SLOTS * ORCC_SECTION_ENTRY_BYTES;

// The published positions: a change to the structs above that moved a field would change the format.
static_assert(ORCC_MAGIC_OFFSET == 0 && sizeof(CacheHeaderFields::magic) == ORCC_MAGIC.size());
static_assert(ORCC_VERSION_OFFSET == 4 && ORCC_HEADER_SIZE_OFFSET == 8 && ORCC_FILE_SIZE_OFFSET == 12);
static_assert(ORCC_SOURCE_DIGEST_OFFSET == 20 && ORCC_SOURCE_DIGEST_BYTES == 32);
static_assert(ORCC_CHECKSUM_OFFSET == 52 && ORCC_SECTION_COUNT_OFFSET == 56 && ORCC_RESERVED_OFFSET == 60);
static_assert(ORCC_SECTION_KIND_OFFSET == 0 && ORCC_SECTION_FLAGS_OFFSET == 4 && ORCC_SECTION_PAYLOAD_OFFSET == 8 &&
              ORCC_SECTION_LENGTH_OFFSET == 16 && ORCC_SECTION_COUNT_FIELD_OFFSET == 24 &&
              ORCC_SECTION_STRIDE_OFFSET == 28);
static_assert(ORCC_HEADER_BYTES == 928 && ORCC_V1_HEADER_BYTES == 832);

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
