/*
 * Tests the portrait PNG check (`inspect_portrait_png`), the texture PNG check
 * (`_inspect_texture_png`) and `png_decoded_size`. Inputs come from the png_builder helpers,
 * altered by inserting chunks, cutting bytes off or flipping single bits, plus files read from the
 * PngSuite and real-world corpus directories. Small helpers turn each check's outcome into one
 * string so that tables of inputs and expected messages can be compared row by row. One test also
 * builds a large zlib stream and measures peak resident memory with `getrusage`.
 */
#include "probe/image/png.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <filesystem>
#include <map>

#include "probe/errors.hpp"
#include "probe/image/ktx2.hpp"
#include "support/paths.hpp"
#include "support/png_builder.hpp"

namespace orvo::probe {
namespace {

using test::make_png;
using test::png_chunk;
using test::png_chunks;
using test::png_file;
using test::png_ihdr;
using test::PngChunk;

// Returns "ok WxH" on success or the refusal text. Every expected texture message in this file
// starts with "images[3]", so the tables depend on the label passed here.
std::string texture_verdict(const std::string& bytes) {
    try {
        const TexturePngInfo info = _inspect_texture_png(bytes, gltf_image_label(3));
        return "ok " + std::to_string(info.width) + "x" + std::to_string(info.height);
    } catch (const ProbeError& error) {
        return error.what();
    }
}

// Returns "ok" or the refusal text; the report itself is discarded.
std::string portrait_verdict(const std::string& bytes) {
    try {
        inspect_portrait_png(bytes);
        return "ok";
    } catch (const ProbeError& error) {
        return error.what();
    }
}

// Takes the list by value, so the caller's list stays unchanged. The new chunk goes before index
// `at`, so 0 places it ahead of IHDR; `at` must not exceed the list size.
std::vector<PngChunk> with(std::vector<PngChunk> chunks, std::size_t at, PngChunk chunk) {
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(at), std::move(chunk));
    return chunks;
}

// An RGB 8-bit image whose single IDAT holds `raw` (filter bytes included).
std::string rgb_with_stream(std::uint32_t width, std::uint32_t height, const std::string& stream) {
    // Depth 8 and PNG colour type 2 (truecolour), followed by one IDAT and an empty IEND.
    return png_file({{"IHDR", png_ihdr(width, height, 8, 2)}, {"IDAT", stream}, {"IEND", ""}});
}

TEST(PortraitPng, AcceptsSquareEightBitRgbAndRgba) {
    const PortraitReport report = inspect_portrait_png(make_png(16, 16, 8, 2));
    EXPECT_EQ(report.width, 16u);
    EXPECT_EQ(report.height, 16u);
    EXPECT_EQ(report.colour_type, 2);
    // `bytes` is the whole file length, not a pixel count.
    EXPECT_EQ(report.bytes, make_png(16, 16, 8, 2).size());
    EXPECT_EQ(inspect_portrait_png(make_png(1024, 1024, 8, 6)).colour_type, 6);
    // The JSON form must be an object with exactly four entries.
    EXPECT_EQ(report.to_json().as_object().size(), 4u);
}

TEST(PortraitPng, RefusesEverythingOutsideItsProfile) {
    const auto base = png_chunks(16, 16, 8, 2);
    std::string after_iend = make_png(16, 16, 8, 2) + "x";
    std::string bad_crc = make_png(16, 16, 8, 2);
    // Byte 20 is the high byte of IHDR's height (8 signature + 8 chunk header + 4 width bytes).
    // Flipping it gives height 16 + 2^24, yet the expected message is the checksum one, so the CRC
    // is checked before the dimension rule.
    bad_crc[20] ^= 1;
    std::vector<PngChunk> many = base;
    // 4096 tEXt chunks after IHDR give 4099 chunks, which is over the limit.
    for (int i = 0; i < 4096; ++i) many.insert(many.begin() + 1, PngChunk{"tEXt", "k"});
    // The final row adds 8 MiB after a valid IEND and expects the size message, not "invalid
    // IEND", so the size limit is checked before the chunk walk. A 50-byte prefix ends inside
    // IDAT's data, while 8 + 3 bytes cannot hold a chunk's 8-byte length-and-type header.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {make_png(15, 15, 8, 2), "portrait.png dimensions must be between 16 and 1024"},
        {make_png(1025, 1025, 8, 2), "portrait.png dimensions must be between 16 and 1024"},
        {make_png(32, 16, 8, 2), "portrait.png must be square"},
        {make_png(16, 16, 8, 3), "portrait.png must use 8-bit RGB or RGBA pixels"},
        {make_png(16, 16, 16, 2), "portrait.png must use 8-bit RGB or RGBA pixels"},
        {make_png(16, 16, 8, 0), "portrait.png must use 8-bit RGB or RGBA pixels"},
        {make_png(16, 16, 8, 6, 1), "portrait.png must use standard non-interlaced PNG encoding"},
        {png_file(with(base, 0, {"tEXt", "a"})), "portrait.png has an invalid IHDR"},
        {png_file(with(base, 1, {"IHDR", png_ihdr(16, 16, 8, 2)})), "portrait.png has an invalid IHDR"},
        {png_file({{"IHDR", png_ihdr(16, 16, 8, 2) + "x"}, {"IEND", ""}}), "portrait.png has an invalid IHDR"},
        {png_file({{"IDAT", ""}, {"IEND", ""}}), "portrait.png IDAT precedes IHDR"},
        {png_file(with(base, 1, {"acTL", std::string(8, '\0')})), "animated portrait PNGs are unsupported"},
        {after_iend, "portrait.png has an invalid IEND"},
        {png_file({{"IHDR", png_ihdr(16, 16, 8, 2)}, {"IEND", ""}}), "portrait.png has an invalid IEND"},
        {png_file({base[0], base[1], {"IEND", "x"}}), "portrait.png has an invalid IEND"},
        {png_file({base[0], base[1]}), "portrait.png is missing IEND"},
        {make_png(16, 16, 8, 2).substr(0, 50), "portrait.png chunk exceeds the file"},
        {make_png(16, 16, 8, 2).substr(0, 8) + "abc", "portrait.png has a truncated chunk"},
        {bad_crc, "portrait.png has a bad chunk checksum"},
        {png_file(many), "portrait.png has too many chunks"},
        {"\x89PNG\r\n\x1a", "portrait.png is not a PNG"},
        {"GIF89a..", "portrait.png is not a PNG"},
        {make_png(16, 16, 8, 2) + std::string(8388608, '\0'), "portrait.png exceeds 8388608 bytes"},
    };
    // Streaming the message labels the failing row.
    for (const auto& [bytes, message] : cases) EXPECT_EQ(portrait_verdict(bytes), message) << message;
}

// Both texture checks word a refusal under the label they are given and keep the problem apart, so a
// caller that judges bytes once can state the verdict under each image that shares them.
TEST(TextureChecks, RefuseUnderTheLabelTheyAreGiven) {
    // Has neither a PNG nor a KTX2 signature.
    const std::string not_an_image = "not an image at all, just text";
    struct Case {
        std::string label;
        bool png;
        std::string problem;
    };
    // An index of 4096 and a free-form label show that the label is used as given.
    const Case cases[] = {
        {gltf_image_label(0), true, "is not a PNG"},
        {gltf_image_label(4096), true, "is not a PNG"},
        {gltf_image_label(7), false, "is not a KTX2 file"},
        {"textures[2] source", false, "is not a KTX2 file"},
    };
    for (const auto& c : cases) {
        try {
            if (c.png) {
                _inspect_texture_png(not_an_image, c.label);
            } else {
                _inspect_texture_ktx2(not_an_image, c.label);
            }
            // Reached only if the check returned instead of throwing.
            ADD_FAILURE() << c.label << " was accepted";
        } catch (const TextureRefusal& refusal) {
            // `what()` is the label, one space, then the problem; `problem()` holds the problem
            // without the label.
            EXPECT_EQ(std::string(refusal.what()), c.label + " " + c.problem);
            EXPECT_EQ(refusal.problem(), c.problem);
        }
    }
}

TEST(TexturePng, DecodedSizeFollowsPassesAndFilterBytes) {
    // The third argument is bits per pixel (24 for RGB, 64 for 16-bit RGBA). 1x1 at 8 bits is one
    // filter byte plus one pixel byte.
    EXPECT_EQ(png_decoded_size(1, 1, 8, false), 2u);
    // 3x3 interlaced RGB: passes 2 and 3 are empty; the other five hold 4 + 4 + 7 + 8 + 10 bytes.
    EXPECT_EQ(png_decoded_size(3, 3, 24, true), 33u);
    // A single pixel falls only in pass 1, so interlacing adds nothing.
    EXPECT_EQ(png_decoded_size(1, 1, 8, true), 2u);
    // The largest size the profile allows: 4096 rows of 1 + 32768 bytes, which is 134,221,824
    // bytes, about 128 MiB.
    EXPECT_EQ(png_decoded_size(4096, 4096, 64, false), 4096u * (4096u * 8 + 1));
    EXPECT_EQ(png_decoded_size(9, 1, 1, false), 3u);  // 9 one-bit pixels round up to two bytes
    // Sub-byte, palette, grey-alpha and 16-bit layouts at an odd 3x5 size, with and without
    // interlacing, must all decode to exactly their expected size.
    for (int interlace : {0, 1}) {
        for (auto [depth, colour] :
             std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {4, 3}, {16, 0}, {8, 4}, {16, 6}}) {
            EXPECT_EQ(
                texture_verdict(make_png(3, 5, static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour),
                                         static_cast<std::uint8_t>(interlace))),
                "ok 3x5")
                << depth << " " << colour << " " << interlace;
        }
    }
}

TEST(TexturePng, RefusesBrokenStructure) {
    const auto rgb = png_chunks(4, 4, 8, 2);
    const auto palette = png_chunks(4, 4, 1, 3);
    std::string bad_crc = make_png(4, 4, 8, 2);
    // Byte 30 lies in IHDR's stored CRC (bytes 29 to 32), so the data stays intact and only the
    // checksum disagrees.
    bad_crc[30] ^= 1;
    std::vector<PngChunk> many = rgb;
    for (int i = 0; i < 4096; ++i) many.insert(many.begin() + 1, PngChunk{"tEXt", "k"});
    // Rows 10 to 13 pair combinations PNG forbids: depth 4 with RGB, depth 16 with palette, colour
    // type 5 and interlace method 2. The IHDR built from 11 bytes keeps width through the
    // compression method, then sets filter method 1 and interlace 0. "ABCD" is critical because
    // its first letter is uppercase, so it is refused; the lowercase "abcd" is ancillary and
    // ignored.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\x89PNG", "images[3] is not a PNG"},
        {make_png(4, 4).substr(0, 8) + "ab", "images[3] has a truncated PNG chunk"},
        {make_png(4, 4).substr(0, 30), "images[3] PNG chunk exceeds its bufferView"},
        {bad_crc, "images[3] PNG has a bad chunk checksum"},
        {png_file(many), "images[3] PNG has too many chunks"},
        {png_file(with(rgb, 0, {"tEXt", "a"})), "images[3] PNG has an invalid IHDR"},
        {png_file(with(rgb, 1, rgb[0])), "images[3] PNG has an invalid IHDR"},
        {make_png(0, 4), "images[3] PNG dimensions 0x4 exceed the 4096x4096 profile"},
        {make_png(4097, 1), "images[3] PNG dimensions 4097x1 exceed the 4096x4096 profile"},
        {make_png(4, 4, 4, 2), "images[3] PNG has an unsupported IHDR profile"},
        {make_png(4, 4, 16, 3), "images[3] PNG has an unsupported IHDR profile"},
        {make_png(4, 4, 8, 5), "images[3] PNG has an unsupported IHDR profile"},
        {make_png(4, 4, 8, 2, 2), "images[3] PNG has an unsupported IHDR profile"},
        {png_file({{"IHDR", png_ihdr(4, 4, 8, 2).substr(0, 11) + "\1" + std::string(1, '\0')}, rgb[1], rgb[2]}),
         "images[3] PNG has an unsupported IHDR profile"},
        {png_file(with(rgb, 1, {"acTL", std::string(8, '\0')})), "images[3] animated PNG textures are unsupported"},
        {png_file(with(rgb, 1, {"ABCD", ""})), "images[3] PNG has an unknown critical chunk"},
        {png_file(with(rgb, 1, {"abcd", ""})), "ok 4x4"},
        {png_file({rgb[0], rgb[1]}), "images[3] PNG is missing IEND"},
    };
    // A truncation that ends inside a chunk is worded as exceeding its bufferView here, not as
    // exceeding the file as in the portrait check.
    for (const auto& [bytes, message] : cases) EXPECT_EQ(texture_verdict(bytes), message) << message;
}

TEST(TexturePng, PaletteAndIdatOrdering) {
    const auto palette = png_chunks(4, 4, 1, 3);  // IHDR, PLTE (2 entries), IDAT, IEND
    // rgb and grey: IHDR, IDAT, IEND
    const auto grey = png_chunks(4, 4, 8, 0);
    const auto rgb = png_chunks(4, 4, 8, 2);
    const std::string invalid_plte = "images[3] PNG has an invalid PLTE";
    const std::string ordering = "images[3] PNG has invalid IDAT ordering";
    // 9 bytes are 3 entries, over the 2 a 1-bit palette can index. 769 and 5 are not multiples of
    // 3, and greyscale may not carry a PLTE at all. 768 bytes (256 entries) are allowed in RGB.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {png_file({palette[1], palette[0], palette[2], palette[3]}), invalid_plte},  // PLTE before IHDR
        {png_file({palette[0], palette[2], palette[1], palette[3]}), ordering},      // IDAT needs the palette first
        {png_file({rgb[0], rgb[1], {"PLTE", "abc"}, rgb[2]}), invalid_plte},
        {png_file(with(palette, 2, palette[1])), invalid_plte},
        {png_file({palette[0], {"PLTE", ""}, palette[2], palette[3]}), invalid_plte},
        {png_file({palette[0], {"PLTE", std::string(9, 'p')}, palette[2], palette[3]}), invalid_plte},  // 3 > 2^1
        {png_file({rgb[0], {"PLTE", std::string(769, 'p')}, rgb[1], rgb[2]}), invalid_plte},
        {png_file({rgb[0], {"PLTE", std::string(5, 'p')}, rgb[1], rgb[2]}), invalid_plte},
        {png_file(with(grey, 1, {"PLTE", "abc"})), invalid_plte},
        {png_file(with(rgb, 1, {"PLTE", std::string(768, 'p')})), "ok 4x4"},  // a suggested palette
        {png_file({rgb[0], {"IDAT", rgb[1].data.substr(0, 5)}, {"tEXt", "a"}, {"IDAT", rgb[1].data.substr(5)}, rgb[2]}),
         ordering},
        {png_file({rgb[0], {"IDAT", rgb[1].data.substr(0, 5)}, {"IDAT", ""}, {"IDAT", rgb[1].data.substr(5)}, rgb[2]}),
         "ok 4x4"},
        {png_file({rgb[0], rgb[1], {"IEND", "x"}}), "images[3] PNG has an invalid IEND"},
        {png_file({rgb[0], rgb[2]}), "images[3] PNG has an invalid IEND"},
        {make_png(4, 4, 8, 2) + std::string(1, '\0'), "images[3] PNG has an invalid IEND"},
    };
    for (const auto& [bytes, message] : cases) EXPECT_EQ(texture_verdict(bytes), message) << message;
}

TEST(TexturePng, PixelStreamMustMatchTheDeclaredSize) {
    // 5 RGB pixels take 15 bytes plus one filter byte per row: 3 x 16 = 48.
    const std::size_t size = png_decoded_size(5, 3, 24, false);  // 3 rows of 1 + 15 bytes
    const std::string exact(size, '\0');
    EXPECT_EQ(texture_verdict(rgb_with_stream(5, 3, test::zlib_compress(exact))), "ok 5x3");
    // Even one byte too many is refused as expansion, with the same message as 100000 extra bytes.
    EXPECT_EQ(texture_verdict(rgb_with_stream(5, 3, test::zlib_compress(exact + '\0'))),
              "images[3] PNG expands beyond its declared dimensions");
    EXPECT_EQ(texture_verdict(rgb_with_stream(5, 3, test::zlib_compress(exact + std::string(100000, 'x')))),
              "images[3] PNG expands beyond its declared dimensions");
    EXPECT_EQ(texture_verdict(rgb_with_stream(5, 3, test::zlib_compress(exact.substr(1)))),
              "images[3] PNG pixels do not match its declared dimensions");
    // A stream cut short, or followed by trailing junk, counts as a size mismatch, not as invalid
    // compression.
    EXPECT_EQ(texture_verdict(rgb_with_stream(5, 3, test::zlib_compress(exact).substr(0, 8))),
              "images[3] PNG pixels do not match its declared dimensions");
    EXPECT_EQ(texture_verdict(rgb_with_stream(5, 3, test::zlib_compress(exact) + "junk")),
              "images[3] PNG pixels do not match its declared dimensions");
    EXPECT_EQ(texture_verdict(rgb_with_stream(5, 3, "not a zlib stream")),
              "images[3] PNG has invalid compressed pixels");
    std::string bad_check = test::zlib_compress(exact);
    // A corrupt Adler-32 trailer counts as invalid compression even though the decoded length is
    // right.
    bad_check.back() ^= 1;  // the Adler-32 trailer
    EXPECT_EQ(texture_verdict(rgb_with_stream(5, 3, bad_check)), "images[3] PNG has invalid compressed pixels");
}

TEST(TexturePng, EveryRowFilterByteIsChecked) {
    const std::size_t size = png_decoded_size(5, 3, 24, false);
    for (std::size_t row = 0; row < 3; ++row) {
        std::string raw(size, '\0');
        // Each row is 16 bytes, so row r's filter byte is at r * 16. Filter 4 is the highest valid
        // type, and 5 is refused.
        raw[row * 16] = 4;
        EXPECT_EQ(texture_verdict(rgb_with_stream(5, 3, test::zlib_compress(raw))), "ok 5x3");
        raw[row * 16] = 5;
        EXPECT_EQ(texture_verdict(rgb_with_stream(5, 3, test::zlib_compress(raw))),
                  "images[3] PNG uses an invalid row filter");
        raw[row * 16] = 0;
        raw[row * 16 + 1] = 9;  // pixel bytes are not filter bytes
        EXPECT_EQ(texture_verdict(rgb_with_stream(5, 3, test::zlib_compress(raw))), "ok 5x3");
    }
    // Interlaced: the last row of the last pass (3x3 RGB: pass 7 starts at byte 23).
    std::string raw(33, '\0');
    // Pass 7 has one row of 3 pixels (1 + 9 bytes), so byte 23 is its filter byte and byte 24 is
    // pixel data.
    raw[23] = 7;
    const std::string interlaced =
        png_file({{"IHDR", png_ihdr(3, 3, 8, 2, 1)}, {"IDAT", test::zlib_compress(raw)}, {"IEND", ""}});
    EXPECT_EQ(texture_verdict(interlaced), "images[3] PNG uses an invalid row filter");
    raw[23] = 0;
    raw[24] = 7;
    EXPECT_EQ(texture_verdict(
                  png_file({{"IHDR", png_ihdr(3, 3, 8, 2, 1)}, {"IDAT", test::zlib_compress(raw)}, {"IEND", ""}})),
              "ok 3x3");
}

// A stream that inflates to far more than the image holds is stopped one byte past the decoded size;
// memory stays flat because output passes through a fixed window.
TEST(TexturePng, CompressionBombIsRefusedWithFlatMemory) {
    // 1 GiB of zeros as one valid zlib stream, built from independent (fully flushed) deflate blocks of
    // 1 MiB each so that the test need not compress the whole gigabyte.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    // One mebibyte per deflate block.
    constexpr std::size_t kChunks = 1024;
    const std::string zeros(kChunk, '\0');
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    // Sizes the output buffer with deflateBound plus slack so that one deflate call takes all the
    // input, then trims to the bytes produced. A full flush byte-aligns the output and resets the
    // dictionary, so blocks compressed from that state are identical and can be concatenated.
    auto run = [&](std::string_view input, int flush) {
        std::string out(deflateBound(&stream, static_cast<uLong>(input.size())) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, flush);
        out.resize(out.size() - stream.avail_out);
        return out;
    };
    // Only this first call's output carries the zlib header.
    std::string compressed = run(zeros, Z_FULL_FLUSH);  // zlib header and the first block
    // Compressed from the reset state, so its bytes can stand for every later block.
    const std::string block = run(zeros, Z_FULL_FLUSH);
    for (std::size_t i = 2; i < kChunks; ++i) compressed += block;
    // Finishing with no input emits the final empty block and the trailer.
    std::string tail = run("", Z_FINISH);
    deflateEnd(&stream);
    // Recomputes Adler-32 over all 1024 chunks of zeros to match the declared total.
    uLong adler = adler32(0, nullptr, 0);
    for (std::size_t i = 0; i < kChunks; ++i)
        adler = adler32(adler, reinterpret_cast<const Bytef*>(zeros.data()), kChunk);
    tail.resize(tail.size() - 4);  // the trailer zlib wrote covers only what it saw
    // zlib stores the checksum big-endian, so the high byte goes first.
    for (int shift = 24; shift >= 0; shift -= 8) tail.push_back(static_cast<char>((adler >> shift) & 0xFF));
    compressed += tail;
    // 4096x4096 16-bit RGBA is 64 bits per pixel, giving the 128 MiB decoded size from
    // png_decoded_size.
    std::string bomb = png_file({{"IHDR", png_ihdr(4096, 4096, 16, 6)}, {"IDAT", compressed}, {"IEND", ""}});
    compressed.clear();
    compressed.shrink_to_fit();

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(texture_verdict(bomb), "images[3] PNG expands beyond its declared dimensions");
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // The decoded size is 128 MiB; the check must not come anywhere near holding it.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB of peak memory growth";
}

// Every prefix of valid images gives an orderly refusal or a result.
TEST(TexturePng, EveryPrefixIsOrderly) {
    // An interlaced 7x5 RGBA image and a plain 16x16 RGB one, cut to every length from zero to
    // full.
    for (const std::string& bytes : {make_png(7, 5, 8, 6, 1), make_png(16, 16, 8, 2)}) {
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            const std::string prefix = bytes.substr(0, length);
            const std::string texture = texture_verdict(prefix);
            const std::string portrait = portrait_verdict(prefix);
            // The texture check must refuse every shorter prefix and accept only the full file;
            // any exception other than ProbeError would escape the helper and fail the test.
            EXPECT_EQ(texture.starts_with("ok"), length == bytes.size()) << length << ": " << texture;
            if (length < bytes.size()) {
                // The full-length portrait is not checked, since 7x5 breaks the portrait rules
                // anyway.
                EXPECT_NE(portrait, "ok") << length;
            }
        }
    }
}

// Which rule refuses a portrait, in the order the portrait check applies them, from IHDR.
std::string expected_portrait(const std::string& bytes) {
    // Reads IHDR fields at fixed offsets: width at 16, height at 20, depth at 24, colour type at
    // 25, interlace at 28. This assumes IHDR is the first chunk and the file is at least 29 bytes,
    // which holds only for well-formed files.
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
               (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
               (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
               std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
    };
    const std::uint32_t width = be32(16);
    const std::uint32_t height = be32(20);
    const int depth = static_cast<unsigned char>(bytes[24]);
    const int colour = static_cast<unsigned char>(bytes[25]);
    const int interlace = static_cast<unsigned char>(bytes[28]);
    // The same rule order as the portrait check: dimensions, squareness, pixel format, then
    // interlacing.
    if (width < 16 || width > 1024 || height < 16 || height > 1024) {
        return "portrait.png dimensions must be between 16 and 1024";
    }
    if (width != height) return "portrait.png must be square";
    if (depth != 8 || (colour != 2 && colour != 6)) return "portrait.png must use 8-bit RGB or RGBA pixels";
    if (interlace != 0) return "portrait.png must use standard non-interlaced PNG encoding";
    return "ok";
}

TEST(TexturePng, PngSuite) {
    // The corrupted files, each with the first rule it breaks.
    const std::map<std::string, std::pair<std::string, std::string>> corrupt = {
        {"xc1n0g08.png",
         {"images[3] PNG has an unsupported IHDR profile", "portrait.png must use 8-bit RGB or RGBA pixels"}},
        {"xc9n2c08.png",
         {"images[3] PNG has an unsupported IHDR profile", "portrait.png must use 8-bit RGB or RGBA pixels"}},
        {"xcrn0g04.png", {"images[3] is not a PNG", "portrait.png is not a PNG"}},
        {"xcsn0g01.png", {"images[3] PNG has a bad chunk checksum", "portrait.png must use 8-bit RGB or RGBA pixels"}},
        {"xd0n2c08.png",
         {"images[3] PNG has an unsupported IHDR profile", "portrait.png must use 8-bit RGB or RGBA pixels"}},
        {"xd3n2c08.png",
         {"images[3] PNG has an unsupported IHDR profile", "portrait.png must use 8-bit RGB or RGBA pixels"}},
        {"xd9n2c08.png",
         {"images[3] PNG has an unsupported IHDR profile", "portrait.png must use 8-bit RGB or RGBA pixels"}},
        {"xdtn0g01.png", {"images[3] PNG has an invalid IEND", "portrait.png must use 8-bit RGB or RGBA pixels"}},
        {"xhdn0g08.png", {"images[3] PNG has a bad chunk checksum", "portrait.png has a bad chunk checksum"}},
        {"xlfn0g04.png", {"images[3] is not a PNG", "portrait.png is not a PNG"}},
        {"xs1n0g01.png", {"images[3] is not a PNG", "portrait.png is not a PNG"}},
        {"xs2n0g01.png", {"images[3] is not a PNG", "portrait.png is not a PNG"}},
        {"xs4n0g01.png", {"images[3] is not a PNG", "portrait.png is not a PNG"}},
        {"xs7n0g01.png", {"images[3] is not a PNG", "portrait.png is not a PNG"}},
    };
    std::size_t files = 0, portraits = 0, interlaced = 0, deep = 0;
    // File names decide the path: a leading "x" marks a corrupt file, and everything else is
    // expected to be well formed.
    for (const auto& entry : std::filesystem::directory_iterator(test::corpus_dir() / "png" / "pngsuite")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png") continue;
        ++files;
        const std::string bytes = test::read_file(entry.path());
        if (name.starts_with("x")) {
            // A corrupt file missing from the table stops the test instead of passing unchecked.
            ASSERT_TRUE(corrupt.contains(name)) << name;
            EXPECT_EQ(texture_verdict(bytes), corrupt.at(name).first) << name;
            EXPECT_EQ(portrait_verdict(bytes), corrupt.at(name).second) << name;
            continue;
        }
        // Every well-formed PngSuite image (any colour type and depth PNG allows, interlaced or not,
        // up to 40 pixels) is within the texture profile.
        EXPECT_TRUE(texture_verdict(bytes).starts_with("ok")) << name << ": " << texture_verdict(bytes);
        const std::string expected = expected_portrait(bytes);
        EXPECT_EQ(portrait_verdict(bytes), expected) << name;
        // Each bool adds 0 or 1 to its counter.
        portraits += expected == "ok";
        interlaced += static_cast<unsigned char>(bytes[28]) == 1;
        deep += static_cast<unsigned char>(bytes[24]) == 16;
    }
    // Pins the corpus at 175 images, 27 of which pass the portrait rules, so a changed corpus
    // shows up as a failure.
    EXPECT_EQ(files, 175u);
    EXPECT_EQ(portraits, 27u);
    // Ensures the corpus exercises the interlaced and 16-bit paths more than a few times.
    EXPECT_GT(interlaced, 10u);
    EXPECT_GT(deep, 10u);
}

TEST(TexturePng, RealWorldImages) {
    // Only the 768x512 photograph breaks a portrait rule, by not being square; the others are
    // square and between 16 and 1024.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"kodim23.png", "ok 768x512", "portrait.png must be square"},
        {"Transparency.png", "ok 300x300", "ok"},
        {"tango-icon-address-book-new-16.png", "ok 16x16", "ok"},
        {"tango-icon-address-book-new-32.png", "ok 32x32", "ok"},
    };
    for (const auto& [name, texture, portrait] : cases) {
        const std::string bytes = test::read_file(test::corpus_dir() / "png" / "real-world" / name);
        EXPECT_EQ(texture_verdict(bytes), texture) << name;
        EXPECT_EQ(portrait_verdict(bytes), portrait) << name;
    }
}

}  // namespace
}  // namespace orvo::probe
