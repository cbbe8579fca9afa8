// Test helper: KTX2 files holding (fake) Basis Universal payloads.
//
// ktx2_fields() lays out a consistent file: header, level index, DFD, optional key/value and
// supercompression global data, then the mip payloads (zero bytes). A test changes any field and
// ktx2_bytes() writes the file: the header and level index at their fixed places, the DFD's total
// size and colour-model word at dfd_offset (when inside the file), everything else zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::test {

struct Ktx2Level {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t expanded = 0;  // uncompressedByteLength
};

struct Ktx2Fields {
    std::uint32_t vk_format = 0;
    std::uint32_t type_size = 1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::uint32_t layers = 0;
    std::uint32_t faces = 1;
    std::uint32_t levels = 0;  // levelCount as written
    std::uint32_t scheme = 0;  // supercompressionScheme
    std::uint32_t dfd_offset = 0;
    std::uint32_t dfd_length = 44;
    std::uint32_t kvd_offset = 0;
    std::uint32_t kvd_length = 0;
    std::uint64_t sgd_offset = 0;
    std::uint64_t sgd_length = 0;
    std::vector<Ktx2Level> level_index;  // written as given (may differ from `levels`)
    std::uint32_t dfd_total = 44;        // the DFD's first word
    std::uint8_t colour_model = 163;     // 163 ETC1S, 166 UASTC
    std::uint8_t transfer = 2;           // 1 linear, 2 sRGB
    std::size_t file_size = 0;
};

// A valid file: ETC1S with BasisLZ (and 16 bytes of global data) unless `uastc`, then UASTC with
// Zstandard. `levels` defaults to the full mip chain.
Ktx2Fields ktx2_fields(std::uint32_t width, std::uint32_t height, bool uastc = false, bool srgb = true,
                       std::uint32_t levels = 0);
std::string ktx2_bytes(const Ktx2Fields& fields);

}  // namespace orvo::test
