/*
 * Tests the KTX2 texture inspector, which takes the bytes of one image and either returns its
 * size, mip count, colour space, payload kind and decoded size, or throws a ProbeError whose
 * message starts with the image label. Inputs come from ktx2_fields, which describes a valid Basis
 * Universal file, and ktx2_bytes, which serializes it. Each refusal case changes one field of a
 * valid 64x32 description. A real GLB from the corpus runs the same inspector on textures cut out
 * through its buffer views.
 */
#include "probe/image/ktx2.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "probe/errors.hpp"
#include "probe/glb/glb_container.hpp"
#include "probe/glb/glb_values.hpp"
#include "support/ktx2_builder.hpp"
#include "support/paths.hpp"

namespace orvo::probe {
namespace {

using test::ktx2_bytes;
using test::ktx2_fields;
using test::Ktx2Fields;

// Labels every file as image 2, so each refusal message begins with images[2]. Returns "ok" on
// success.
std::string verdict(const Ktx2Fields& fields) {
    try {
        _inspect_texture_ktx2(ktx2_bytes(fields), gltf_image_label(2));
        return "ok";
    } catch (const ProbeError& error) {
        return error.what();
    }
}

// 64x32 gets 7 levels by default, one per halving of the larger side down to 1. The third and
// fourth arguments select UASTC and sRGB. A single-level UASTC file with no supercompression and
// an expanded size of 0 is accepted as well.
TEST(Ktx2, AcceptsBasisUniversalFiles) {
    const Ktx2Info etc1s = _inspect_texture_ktx2(ktx2_bytes(ktx2_fields(64, 32)), gltf_image_label(0));
    EXPECT_EQ(etc1s.width, 64u);
    EXPECT_EQ(etc1s.height, 32u);
    EXPECT_EQ(etc1s.levels, 7u);
    EXPECT_TRUE(etc1s.srgb);
    EXPECT_FALSE(etc1s.uastc);
    const Ktx2Info uastc = _inspect_texture_ktx2(ktx2_bytes(ktx2_fields(16, 16, true, false)), gltf_image_label(0));
    EXPECT_TRUE(uastc.uastc);
    EXPECT_FALSE(uastc.srgb);
    Ktx2Fields plain = ktx2_fields(16, 16, true, true, 1);
    plain.scheme = 0;
    plain.level_index[0].expanded = 0;
    EXPECT_EQ(verdict(plain), "ok");
    EXPECT_EQ(uastc.to_json().as_object().size(), 6u);
}

TEST(Ktx2, DecodedSizeCountsTheWholeMipChain) {
    // 1000x600 with all ten levels: 1000x600, 500x300, 250x150, ... 3x2, 1x1.
    std::uint64_t expected = 0;
    for (std::uint64_t w = 1000, h = 600, level = 0; level < 10;
         ++level, w = std::max<std::uint64_t>(1, w / 2), h = std::max<std::uint64_t>(1, h / 2)) {
        expected += w * h * 4;
    }
    const Ktx2Info info = _inspect_texture_ktx2(ktx2_bytes(ktx2_fields(1000, 600)), gltf_image_label(0));
    EXPECT_EQ(info.levels, 10u);
    EXPECT_EQ(info.decoded_bytes, expected);
    // A single 1000x600 level decodes to 1000 * 600 * 4 = 2400000 bytes.
    EXPECT_EQ(
        _inspect_texture_ktx2(ktx2_bytes(ktx2_fields(1000, 600, false, true, 1)), gltf_image_label(0)).decoded_bytes,
        2400000u);
}

// Each case starts from a valid 64x32 ETC1S file and changes one field, and the first refusal must
// carry the expected message. A 103-byte file is not recognised as KTX2 at all. Any depth, layers
// or faces is refused, and 8 levels exceed the 7 that a side of 64 allows.
TEST(Ktx2, RefusesContainerProblems) {
    using Change = std::function<void(Ktx2Fields&)>;
    const std::vector<std::tuple<std::string, Change, std::string>> cases = {
        {"short", [](Ktx2Fields& f) { f.file_size = 103; }, "images[2] is not a KTX2 file"},
        {"vkFormat", [](Ktx2Fields& f) { f.vk_format = 37; }, "images[2] KTX2 must contain Basis Universal payloads"},
        {"typeSize", [](Ktx2Fields& f) { f.type_size = 4; }, "images[2] KTX2 must contain Basis Universal payloads"},
        {"zero width", [](Ktx2Fields& f) { f.width = 0; },
         "images[2] KTX2 must be one 2D image no larger than 4096x4096"},
        {"volume", [](Ktx2Fields& f) { f.depth = 1; }, "images[2] KTX2 must be one 2D image no larger than 4096x4096"},
        {"array", [](Ktx2Fields& f) { f.layers = 1; }, "images[2] KTX2 must be one 2D image no larger than 4096x4096"},
        {"cube", [](Ktx2Fields& f) { f.faces = 6; }, "images[2] KTX2 must be one 2D image no larger than 4096x4096"},
        {"too wide", [](Ktx2Fields& f) { f.width = 4097; },
         "images[2] KTX2 must be one 2D image no larger than 4096x4096"},
        {"no levels", [](Ktx2Fields& f) { f.levels = 0; }, "images[2] KTX2 has an unsupported mip count"},
        {"too many levels", [](Ktx2Fields& f) { f.levels = 8; }, "images[2] KTX2 has an unsupported mip count"},
        {"scheme", [](Ktx2Fields& f) { f.scheme = 3; }, "images[2] KTX2 uses unsupported supercompression scheme 3"},
        {"index truncated",
         [](Ktx2Fields& f) {
             // A 4096x4096 file with 13 levels needs a level index too long for a 300-byte file.
             f.width = f.height = 4096;
             f.levels = 13;
             f.file_size = 300;
         },
         "images[2] KTX2 level index is truncated"},
        {"DFD size", [](Ktx2Fields& f) { f.dfd_length = 48; }, "images[2] KTX2 has an unsupported BasisU DFD"},
        {"empty key/value data with offset", [](Ktx2Fields& f) { f.kvd_offset = 120; },
         "images[2] KTX2 empty key/value data has a nonzero offset"},
        {"DFD inside the level index", [](Ktx2Fields& f) { f.dfd_offset = 100; },
         "images[2] KTX2 DFD range is invalid"},
        {"DFD unaligned", [](Ktx2Fields& f) { f.dfd_offset += 2; }, "images[2] KTX2 DFD range is invalid"},
        {"key/value data past the end",
         [](Ktx2Fields& f) {
             // Four bytes of key/value data starting at the file's end run past it.
             f.kvd_offset = static_cast<std::uint32_t>(f.file_size);
             f.kvd_length = 4;
         },
         "images[2] KTX2 key/value data range is invalid"},
        {"global data unaligned", [](Ktx2Fields& f) { f.sgd_offset += 4; },
         "images[2] KTX2 supercompression global data range is invalid"},
        {"global data length huge", [](Ktx2Fields& f) { f.sgd_length = ~std::uint64_t{0}; },
         "images[2] KTX2 supercompression global data range is invalid"},
        {"empty mip", [](Ktx2Fields& f) { f.level_index[3].length = 0; }, "images[2] KTX2 mip 3 is empty"},
        {"mip past the end", [](Ktx2Fields& f) { f.level_index[1].length = 1000; },
         "images[2] KTX2 mip 1 range is invalid"},
        {"BasisLZ with expanded size", [](Ktx2Fields& f) { f.level_index[2].expanded = 5; },
         "images[2] KTX2 BasisLZ mip 2 has an invalid expanded size"},
        {"DFD total", [](Ktx2Fields& f) { f.dfd_total = 60; }, "images[2] KTX2 BasisU DFD is invalid"},
        {"colour model", [](Ktx2Fields& f) { f.colour_model = 1; }, "images[2] KTX2 BasisU DFD is invalid"},
        {"transfer", [](Ktx2Fields& f) { f.transfer = 0; }, "images[2] KTX2 BasisU DFD is invalid"},
        {"ETC1S without BasisLZ", [](Ktx2Fields& f) { f.scheme = 0; },
         "images[2] KTX2 BasisU payload and supercompression disagree"},
        {"mip overlaps DFD", [](Ktx2Fields& f) { f.level_index[0].offset = f.dfd_offset + 4; },
         "images[2] KTX2 mip 0 overlaps DFD"},
        {"DFD inside a mip",
         [](Ktx2Fields& f) {
             // Moves mip 0 to 8 bytes past the old end rounded up to a multiple of 4, grows the
             // file to hold it, and places the DFD 4 bytes inside the mip.
             f.level_index[0].length = 200;
             f.level_index[0].offset = (f.file_size + 3) / 4 * 4 + 8;
             f.file_size += 400;
             f.dfd_offset = static_cast<std::uint32_t>(f.level_index[0].offset + 4);
         },
         "images[2] KTX2 DFD overlaps mip 0"},
        {"mips overlap", [](Ktx2Fields& f) { f.level_index[2].offset = f.level_index[1].offset; },
         "images[2] KTX2 mip 2 overlaps mip 1"},
    };
    for (const auto& [name, change, message] : cases) {
        Ktx2Fields fields = ktx2_fields(64, 32);
        change(fields);
        EXPECT_EQ(verdict(fields), message) << name;
    }
    std::string wrong = ktx2_bytes(ktx2_fields(64, 32));
    // Corrupting a byte near the start must also throw, whatever the message.
    wrong[5] = 'x';
    EXPECT_THROW(_inspect_texture_ktx2(wrong, gltf_image_label(0)), ProbeError);

    // UASTC may not use BasisLZ. UASTC under its default scheme must give every mip an expanded
    // size; 16x16 has five levels, so mip 4 is the last one.
    Ktx2Fields uastc_lz = ktx2_fields(16, 16, true);
    uastc_lz.scheme = 1;
    for (auto& level : uastc_lz.level_index) level.expanded = 0;
    EXPECT_EQ(verdict(uastc_lz), "images[2] KTX2 BasisU payload and supercompression disagree");
    Ktx2Fields zstd = ktx2_fields(16, 16, true);
    zstd.level_index[4].expanded = 0;
    EXPECT_EQ(verdict(zstd), "images[2] KTX2 Zstandard mip 4 omits its expanded size");
}

// The limit is one plus the number of halvings of the larger side: 4096 allows 13 and 1x1 allows
// 1. 5x1000 allows 10, because 1000 halves 9 times before reaching 1.
TEST(Ktx2, MipCountIsBoundedByTheLargerSide) {
    auto with_levels = [](std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
        return verdict(ktx2_fields(width, height, false, true, levels));
    };
    EXPECT_EQ(with_levels(4096, 4096, 13), "ok");
    EXPECT_EQ(with_levels(4096, 4096, 14), "images[2] KTX2 has an unsupported mip count");
    EXPECT_EQ(with_levels(1, 1, 1), "ok");
    EXPECT_EQ(with_levels(1, 1, 2), "images[2] KTX2 has an unsupported mip count");
    EXPECT_EQ(with_levels(5, 1000, 10), "ok");
}

// Every strict prefix of a valid file, from empty up to one byte short, must be refused with a
// ProbeError.
TEST(Ktx2, EveryPrefixIsOrderly) {
    const std::string bytes = ktx2_bytes(ktx2_fields(64, 32));
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_THROW(_inspect_texture_ktx2(bytes.substr(0, length), gltf_image_label(0)), ProbeError) << length;
    }
}

// The textures of a real model that uses KHR_texture_basisu.
TEST(Ktx2, RealBasisTextures) {
    // parse_glb splits the corpus file into its JSON document and BIN chunk. Each image is sliced
    // from the BIN chunk by its buffer view, taking a missing byteOffset as 0.
    const std::string glb = test::read_file(test::corpus_dir() / "glb-ktx2" / "jet-fighter.glb");
    const ParsedGlb parsed = parse_glb(glb);
    const auto& images = _array(parsed.document, "images");
    const auto& views = _array(parsed.document, "bufferViews");
    ASSERT_EQ(images.size(), 3u);
    std::vector<bool> srgb;
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].find("mimeType")->as_string(), "image/ktx2");
        const JsonValue& view = views[static_cast<std::size_t>(*images[i].find("bufferView")->as_int64())];
        const auto offset =
            static_cast<std::size_t>(view.find("byteOffset") ? *view.find("byteOffset")->as_int64() : 0);
        const auto length = static_cast<std::size_t>(*view.find("byteLength")->as_int64());
        const Ktx2Info info = _inspect_texture_ktx2(parsed.binary->substr(offset, length), gltf_image_label(i));
        EXPECT_EQ(info.width, 4096u);
        EXPECT_EQ(info.height, 4096u);
        EXPECT_EQ(info.levels, 13u);
        EXPECT_FALSE(info.uastc);  // ETC1S with BasisLZ
        // 4 bytes per pixel over 13 levels: 4 * (4096^2 + 2048^2 + ... + 1) = 4 * 22369621 =
        // 89478484.
        EXPECT_EQ(info.decoded_bytes, 89478484u);
        srgb.push_back(info.srgb);
    }
    // The colour texture is sRGB; the data textures are linear.
    EXPECT_EQ(srgb, (std::vector<bool>{true, false, false}));
}

}  // namespace
}  // namespace orvo::probe
