/*
 * Builds KTX2 test files in two steps: ktx2_fields() computes a consistent header, level index and
 * section offsets, and ktx2_bytes() lays those fields into a zero-filled file of file_size bytes.
 * A test may change any field between the two calls.
 */
#include "support/ktx2_builder.hpp"

#include <algorithm>
#include <bit>

namespace orvo::test {

namespace {

// Writes value little-endian at `at` and skips any byte past the end of out, so a smaller
// file_size cuts writes short instead of growing the string.
void put(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) {
        const std::size_t position = at + static_cast<std::size_t>(k);
        if (position < out.size()) out[position] = static_cast<char>((value >> (8 * k)) & 0xFF);
    }
}

std::uint64_t align(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

Ktx2Fields ktx2_fields(std::uint32_t width, std::uint32_t height, bool uastc, bool srgb, std::uint32_t levels) {
    Ktx2Fields fields;
    fields.width = width;
    fields.height = height;
    // Zero levels means a full chain, the bit_width of the larger side: 8 x 4 gives 4.
    fields.levels = levels != 0 ? levels : static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
    fields.scheme = uastc ? 2 : 1;
    fields.colour_model = uastc ? 166 : 163;
    fields.transfer = srgb ? 2 : 1;
    // The fixed header ends at 80, followed by one 24-byte entry per level; the descriptor starts
    // at the next multiple of 4.
    std::uint64_t end = 80 + 24 * std::uint64_t{fields.levels};
    fields.dfd_offset = static_cast<std::uint32_t>(align(end, 4));
    end = fields.dfd_offset + fields.dfd_length;
    // Only without uastc is a 16-byte block placed, at an 8-aligned offset after the descriptor.
    if (!uastc) {
        fields.sgd_offset = align(end, 8);
        fields.sgd_length = 16;
        end = fields.sgd_offset + fields.sgd_length;
    }
    for (std::uint32_t level = 0; level < fields.levels; ++level) {
        // Level data follows back to back with lengths 8 + level, so levels 0 and 1 take 8 and 9
        // bytes; the third value is twice the length with uastc and 0 otherwise.
        const std::uint64_t length = 8 + level;
        fields.level_index.push_back(Ktx2Level{end, length, uastc ? length * 2 : 0});
        end += length;
    }
    fields.file_size = static_cast<std::size_t>(end);
    return fields;
}

std::string ktx2_bytes(const Ktx2Fields& fields) {
    std::string out(fields.file_size, '\0');
    const unsigned char identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    for (std::size_t i = 0; i < 12 && i < out.size(); ++i) out[i] = static_cast<char>(identifier[i]);
    const std::uint32_t words[] = {fields.vk_format, fields.type_size,  fields.width,      fields.height,
                                   fields.depth,     fields.layers,     fields.faces,      fields.levels,
                                   fields.scheme,    fields.dfd_offset, fields.dfd_length, fields.kvd_offset,
                                   fields.kvd_length};
    // The thirteen 32-bit words fill offsets 12 to 63, ending where the 64-bit fields at 64 and 72
    // begin.
    for (std::size_t i = 0; i < std::size(words); ++i) put(out, 12 + 4 * i, words[i], 4);
    put(out, 64, fields.sgd_offset, 8);
    put(out, 72, fields.sgd_length, 8);
    for (std::size_t level = 0; level < fields.level_index.size(); ++level) {
        put(out, 80 + 24 * level, fields.level_index[level].offset, 8);
        put(out, 88 + 24 * level, fields.level_index[level].length, 8);
        put(out, 96 + 24 * level, fields.level_index[level].expanded, 8);
    }
    put(out, fields.dfd_offset, fields.dfd_total, 4);
    put(out, std::size_t{fields.dfd_offset} + 12, fields.colour_model | (std::uint32_t{fields.transfer} << 16), 4);
    return out;
}

}  // namespace orvo::test
