// An independent reader of runtime caches for tests. It shares with the compiler's writer only the
// description of the header's fields (probe/package/cache_header.hpp), and pins that description to
// the published byte positions itself; the record layouts, strides and value rules are written down
// here separately from the format's tables, so a writer fault cannot hide behind a matching reader
// fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::compiler::test {

struct CacheSection {
    std::uint32_t kind = 0;
    std::uint32_t flags = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint32_t count = 0;
    std::uint32_t stride = 0;
    std::string_view bytes;  // a view into the walked cache

    std::uint32_t u32(std::size_t record, std::size_t offset_in_record) const;
    std::int32_t i32(std::size_t record, std::size_t offset_in_record) const;
    float f32(std::size_t record, std::size_t offset_in_record) const;
    std::uint16_t u16(std::size_t record, std::size_t offset_in_record) const;
};

struct CacheWalk {
    std::uint32_t version = 0;
    std::uint32_t header_size = 0;
    std::uint64_t file_size = 0;
    std::string digest;  // 32 raw bytes
    std::uint32_t checksum = 0;
    std::uint32_t section_count = 0;
    std::vector<CacheSection> sections;  // the used slots, in table order
    std::vector<std::string> problems;   // empty for a sound cache

    const CacheSection* find(std::uint32_t kind) const;
    // The zero-terminated text at an offset of the string table (empty when out of range).
    std::string text(std::uint32_t offset) const;
};

// Walks the header, the section table, the checksum, every string reference and every index field
// of every record, and reports each problem as one line.
CacheWalk walk_cache(std::string_view bytes);

}  // namespace orvo::compiler::test
