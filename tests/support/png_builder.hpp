// Test helper: small, valid PNG files assembled chunk by chunk.
//
// make_png gives a complete PNG whose pixel stream is all zero bytes (filter type 0 on every row of
// every pass), of exactly the decoded size its IHDR implies, so the texture and portrait checks
// accept it when its format is allowed. Tests break one thing at a time with png_chunk / png_ihdr
// and the chunk list form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::test {

struct PngChunk {
    std::string type;  // four characters
    std::string data;
};

// One chunk: big-endian length, type, data and its CRC-32.
std::string png_chunk(std::string_view type, std::string_view data);
// IHDR data (13 bytes).
std::string png_ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
                     std::uint8_t interlace = 0);
// zlib stream of `raw` (default compression).
std::string zlib_compress(std::string_view raw);
// The signature followed by the chunks.
std::string png_file(const std::vector<PngChunk>& chunks);
// The chunks of a valid image: IHDR, PLTE for colour type 3, one IDAT of zeros, IEND.
std::vector<PngChunk> png_chunks(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                                 std::uint8_t colour_type, std::uint8_t interlace = 0);
std::string make_png(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth = 8,
                     std::uint8_t colour_type = 6, std::uint8_t interlace = 0);

}  // namespace orvo::test
