/*
 * Assembles PNG bytes from parts. Each chunk gets its length, type, data and a CRC computed over
 * type plus data; the IHDR fields are packed big-endian; the pixel data is a zlib stream of zeros.
 * png_chunks sizes that stream with probe::png_decoded_size from the IHDR values, png_file puts
 * the signature in front, and make_png chains the two.
 */
#include "support/png_builder.hpp"

#include <zlib.h>

#include <stdexcept>

#include "foundation/digest.hpp"
#include "probe/image/png.hpp"

namespace orvo::test {

namespace {

void put_be32(std::string& out, std::uint32_t value) {
    // Most significant byte first: 13 becomes the bytes 00 00 00 0D.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Samples per pixel by PNG colour type: 2 (RGB) is 3, 4 (grey with alpha) is 2, 6 (RGBA) is 4.
// Grey (0) and palette (3) fall to the default of 1.
std::uint32_t channels(std::uint8_t colour_type) {
    switch (colour_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

}  // namespace

std::string png_chunk(std::string_view type, std::string_view data) {
    std::string out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type) + std::string(data);
    out += body;
    // The CRC covers the type and data but not the length field.
    put_be32(out, crc32(body));
    return out;
}

std::string png_ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
                     std::uint8_t interlace) {
    std::string data;
    put_be32(data, width);
    put_be32(data, height);
    data += static_cast<char>(bit_depth);
    data += static_cast<char>(colour_type);
    data += '\0';  // compression
    data += '\0';  // filter
    data += static_cast<char>(interlace);
    return data;
}

std::string zlib_compress(std::string_view raw) {
    // compressBound gives the worst-case output size. compress writes the real size back into
    // size, and the string is then trimmed to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                 static_cast<uLong>(raw.size())) != Z_OK) {
        throw std::runtime_error("zlib compress failed");
    }
    out.resize(size);
    return out;
}

std::string png_file(const std::vector<PngChunk>& chunks) {
    std::string out = "\x89PNG\r\n\x1a\n";
    for (const auto& chunk : chunks) out += png_chunk(chunk.type, chunk.data);
    return out;
}

std::vector<PngChunk> png_chunks(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                                 std::uint8_t colour_type, std::uint8_t interlace) {
    std::vector<PngChunk> chunks = {{"IHDR", png_ihdr(width, height, bit_depth, colour_type, interlace)}};
    // A palette of 2^bit_depth entries, capped at 256, with three bytes each: bit depth 4 gives 3
    // << 4 = 48 bytes.
    if (colour_type == 3) chunks.push_back({"PLTE", std::string(3u << (bit_depth < 8 ? bit_depth : 8), '\x40')});
    // Bits per pixel are channels times bit depth, so RGBA at 8 bits gives 32. The last argument
    // selects interlaced sizing when interlace is 1.
    const auto size = probe::png_decoded_size(width, height, channels(colour_type) * bit_depth, interlace == 1);
    chunks.push_back({"IDAT", zlib_compress(std::string(static_cast<std::size_t>(size), '\0'))});
    chunks.push_back({"IEND", ""});
    return chunks;
}

std::string make_png(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
                     std::uint8_t interlace) {
    return png_file(png_chunks(width, height, bit_depth, colour_type, interlace));
}

}  // namespace orvo::test
