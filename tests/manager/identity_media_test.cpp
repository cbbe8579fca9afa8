/*
 * Tests the identity-media helpers: the portrait canvas encoder, the minimap colour checks and the
 * portrait file reader. The encoder tests take each produced PNG apart by hand (a chunk walk with
 * CRC checks, a zlib inflate, then stripping the row filter bytes), so the pixels are compared
 * without relying only on the probe's decoder. The colour and file tests feed refused inputs and
 * compare the exact text returned by message_of, so every message is part of what is checked.
 */
#include "manager/identity_media.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "foundation/byte_order.hpp"
#include "foundation/digest.hpp"
#include "manager/errors.hpp"
#include "manager/launcher_fields.hpp"
#include "manager/support/directory_state.hpp"
#include "probe/constants.hpp"
#include "probe/image/png.hpp"
#include "support/paths.hpp"
#include "support/png_builder.hpp"

namespace orvo::manager {
namespace {
using test::message_of;
namespace fs = std::filesystem;

// A canvas whose every pixel differs from its neighbours, so that a wrong row or channel order shows.
std::string gradient_canvas() {
    // Four bytes per pixel in R, G, B, A order; with a 40-pixel side the largest values are 39 * 6
    // = 234 and the smallest 255 - 39 - 39 = 177, so only the third channel needs the mod 256 to
    // stay a byte.
    std::string canvas;
    for (std::size_t y = 0; y < PORTRAIT_CANVAS_SIDE; ++y) {
        for (std::size_t x = 0; x < PORTRAIT_CANVAS_SIDE; ++x) {
            canvas.push_back(static_cast<char>(x * 6));
            canvas.push_back(static_cast<char>(y * 6));
            canvas.push_back(static_cast<char>((x * 7 + y * 13) % 256));
            canvas.push_back(static_cast<char>(255 - x - y));
        }
    }
    return canvas;
}

// One chunk as its four-letter type and its data; length and CRC are checked while walking and not
// kept.
struct PngChunkView {
    std::string type;
    std::string data;
};

// The chunks after the signature, each checked against its CRC.
std::vector<PngChunkView> chunks_of(std::string_view png) {
    std::vector<PngChunkView> chunks;
    std::size_t offset = probe::PNG_SIGNATURE.size();
    // Each chunk takes 12 bytes besides its data (4 length, 4 type, 4 CRC), so the loop stops once
    // fewer than 12 remain; a 13-byte IHDR advances the offset by 25.
    while (offset + 12 <= png.size()) {
        const std::uint32_t length = read_be32(png, offset);
        PngChunkView chunk{std::string(png.substr(offset + 4, 4)), std::string(png.substr(offset + 8, length))};
        // The CRC covers the type and data but not the length field, as PNG defines it.
        EXPECT_EQ(read_be32(png, offset + 8 + length), crc32(chunk.type + chunk.data)) << chunk.type;
        chunks.push_back(std::move(chunk));
        offset += 12 + length;
    }
    // Ending exactly at the input's end shows no bytes trail the last chunk.
    EXPECT_EQ(offset, png.size());
    return chunks;
}

std::string inflate_all(std::string_view stream, std::size_t expected) {
    // One byte beyond the expected size lets a slightly longer stream show as a size mismatch in
    // the caller; any stream longer still makes uncompress fail the Z_OK check.
    std::string raw(expected + 1, '\0');
    uLongf size = static_cast<uLongf>(raw.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(stream.data()),
                         static_cast<uLong>(stream.size())),
              Z_OK);
    raw.resize(size);
    return raw;
}

TEST(PortraitCanvas, EveryCanvasBecomesAnUnfilteredRgbaPngThatDecodesToItsPixels) {
    const std::vector<std::pair<std::string, std::string>> canvases = {
        {"transparent", std::string(PORTRAIT_CANVAS_BYTES, '\0')},
        {"opaque white", std::string(PORTRAIT_CANVAS_BYTES, '\xff')},
        {"gradient", gradient_canvas()},
    };
    for (const auto& [name, canvas] : canvases) {
        SCOPED_TRACE(name);
        const std::string png = _portrait_png_from_rgba(canvas);
        const probe::PortraitReport report = probe::inspect_portrait_png(png);
        EXPECT_EQ(report.width, 40U);
        EXPECT_EQ(report.height, 40U);
        // Colour type 6 is PNG's RGBA.
        EXPECT_EQ(report.colour_type, 6);

        const auto chunks = chunks_of(png);
        ASSERT_EQ(chunks.size(), 3U);
        EXPECT_EQ(chunks[0].type, "IHDR");
        // Width 40 and height 40 as big-endian 32-bit values (0x28), bit depth 8, colour type 6,
        // then zero compression, filter and interlace methods.
        EXPECT_EQ(chunks[0].data, std::string("\0\0\0\x28\0\0\0\x28\x08\x06\0\0\0", 13));
        EXPECT_EQ(chunks[1].type, "IDAT");
        EXPECT_EQ(chunks[2].type, "IEND");
        EXPECT_TRUE(chunks[2].data.empty());
        // One zlib stream with the default 32 KiB window whose header records the strongest level.
        ASSERT_GE(chunks[1].data.size(), 2U);
        // 0x78 means deflate with a 32 KiB window; the top two bits of the second byte are the
        // level field, where 3 is maximum compression.
        EXPECT_EQ(static_cast<unsigned char>(chunks[1].data[0]), 0x78);
        EXPECT_EQ(static_cast<unsigned char>(chunks[1].data[1]) >> 6, 3);

        // 40 rows of one filter byte plus 40 pixels of 4 bytes: 40 * 161 = 6440.
        const std::string raw = inflate_all(chunks[1].data, 6440);
        ASSERT_EQ(raw.size(), 6440U);
        std::string pixels;
        for (std::size_t row = 0; row < 40; ++row) {
            // Filter type 0 (none) starts every row; the 160 bytes after it are that row's pixels,
            // appended in order to rebuild the canvas.
            EXPECT_EQ(raw[row * 161], '\0') << "row " << row;
            pixels.append(raw.substr(row * 161 + 1, 160));
        }
        EXPECT_EQ(pixels, canvas);
        // Encoding the same canvas again gives identical bytes.
        EXPECT_EQ(_portrait_png_from_rgba(canvas), png);
    }
}

TEST(PortraitCanvas, OnlyExactly6400BytesAreACanvas) {
    // Empty, one byte short, one byte over and twice the size all get the same message.
    for (std::size_t size : {std::size_t{0}, std::size_t{6399}, std::size_t{6401}, std::size_t{12800}}) {
        EXPECT_EQ(message_of([&] { _portrait_png_from_rgba(std::string(size, '\x10')); }),
                  "portrait RGBA draft must contain exactly 40\u00d740 pixels")
            << size;
    }
}

TEST(MinimapColour, ComponentsMustEachBeAByte) {
    // 1 << 40 and -256 both have a zero low byte, so a check that merely truncated to a byte would
    // take them as 0; they are refused like 256 and -1.
    const std::array<std::array<long long, 3>, 4> refused = {
        {{256, 0, 0}, {0, -1, 0}, {0, 0, 1LL << 40}, {-256, 0, 0}}};
    for (const auto& colour : refused) {
        EXPECT_EQ(message_of([&] { _checked_minimap_rgb(colour); }), "minimap RGB must contain three bytes");
    }
    EXPECT_EQ(_checked_minimap_rgb(std::array<long long, 3>{0, 128, 255}), (MinimapRgb{0, 128, 255}));
    EXPECT_EQ(minimap_json({0, 128, 255}), JsonValue::array({0, 128, 255}));
}

TEST(MinimapColour, JsonListMustHoldThreeIntegerBytes) {
    // Refused: a float and a boolean in integer places, lists of two and four, a 256, a string
    // element, a bare huge integer, a huge integer inside the list, and a string instead of a
    // list.
    const std::vector<JsonValue> refused = {
        JsonValue::array({1.0, 0, 0}),
        JsonValue::array({true, 0, 0}),
        JsonValue::array({0, 0}),
        JsonValue::array({0, 0, 0, 0}),
        JsonValue::array({0, 0, 256}),
        JsonValue::array({0, "0", 0}),
        JsonValue::integer_from_decimal("1" + std::string(40, '0')),
        JsonValue::array({0, 0, JsonValue::integer_from_decimal("9" + std::string(30, '9'))}),
        JsonValue("ff8800"),
    };
    for (const auto& value : refused) {
        EXPECT_EQ(message_of([&] { _checked_minimap_rgb(value); }), "minimap RGB must contain three bytes");
    }
    EXPECT_EQ(_checked_minimap_rgb(JsonValue::array({255, 0, 128})), (MinimapRgb{255, 0, 128}));
}

fs::path corpus_png(const std::string& name) {
    return test::corpus_dir() / "png" / name;
}

TEST(PortraitFile, RealSquareEightBitPicturesAreAccepted) {
    for (const char* name : {"pngsuite/basn6a08.png", "pngsuite/basn2c08.png",
                             "real-world/tango-icon-address-book-new-16.png", "real-world/Transparency.png"}) {
        // The reader returns each accepted file byte for byte as stored.
        EXPECT_EQ(_read_portrait_file(corpus_png(name)), test::read_file(corpus_png(name))) << name;
    }
}

TEST(PortraitFile, EachPortraitRuleRefusesARealPicture) {
    test::TempDir temp;
    test::write_file(temp / "wide.png", test::make_png(32, 16));
    struct Case {
        fs::path path;
        std::string message;
    };
    const std::vector<Case> cases = {
        {corpus_png("pngsuite/cdsn2c08.png"), "portrait.png dimensions must be between 16 and 1024"},
        {corpus_png("pngsuite/basn3p08.png"), "portrait.png must use 8-bit RGB or RGBA pixels"},
        {corpus_png("pngsuite/basn6a16.png"), "portrait.png must use 8-bit RGB or RGBA pixels"},
        {corpus_png("pngsuite/basn0g08.png"), "portrait.png must use 8-bit RGB or RGBA pixels"},
        {corpus_png("pngsuite/basi6a08.png"), "portrait.png must use standard non-interlaced PNG encoding"},
        {corpus_png("pngsuite/LICENSE"), "portrait.png is not a PNG"},
        {temp / "wide.png", "portrait.png must be square"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_of([&] { _read_portrait_file(c.path); }), c.message) << c.path;
    }
}

TEST(PortraitFile, SizeIsBoundedBeforeReading) {
    test::TempDir temp;
    const fs::path large = temp / "large.png";
    test::write_file(large, "");
    // truncate grows the empty file to one byte past the limit without writing data; getting the
    // size message shows the size is checked before reading.
    ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(probe::MAX_PORTRAIT_BYTES + 1)), 0);
    EXPECT_EQ(message_of([&] { _read_portrait_file(large); }), "portrait.png exceeds 8388608 bytes");
}

// A named pipe given as the portrait is refused at once instead of blocking the tool until a writer appears.
TEST(PortraitFile, NamedPipeIsRefusedWithoutWaiting) {
    test::TempDir temp;
    const fs::path pipe = temp / "portrait.png";
    // Opening a FIFO for reading blocks until a writer opens it, so the file type has to be
    // checked without such an open.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(message_of([&] { _read_portrait_file(pipe); }), "portrait.png must resolve to a regular file");
}

}  // namespace
}  // namespace orvo::manager
