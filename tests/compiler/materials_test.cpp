/*
 * Tests the compiler's material and texture stage: PNG headers and their size limits, the decoded
 * RGBA budget, texture roles taken from material slots, KTX2 transfer checks, samplers, image
 * bytes inside the BIN chunk, and the material records. Most cases build a small glTF document
 * with the Materials helper. That helper runs build_materials alone and turns any refusal into its
 * message text. A real KTX2 model is loaded once and supplies three 4096 x 4096 images. A few
 * tests compile the whole fixture character and walk the cache it produces.
 */
#include "compiler/materials.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "compiler/compiler.hpp"
#include "compiler/texture_images.hpp"
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "probe/errors.hpp"
#include "probe/glb/glb_container.hpp"
#include "support/cache_reader.hpp"
#include "support/fixture_model.hpp"
#include "support/gltf_builder.hpp"
#include "support/paths.hpp"
#include "support/png_builder.hpp"

namespace orvo::compiler {
namespace {

// Parses test JSON strictly, so a typo in a case string fails loudly instead of yielding a partial
// document.
JsonValue json(std::string_view text) {
    return json_loads_strict(text, "test");
}

// A PNG of just the signature and IHDR: all the compiler reads of a PNG texture.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    return orvo::test::png_file({{"IHDR", orvo::test::png_ihdr(width, height, 8, 6)}});
}

// Reads one file of the PNG conformance suite from the test corpus.
std::string pngsuite(std::string_view name) {
    return orvo::test::read_file(orvo::test::corpus_dir() / "png" / "pngsuite" / std::string(name));
}

// The three KTX2 (ETC1S, 4096 x 4096, 13 levels) images of a real model: image 0 carries sRGB transfer
// metadata, images 1 and 2 linear.
struct JetFighter {
    std::string model;
    probe::ParsedGlb parsed;
    std::vector<std::string> images;
};

// Built on first use and then shared by every test, so the model file is read and parsed only once
// per test run.
const JetFighter& jet_fighter() {
    static const JetFighter jet = [] {
        JetFighter out;
        out.model = orvo::test::read_file(orvo::test::corpus_dir() / "glb-ktx2" / "jet-fighter.glb");
        out.parsed = probe::parse_glb(out.model);
        const auto& views = out.parsed.document.find("bufferViews")->as_array();
        for (const auto& image : out.parsed.document.find("images")->as_array()) {
            // Each image's bytes are cut from the BIN chunk through its bufferView, with a missing
            // byteOffset taken as 0; the corpus file is assumed well formed, so nothing here is
            // checked.
            const JsonValue& view = views[static_cast<std::size_t>(*image.find("bufferView")->as_int64())];
            const JsonValue* offset = view.find("byteOffset");
            out.images.emplace_back(
                out.parsed.binary->substr(offset ? static_cast<std::size_t>(*offset->as_int64()) : 0,
                                          static_cast<std::size_t>(*view.find("byteLength")->as_int64())));
        }
        return out;
    }();
    return jet;
}
// The RGBA mip-chain size of one 4096 x 4096 texture: 4 x (4^13 - 1) / 3 bytes over its 13 levels.
constexpr std::uint64_t KTX2_4096_DECODED = 89478484;

// A document of images, textures and materials, compiled by the material steps alone.
class Materials {
   public:
    // Stores the bytes in a new buffer view and adds an image that points at it. The return value
    // is the image's index, so several textures can share one image.
    std::size_t image(const std::string& bytes, std::string_view mime = "image/png") {
        const std::size_t view = gltf.add_view(bytes);
        return gltf.push("images", JsonValue::object({{"bufferView", view}, {"mimeType", mime}}));
    }
    // A texture on a new image.
    std::size_t texture(const std::string& bytes, std::string_view mime = "image/png") {
        return gltf.push("textures", JsonValue::object({{"source", image(bytes, mime)}}));
    }
    // Replaces the whole materials array with the given JSON, so the indices in it refer to
    // textures already added.
    void materials(std::string_view array_json) { gltf.document().set("materials", json(array_json)); }

    // Each run starts from a fresh string table and payload budget, so a second run on the same
    // document recounts everything from zero. The table is kept afterwards so that text() can
    // resolve the record names.
    MaterialSections run(const Geometry& geometry = {}) {
        StringTable strings;
        PayloadBudget budget;
        const JsonValue document = gltf.finish();
        MaterialSections sections = build_materials(document, gltf.binary(), geometry, strings, budget);
        table = strings.bytes();
        return sections;
    }
    // Runs the document and returns the refusal text. Probe errors get a prefix to tell them apart
    // from the compiler's own, and a document that compiles returns "accepted".
    std::string refusal() {
        try {
            run();
        } catch (const CompileError& error) {
            return error.what();
        } catch (const probe::ProbeError& error) {
            return std::string("ProbeError: ") + error.what();
        }
        return "accepted";
    }
    // Reads the NUL-terminated name starting at a string-table offset; it is only meaningful after
    // run().
    std::string text(std::uint32_t offset) const { return std::string(table.c_str() + offset); }

    test::GltfBuilder gltf;
    std::string table;  // the string table after run()
};

// Collects each texture record's role in texture order, for comparison as a single vector.
std::vector<std::uint32_t> roles(const MaterialSections& sections) {
    std::vector<std::uint32_t> out;
    for (const auto& texture : sections.textures) out.push_back(texture.role);
    return out;
}

TEST(Textures, MipChainArithmetic) {
    // Each level is width x height x 4 bytes, and the next level halves each side, rounding down,
    // with a minimum of 1, down to 1 x 1. For example, 3 x 5 gives 60 + 8 (1 x 2) + 4 (1 x 1) = 72
    // bytes, and 4096 x 1 gives 4 x 8191 = 32764.
    const std::pair<std::array<std::uint32_t, 2>, std::uint64_t> cases[] = {
        {{1, 1}, 4},
        {{2, 2}, 20},
        {{3, 5}, 72},
        {{4096, 1}, 32764},
        {{1, 4096}, 32764},
        {{32, 32}, 5460},
        {{4096, 4096}, 89478484},
    };
    for (const auto& [size, bytes] : cases)
        EXPECT_EQ(_rgba_mip_bytes(size[0], size[1]), bytes) << size[0] << "x" << size[1];
}

// Checks the IHDR dimensions of real PNGs, including interlaced and palette files. It also checks
// that the texture data is their bytes concatenated in order and that the decoded cost is the sum
// of their mip chains.
TEST(Textures, RealPngDimensionsAndDecodedCost) {
    struct Case {
        const char* file;
        std::uint32_t width, height;
    };
    const Case cases[] = {{"basn6a08.png", 32, 32},
                          {"s01n3p01.png", 1, 1},
                          {"s09n3p02.png", 9, 9},
                          {"s35i3p04.png", 35, 35},
                          {"basi0g01.png", 32, 32}};
    Materials doc;
    std::uint64_t decoded = 0;
    std::string data;
    for (const auto& c : cases) {
        const std::string bytes = pngsuite(c.file);
        const ImageSize size = _png_dimensions(bytes, 0);
        EXPECT_EQ(size.width, c.width) << c.file;
        EXPECT_EQ(size.height, c.height) << c.file;
        doc.texture(bytes);
        // The expected decoded total is summed with the same function under test, which
        // MipChainArithmetic pins down on its own.
        decoded += _rgba_mip_bytes(c.width, c.height);
        data += bytes;
    }
    const MaterialSections sections = doc.run();
    ASSERT_EQ(sections.textures.size(), std::size(cases));
    EXPECT_EQ(sections.texture_data, data);
    EXPECT_EQ(sections.counters.decoded_texture_bytes, decoded);
    std::uint32_t offset = 0;
    for (std::size_t t = 0; t < std::size(cases); ++t) {
        const TextureRecord& record = sections.textures[t];
        EXPECT_EQ(record.image_type, IMAGE_TYPE_PNG);
        // Dimensions pack width in the low 16 bits and height above them: 32 x 32 is 32 + 32 x
        // 65536.
        EXPECT_EQ(record.dimensions, cases[t].width + cases[t].height * 65536);
        // Records point into texture_data back to back, each starting where the previous one's
        // length ends.
        EXPECT_EQ(record.data_offset, offset);
        offset += record.data_length;
        EXPECT_EQ(record.role, TEXTURE_ROLE_COLOR);  // no material uses them
        // Unnamed textures take texture_<index> as their name.
        EXPECT_EQ(doc.text(record.name), "texture_" + std::to_string(t));
    }
    EXPECT_EQ(sections.counters.ktx2_texture_count, 0u);
}

// Any header the compiler cannot bound, whether truncated, with a wrong signature or without an
// IHDR chunk first, is refused with the same message. So are dimensions that are 0 or larger than
// 4096 on either side, with 4096 x 4096 itself accepted.
TEST(Textures, PngHeaderRefusals) {
    const std::string valid = png_header(2, 2);
    std::string no_ihdr = valid;
    // Byte 15 is the last letter of the first chunk's type, after the 8-byte signature and the
    // 4-byte length, so IHDR no longer reads as IHDR.
    no_ihdr[15] = 'X';
    std::string bad_signature = valid;
    bad_signature[1] = 'p';
    const std::pair<std::string, std::string> cases[] = {
        {valid.substr(0, 23), "image[0] is not a bounded PNG payload"},
        {bad_signature, "image[0] is not a bounded PNG payload"},
        {no_ihdr, "image[0] is not a bounded PNG payload"},
        {png_header(0, 5), "image[0] dimensions 0x5 exceed the 4096x4096 v1 limit"},
        {png_header(4097, 1), "image[0] dimensions 4097x1 exceed the 4096x4096 v1 limit"},
        {png_header(4096, 0x80000000U), "image[0] dimensions 4096x2147483648 exceed the 4096x4096 v1 limit"},
        {png_header(4096, 4096), "accepted"},
    };
    for (const auto& [bytes, expected] : cases) {
        Materials doc;
        doc.texture(bytes);
        EXPECT_EQ(doc.refusal(), expected);
    }
}

// Six full-size chains cost 6 x 89478484 = 536870904 bytes, which is 8 bytes under 512 MiB
// (536870912); a seventh crosses it.
TEST(Textures, DecodedBudget) {
    // Six 4096 x 4096 textures (536,870,904 decoded bytes) fit; a seventh crosses 512 MiB. One image
    // used by every texture is stored, and costs, once per texture.
    for (std::size_t count : {6u, 7u}) {
        SCOPED_TRACE(count);
        Materials doc;
        const std::string header = png_header(4096, 4096);
        const std::size_t image = doc.image(header);
        // Every texture here names the same image, yet each one adds its own copy of the bytes and
        // its own decoded cost.
        for (std::size_t t = 0; t < count; ++t) doc.gltf.push("textures", JsonValue::object({{"source", image}}));
        if (count == 6) {
            const MaterialSections sections = doc.run();
            EXPECT_EQ(sections.counters.decoded_texture_bytes, 536870904u);
            // texture_data holds the shared header six times, and texture 5 starts at 5 header
            // lengths.
            EXPECT_EQ(sections.texture_data.size(), 6 * header.size());
            EXPECT_EQ(sections.textures[5].data_offset, 5 * header.size());
        } else {
            EXPECT_EQ(doc.refusal(), "decoded RGBA character textures exceed the 512 MiB v1 budget");
        }
    }
    // KTX2 textures count their inspected decoded size, like PNGs of the same size: three KTX2 files
    // and three PNGs fit, a fourth PNG crosses the budget.
    Materials ktx2;
    // 3 x 89478484 from the KTX2 files plus 3 x 89478484 from the PNGs again gives 536870904, the
    // same total as six PNGs.
    for (std::size_t i = 0; i < 3; ++i) ktx2.texture(jet_fighter().images[0], "image/ktx2");
    EXPECT_EQ(ktx2.run().counters.decoded_texture_bytes, 3 * KTX2_4096_DECODED);
    for (std::size_t i = 0; i < 3; ++i) ktx2.texture(png_header(4096, 4096));
    EXPECT_EQ(ktx2.run().counters.decoded_texture_bytes, 536870904u);
    ktx2.texture(png_header(4096, 4096));
    EXPECT_EQ(ktx2.refusal(), "decoded RGBA character textures exceed the 512 MiB v1 budget");
}

// Roles from this table: base colour and emissive give 1, metallic-roughness and occlusion give 2,
// normal gives 4. A texture may be reused only within one of these groups, so metallic-roughness
// and occlusion may share a texture, but normal and occlusion may not. A texture no material uses
// keeps role 1.
TEST(Textures, RolesFromMaterialSlots) {
    struct Case {
        const char* materials;
        std::size_t textures;
        std::variant<std::vector<std::uint32_t>, std::string> expected;
    };
    using Roles = std::vector<std::uint32_t>;
    // Index checks refuse -1 and 2^64, a texCoord other than the integer 0 (even 0.0), and a
    // reference that is not an object with an integer index.
    const Case cases[] = {
        {R"([{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicRoughnessTexture": {"index": 1}},
              "normalTexture": {"index": 2}, "occlusionTexture": {"index": 1}, "emissiveTexture": {"index": 0}}])",
         4, Roles{1, 2, 4, 1}},
        {R"([{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}, {"normalTexture": {"index": 0}}])", 1,
         std::string("texture[0] is reused across incompatible color/data roles")},
        {R"([{"occlusionTexture": {"index": 1}}, {"emissiveTexture": {"index": 1}}])", 2,
         std::string("texture[1] is reused across incompatible color/data roles")},
        {R"([{"normalTexture": {"index": 0}}, {"occlusionTexture": {"index": 0}}])", 1,
         std::string("texture[0] is reused across incompatible color/data roles")},
        {R"([{"pbrMetallicRoughness": {"metallicRoughnessTexture": {"index": 0}}}, {"occlusionTexture": {"index": 0}}])",
         1, Roles{2}},
        {R"([{}, {"emissiveTexture": {"index": 1}}])", 2, Roles{1, 1}},
        {R"([{}, {"emissiveTexture": {"index": 2}}])", 2, std::string("material[1] texture index is out of range")},
        {R"([{"normalTexture": {"index": -1}}])", 1, std::string("material[0] texture index is out of range")},
        {R"([{"normalTexture": {"index": 18446744073709551616}}])", 1,
         std::string("material[0] texture index is out of range")},
        {R"([{"normalTexture": {"index": 0, "texCoord": 1}}])", 1,
         std::string("modern-skeletal-v1 supports TEXCOORD_0 only")},
        {R"([{"normalTexture": {"index": 0, "texCoord": 0.0}}])", 1,
         std::string("modern-skeletal-v1 supports TEXCOORD_0 only")},
        {R"([{"normalTexture": {"index": 0, "texCoord": 0}}])", 1, Roles{4}},
        {R"([{"normalTexture": {"index": true}}])", 1, std::string("material texture reference is invalid")},
        {R"([{"normalTexture": null}])", 1, std::string("material texture reference is invalid")},
        {R"([{"normalTexture": [0]}])", 1, std::string("material texture reference is invalid")},
        {R"([{}, 3])", 1, std::string("material[1] must be an object")},
        {R"([{"pbrMetallicRoughness": []}])", 1, std::string("pbrMetallicRoughness must be an object")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.materials);
        Materials doc;
        // Each case gets the number of 2 x 2 textures its material indices need, so out-of-range
        // cases exceed that count by exactly one.
        for (std::size_t t = 0; t < c.textures; ++t) doc.texture(png_header(2, 2));
        doc.materials(c.materials);
        if (const auto* expected = std::get_if<Roles>(&c.expected)) {
            EXPECT_EQ(roles(doc.run()), *expected);
        } else {
            EXPECT_EQ(doc.refusal(), std::get<std::string>(c.expected));
        }
    }
}

// Masked materials that share a base colour texture must agree on the cutoff within a small
// tolerance: from 0.5, a difference of 0.0019 passes and 0.0021 fails. A missing cutoff counts as
// 0.5, so 0.5 and 0.503 conflict.
TEST(Textures, AlphaCutoffsSharedThroughBaseColour) {
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"alphaMode": "MASK", "alphaCutoff": 0.5}, {"alphaMode": "MASK", "alphaCutoff": 0.501}])", "accepted"},
        {R"([{"alphaMode": "MASK", "alphaCutoff": 0.5}, {"alphaMode": "MASK", "alphaCutoff": 0.5019}])", "accepted"},
        {R"([{"alphaMode": "MASK", "alphaCutoff": 0.5}, {"alphaMode": "MASK", "alphaCutoff": 0.5021}])",
         "texture[0] is reused with conflicting alpha cutoffs"},
        {R"([{"alphaMode": "MASK", "alphaCutoff": 0.5}, {"alphaMode": "MASK", "alphaCutoff": 0.503}])",
         "texture[0] is reused with conflicting alpha cutoffs"},
        {R"([{"alphaMode": "MASK"}, {"alphaMode": "MASK", "alphaCutoff": 0.503}])",
         "texture[0] is reused with conflicting alpha cutoffs"},
        // The last masked material's cutoff is compared with the next one, not the first.
        {R"([{"alphaMode": "MASK", "alphaCutoff": 0.5}, {"alphaMode": "MASK", "alphaCutoff": 0.5019},
             {"alphaMode": "MASK", "alphaCutoff": 0.5038}])",
         "accepted"},
        // Only masked materials record and compare cutoffs.
        {R"([{"alphaMode": "MASK", "alphaCutoff": 0.5}, {"alphaMode": "BLEND", "alphaCutoff": 0.9}])", "accepted"},
        {R"([{"alphaMode": "MASK", "alphaCutoff": 0}, {"alphaMode": "MASK", "alphaCutoff": 1}])",
         "texture[0] is reused with conflicting alpha cutoffs"},
        {R"([{"alphaMode": "MASK", "alphaCutoff": 7}])", "material[0] has an invalid alphaCutoff"},
        {R"([{"alphaMode": "MASK", "alphaCutoff": -0.01}])", "material[0] has an invalid alphaCutoff"},
        {R"([{"alphaMode": "MASK", "alphaCutoff": "half"}])", "material[0] alphaCutoff must be a finite number"},
        {R"([{"alphaMode": "MASK", "alphaCutoff": 1e300}])", "material[0] alphaCutoff is outside FLOAT range"},
        {R"([{"alphaMode": "BLEND", "alphaCutoff": 7}])", "accepted"},
        {R"([{"alphaMode": "OPAQUE", "alphaCutoff": "half"}])", "alphaCutoff must be a finite number"},
    };
    for (const auto& [materials, expected] : cases) {
        SCOPED_TRACE(materials);
        Materials doc;
        doc.texture(png_header(2, 2));
        // Every material in a case is pointed at texture 0 as its base colour, so each case checks
        // cutoff sharing through that one texture.
        JsonValue list = json(materials);
        for (auto& material : list.as_array())
            material.set("pbrMetallicRoughness", json(R"({"baseColorTexture": {"index": 0}})"));
        doc.gltf.document().set("materials", list);
        EXPECT_EQ(doc.refusal(), expected);
    }
    // A masked material without a base colour texture records nothing.
    Materials plain;
    plain.texture(png_header(2, 2));
    plain.materials(R"([{"alphaMode": "MASK", "alphaCutoff": 0.2, "emissiveTexture": {"index": 0}},
                        {"alphaMode": "MASK", "alphaCutoff": 0.9, "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}])");
    EXPECT_EQ(plain.refusal(), "accepted");
    // A blended material's cutoff is written as given.
    Materials blend;
    blend.materials(R"([{"alphaMode": "BLEND", "alphaCutoff": 7}])");
    // Outside MASK the cutoff is not range-checked, and 7 is stored as is.
    EXPECT_EQ(blend.run().materials[0].alpha_cutoff, 7.0);
}

// Image 0 is sRGB and is accepted only in a colour role (base colour or emissive) or unused. Image
// 1 is linear and is accepted only behind normal, occlusion or metallic-roughness. An unused
// texture counts as colour, so a linear KTX2 file that no material uses is refused.
TEST(Textures, Ktx2TransferMatchesRole) {
    struct Case {
        std::size_t image;  // 0 sRGB, 1 linear
        const char* materials;
        std::string expected;
    };
    const Case cases[] = {
        {0, R"([{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}])", "accepted"},
        {0, R"([{"emissiveTexture": {"index": 0}}])", "accepted"},
        {0, "[]", "accepted"},
        {0, R"([{"normalTexture": {"index": 0}}])",
         "texture[0] uses sRGB KTX2 transfer metadata but its material role requires linear data/normal data"},
        {0, R"([{"occlusionTexture": {"index": 0}}])",
         "texture[0] uses sRGB KTX2 transfer metadata but its material role requires linear data/normal data"},
        {1, R"([{"normalTexture": {"index": 0}}])", "accepted"},
        {1, R"([{"pbrMetallicRoughness": {"metallicRoughnessTexture": {"index": 0}}}])", "accepted"},
        {1, R"([{"emissiveTexture": {"index": 0}}])",
         "texture[0] uses linear KTX2 transfer metadata but its material role requires sRGB color/emissive data"},
        {1, "[]",
         "texture[0] uses linear KTX2 transfer metadata but its material role requires sRGB color/emissive data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.materials);
        Materials doc;
        doc.texture(jet_fighter().images[c.image], "image/ktx2");
        doc.materials(c.materials);
        EXPECT_EQ(doc.refusal(), c.expected);
    }
    // A damaged KTX2 file ends the compile with the texture check's own message.
    Materials damaged;
    // Cutting the file to 100 bytes makes the KTX2 probe fail, and its ProbeError names the image
    // it read.
    damaged.texture(jet_fighter().images[0].substr(0, 100), "image/ktx2");
    EXPECT_THAT(damaged.refusal(), testing::StartsWith("ProbeError: images[0] "));
}

// The KTX2 check reports a damaged file under the glTF path of its own image, whichever texture names it.
TEST(Textures, Ktx2RefusalNamesTheImageItChecked) {
    // Image 1 is added without a texture, so the damaged image sits at index 2 while the texture
    // that uses it is texture 1. The message must use the image index.
    Materials doc;
    doc.texture(jet_fighter().images[0], "image/ktx2");
    doc.image(jet_fighter().images[1], "image/ktx2");
    doc.texture(jet_fighter().images[2].substr(0, 100), "image/ktx2");
    doc.materials("[]");
    EXPECT_EQ(doc.refusal(), "ProbeError: images[2] is not a KTX2 file");
}

// Runs the real model's own document through build_materials, with no geometry.
TEST(Textures, RealKtx2Model) {
    // The model's own materials and KHR_texture_basisu textures: base colour sRGB, normal and
    // metallic-roughness linear, each 4096 x 4096 with 13 levels.
    const JetFighter& jet = jet_fighter();
    StringTable strings;
    PayloadBudget budget;
    const MaterialSections sections =
        build_materials(jet.parsed.document, *jet.parsed.binary, Geometry{}, strings, budget);
    // Texture 0 is base colour, texture 1 normal and texture 2 metallic-roughness.
    EXPECT_EQ(roles(sections), (std::vector<std::uint32_t>{1, 4, 2}));
    const TextureCounters& counters = sections.counters;
    EXPECT_EQ(counters.ktx2_texture_count, 3u);
    EXPECT_EQ(counters.ktx2_etc1s_count, 3u);
    EXPECT_EQ(counters.ktx2_uastc_count, 0u);
    EXPECT_EQ(counters.ktx2_mip_levels, (std::vector<std::uint64_t>{13, 13, 13}));
    EXPECT_EQ(counters.decoded_texture_bytes, 3 * KTX2_4096_DECODED);
    // Textures 1 and 2 draw from images 2 and 1 through the extension.
    const std::string expected_data = jet.images[0] + jet.images[2] + jet.images[1];
    EXPECT_EQ(counters.ktx2_source_bytes, expected_data.size());
    EXPECT_TRUE(sections.texture_data == expected_data);
    for (const auto& texture : sections.textures) {
        EXPECT_EQ(texture.image_type, IMAGE_TYPE_KTX2);
        EXPECT_EQ(texture.dimensions, 4096u + 4096u * 65536u);
    }
    ASSERT_EQ(sections.materials.size(), 4u);
    EXPECT_EQ(sections.materials[0].flags, MATERIAL_DOUBLE_SIDED);
    // Slot order is base colour, then 2 for normal and 3 for occlusion, as RecordValues also
    // shows; texture 2 sits in slot 1 and texture 1 in slot 2.
    EXPECT_EQ(sections.materials[0].textures, (std::array<std::int32_t, 5>{0, 2, 1, -1, -1}));
    EXPECT_EQ(sections.materials[1].flags, 2u | MATERIAL_DOUBLE_SIDED);  // BLEND
    EXPECT_EQ(sections.materials[1].roughness_factor, 0.0);
    EXPECT_DOUBLE_EQ(sections.materials[1].base_color_factor[3], 0.4308800213055889);
    EXPECT_EQ(sections.materials[3].emissive_factor, (Vec3{1.0, 1.0, 1.0}));
}

// Image 0 is 1 x 1 and image 1 is 3 x 5, so an accepted texture's dimensions tell which image it
// resolved to. A KHR_texture_basisu source takes precedence over the plain source, and any other
// extension is ignored.
TEST(Textures, ImageSources) {
    const std::pair<const char*, std::string> cases[] = {
        {R"({"source": 1, "extensions": {"KHR_texture_basisu": {"source": 0}}})", "image 0"},
        {R"({"source": 1})", "image 1"},
        {R"({"source": 1, "extensions": {"OTHER": {}}})", "image 1"},
        {R"({"source": 1, "extensions": []})", "texture extensions must be an object"},
        {R"({"source": 1, "extensions": {"KHR_texture_basisu": true}})", "KHR_texture_basisu must be an object"},
        {R"({"source": 1, "extensions": {"KHR_texture_basisu": {"source": false}}})",
         "KHR_texture_basisu does not name an image source"},
        {R"({"source": 1, "extensions": {"KHR_texture_basisu": {}}})",
         "KHR_texture_basisu does not name an image source"},
        {R"({"source": "1"})", "texture does not name an image source"},
        {R"({})", "texture does not name an image source"},
        {R"({"source": 2})", "invalid image index 2"},
        {R"({"source": -1})", "invalid image index -1"},
        {R"({"source": 18446744073709551616})", "invalid image index 18446744073709551616"},
    };
    for (const auto& [texture, expected] : cases) {
        SCOPED_TRACE(texture);
        Materials doc;
        doc.image(png_header(1, 1));
        doc.image(png_header(3, 5));
        doc.gltf.push("textures", json(texture));
        std::string outcome = doc.refusal();
        if (outcome == "accepted") {
            const auto dimensions = doc.run().textures[0].dimensions;
            // 1 + 65536 packs 1 x 1, and 3 + 5 x 65536 packs 3 x 5.
            outcome = dimensions == 1 + 65536 ? "image 0" : dimensions == 3 + 5 * 65536 ? "image 1" : "other";
        }
        EXPECT_EQ(outcome, expected);
    }
    // A texture that is an array rather than an object is refused before its source is looked at.
    Materials not_object;
    not_object.gltf.push("textures", JsonValue::array());
    EXPECT_EQ(not_object.refusal(), "texture[0] must be an object");
}

// Each case picks one of six views over the same BIN chunk. View 0 is the PNG itself, and views 1
// to 4 are out of bounds: they run 4 bytes past the chunk, have zero length, or have a negative or
// 2^64-1 offset. View 5 fits inside but does not start with a PNG signature.
TEST(Textures, ImageBytesStayInsideTheBinChunk) {
    const std::string png = png_header(2, 2);
    struct Case {
        const char* image;
        std::string expected;
    };
    // View 0 holds the PNG at offset 0; the chunk is exactly its length, padded to 4 bytes.
    const std::string length = std::to_string(png.size());
    const Case cases[] = {
        {R"({"bufferView": 0, "mimeType": "image/png"})", "accepted"},
        {R"({"bufferView": 0, "mimeType": "image/png", "uri": "a.png"})", "image[0] is external"},
        {R"({"bufferView": 0, "mimeType": "image/jpeg"})", "image[0] has unsupported MIME type 'image/jpeg'"},
        {R"({"bufferView": 0})", "image[0] has unsupported MIME type null"},
        {R"({"bufferView": 0, "mimeType": 7})", "image[0] has unsupported MIME type 7"},
        {R"({"bufferView": 9, "mimeType": "image/png"})", "invalid bufferView index 9"},
        {R"({"mimeType": "image/png"})", "invalid bufferView index null"},
        {R"({"bufferView": 1, "mimeType": "image/png"})", "image[0] exceeds the GLB BIN chunk"},
        {R"({"bufferView": 2, "mimeType": "image/png"})", "image[0] exceeds the GLB BIN chunk"},
        {R"({"bufferView": 3, "mimeType": "image/png"})", "image[0] exceeds the GLB BIN chunk"},
        {R"({"bufferView": 4, "mimeType": "image/png"})", "image[0] exceeds the GLB BIN chunk"},
        {R"({"bufferView": 5, "mimeType": "image/png"})", "image[0] is not a bounded PNG payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        Materials doc;
        doc.gltf.add_view(png);
        // The BIN chunk is the PNG padded to a multiple of 4, so view 1, starting at 4 with this
        // padded length, ends 4 bytes past it.
        const std::size_t padded = (png.size() + 3) / 4 * 4;
        JsonValue& views = doc.gltf.at("/bufferViews");
        views.push_back(json(R"({"buffer": 0, "byteOffset": 4, "byteLength": )" + std::to_string(padded) + "}"));
        views.push_back(json(R"({"buffer": 0, "byteLength": 0})"));
        views.push_back(json(R"({"buffer": 0, "byteOffset": -1, "byteLength": 4})"));
        // An offset of 2^64-1 plus a length of 4 would wrap an unsigned end check, and the compile
        // must still refuse it.
        views.push_back(json(R"({"buffer": 0, "byteOffset": 18446744073709551615, "byteLength": 4})"));
        // Bytes 4 to 24 lie inside the chunk but start mid-header, so the image is refused as PNG
        // rather than for its bounds.
        views.push_back(json(R"({"buffer": 0, "byteOffset": 4, "byteLength": 20})"));
        doc.gltf.push("images", json(c.image));
        doc.gltf.push("textures", json(R"({"source": 0})"));
        EXPECT_EQ(doc.refusal(), c.expected);
    }
}

// A texture without a sampler, or with a null one, gets the same values as an empty sampler
// object. Explicit values must be integers from each field's allowed set: 9729.0, true and null
// are all refused, and so is a value allowed in another field.
TEST(Textures, SamplerValues) {
    struct Case {
        const char* sampler;  // texture's "sampler" member, or nullptr for none
        const char* samplers;
        std::string expected;  // wrapS wrapT min mag, or the refusal
    };
    const Case cases[] = {
        {nullptr, "[]", "10497 10497 9987 9729"},
        {"null", "[]", "10497 10497 9987 9729"},
        {"0", "[{}]", "10497 10497 9987 9729"},
        {"0", R"([{"wrapS": 33071, "wrapT": 33648, "minFilter": 9728, "magFilter": 9728}])", "33071 33648 9728 9728"},
        {"0", "[]", "invalid sampler index 0"},
        {"1", "[{}]", "invalid sampler index 1"},
        {"0", "[[]]", "sampler[0] must be an object"},
        {"0", R"([{"wrapS": 1234}])", "sampler for texture[0] has invalid wrapS"},
        {"0", R"([{"wrapT": 9729}])", "sampler for texture[0] has invalid wrapT"},
        {"0", R"([{"minFilter": true}])", "sampler for texture[0] has invalid minFilter"},
        {"0", R"([{"minFilter": 9729.0}])", "sampler for texture[0] has invalid minFilter"},
        {"0", R"([{"magFilter": 9984}])", "sampler for texture[0] has invalid magFilter"},
        {"0", R"([{"magFilter": null}])", "sampler for texture[0] has invalid magFilter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sampler == nullptr ? "absent" : c.sampler);
        Materials doc;
        const std::size_t t = doc.texture(png_header(2, 2));
        // A sampler member is set only when the case gives one, so the absent and null cases stay
        // distinct.
        if (c.sampler != nullptr) doc.gltf.at("/textures/" + std::to_string(t)).set("sampler", json(c.sampler));
        doc.gltf.document().set("samplers", json(c.samplers));
        std::string outcome = doc.refusal();
        if (outcome == "accepted") {
            const TextureRecord record = doc.run().textures[0];
            outcome = std::to_string(record.wrap_s) + " " + std::to_string(record.wrap_t) + " " +
                      std::to_string(record.min_filter) + " " + std::to_string(record.mag_filter);
        }
        EXPECT_EQ(outcome, c.expected);
    }
}

// A document without materials still yields one record with the glTF defaults, named material_0,
// with every texture slot at -1 and a cutoff of 0.5.
TEST(Materials, ImpliedEmptyMaterial) {
    Materials doc;
    const MaterialSections sections = doc.run();
    ASSERT_EQ(sections.materials.size(), 1u);
    const MaterialRecord& record = sections.materials[0];
    EXPECT_EQ(doc.text(record.name), "material_0");
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.textures, (std::array<std::int32_t, 5>{-1, -1, -1, -1, -1}));
    EXPECT_EQ(record.base_color_factor, (Vec4{1, 1, 1, 1}));
    EXPECT_EQ(record.emissive_factor, (Vec3{0, 0, 0}));
    EXPECT_EQ(record.metallic_factor, 1.0);
    EXPECT_EQ(record.roughness_factor, 1.0);
    EXPECT_EQ(record.normal_scale, 1.0);
    EXPECT_EQ(record.occlusion_strength, 1.0);
    EXPECT_EQ(record.alpha_cutoff, 0.5);

    // End to end: a model without materials still gets its one record, and its primitive names none.
    orvo::test::GlbBuilder glb = test::fixture_glb();
    // Textures, images and samplers are removed too, so the compiled cache ends up with no texture
    // records and empty texture data.
    for (const char* key : {"materials", "textures", "images", "samplers"}) glb.document.erase(key);
    glb.at("/meshes/0/primitives/0").erase("material");
    const CompiledCache compiled = test::compile_fixture(glb, test::fixture_manifest(2), 2);
    const test::CacheWalk walk = test::walk_cache(compiled.bytes);
    EXPECT_THAT(walk.problems, testing::IsEmpty());
    EXPECT_EQ(walk.find(5)->count, 1u);
    EXPECT_EQ(walk.text(walk.find(5)->u32(0, 0)), "material_0");
    EXPECT_EQ(walk.find(4)->u32(0, 16), 0xFFFFFFFFu);
    EXPECT_EQ(walk.find(6)->count, 0u);
    EXPECT_EQ(walk.find(7)->length, 0u);
    EXPECT_EQ(compiled.report.to_json().find("materials")->as_int64(), 1);
    EXPECT_EQ(compiled.report.to_json().find("textures")->as_int64(), 0);
}

// One full material, one with an empty name in BLEND mode, and one explicit OPAQUE single-sided
// material. MASK gives flag 1 and BLEND gives 2, each combined with MATERIAL_DOUBLE_SIDED where
// set. A missing normal scale defaults to 1.
TEST(Materials, RecordValues) {
    Materials doc;
    for (int t = 0; t < 3; ++t) doc.texture(png_header(2, 2));
    doc.materials(R"([{"name": "skin", "alphaMode": "MASK", "alphaCutoff": 0.25, "doubleSided": true,
                       "pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.25, 1, 0.75], "metallicFactor": 0,
                                                "roughnessFactor": 0.5, "baseColorTexture": {"index": 0}},
                       "normalTexture": {"index": 1, "scale": 2}, "occlusionTexture": {"index": 2, "strength": 0.5},
                       "emissiveFactor": [1, 0.5, 0]},
                      {"name": "", "alphaMode": "BLEND"},
                      {"alphaMode": "OPAQUE", "doubleSided": false, "normalTexture": {"index": 1}}])");
    const MaterialSections sections = doc.run();
    ASSERT_EQ(sections.materials.size(), 3u);
    const MaterialRecord& skin = sections.materials[0];
    EXPECT_EQ(doc.text(skin.name), "skin");
    EXPECT_EQ(skin.flags, 1u | MATERIAL_DOUBLE_SIDED);
    EXPECT_EQ(skin.textures, (std::array<std::int32_t, 5>{0, -1, 1, 2, -1}));
    EXPECT_EQ(skin.base_color_factor, (Vec4{0.5, 0.25, 1, 0.75}));
    EXPECT_EQ(skin.emissive_factor, (Vec3{1, 0.5, 0}));
    EXPECT_EQ(skin.metallic_factor, 0.0);
    EXPECT_EQ(skin.roughness_factor, 0.5);
    EXPECT_EQ(skin.normal_scale, 2.0);
    EXPECT_EQ(skin.occlusion_strength, 0.5);
    EXPECT_EQ(skin.alpha_cutoff, 0.25);
    EXPECT_EQ(doc.text(sections.materials[1].name), "material_1");  // an empty name takes the fallback
    EXPECT_EQ(sections.materials[1].flags, 2u);
    EXPECT_EQ(sections.materials[2].flags, 0u);
    EXPECT_EQ(sections.materials[2].normal_scale, 1.0);
    // Textures 0, 1 and 2 serve base colour, normal and occlusion, giving roles 1, 4 and 2.
    EXPECT_EQ(roles(sections), (std::vector<std::uint32_t>{1, 4, 2}));
}

// Each case breaks one field of a single material that references a 2 x 2 texture. A value beyond
// float range, such as 1e39 or -1e40, is refused even though it is a finite double.
TEST(Materials, RecordRefusals) {
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"alphaMode": "CUTOUT"}])", "unsupported material alphaMode"},
        {R"([{"alphaMode": null}])", "unsupported material alphaMode"},
        {R"([{"doubleSided": 1}])", "material doubleSided must be Boolean"},
        {R"([{"pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1]}}])",
         "material factor has an invalid component count"},
        {R"([{"emissiveFactor": [1, 1, 1, 1]}])", "material factor has an invalid component count"},
        {R"([{"emissiveFactor": [1, "1", 1]}])", "emissiveFactor must contain numbers"},
        {R"([{"pbrMetallicRoughness": {"baseColorFactor": 1}}])", "baseColorFactor must be a numeric array"},
        {R"([{"pbrMetallicRoughness": {"baseColorFactor": [1e39, 1, 1, 1]}}])",
         "baseColorFactor contains a number outside FLOAT range"},
        {R"([{"name": 5}])", "material[0] name must be a string"},
        {R"([{"pbrMetallicRoughness": {"metallicFactor": "0"}}])", "metallicFactor must be a finite number"},
        {R"([{"pbrMetallicRoughness": {"roughnessFactor": false}}])", "roughnessFactor must be a finite number"},
        {R"([{"normalTexture": {"index": 0, "scale": [1]}}])", "normal scale must be a finite number"},
        {R"([{"occlusionTexture": {"index": 0, "strength": -1e40}}])", "occlusion strength is outside FLOAT range"},
        {R"([{"alphaCutoff": "x"}])", "alphaCutoff must be a finite number"},
    };
    for (const auto& [materials, expected] : cases) {
        SCOPED_TRACE(materials);
        Materials doc;
        doc.texture(png_header(2, 2));
        doc.materials(materials);
        EXPECT_EQ(doc.refusal(), expected);
    }
    // A texture's name is type-checked like a material's, on a document with no materials.
    Materials texture_name;
    texture_name.texture(png_header(2, 2));
    texture_name.gltf.at("/textures/0").set("name", JsonValue::array());
    EXPECT_EQ(texture_name.refusal(), "texture[0] name must be a string");
}

// Names enter the table textures first, then materials, after a leading NUL at offset 0. So
// texture_0 starts at 1 and zeta at 1 + 9 + 1 = 11, and the table is 33 bytes long.
TEST(Materials, NamesEnterTheStringTableTexturesFirst) {
    Materials doc;
    doc.texture(png_header(2, 2));
    doc.texture(png_header(2, 2));
    doc.gltf.at("/textures/1").set("name", "zeta");
    doc.materials(R"([{"name": "alpha"}, {}])");
    const MaterialSections sections = doc.run();
    EXPECT_EQ(doc.table, std::string("\0texture_0\0zeta\0alpha\0material_1\0", 33));
    EXPECT_EQ(sections.textures[1].name, 11u);
}

TEST(Materials, NormalMapFallbackTangentTally) {
    Geometry geometry;
    // The tally is keyed by material index. Only materials 0 and 2 have normal textures, so only
    // their 3 and 11 count; the -1 entry and material 1 are ignored.
    geometry.fallback_tally = {{-1, 100}, {0, 3}, {1, 7}, {2, 11}};
    Materials doc;
    doc.texture(png_header(2, 2));
    doc.materials(R"([{"normalTexture": {"index": 0}}, {}, {"normalTexture": {"index": 0}}])");
    EXPECT_EQ(doc.run(geometry).counters.normal_map_tangent_fallback_vertices, 3u + 11u);
}

// The fixture's first image is swapped for the sRGB KTX2 file, and texture 0 is moved onto
// KHR_texture_basisu, declared as used and required.
TEST(Materials, Ktx2CharacterCompilesEndToEnd) {
    // The character's base colour texture replaced by the real sRGB KTX2 file.
    orvo::test::GlbBuilder glb = test::fixture_glb();
    const std::string& ktx2 = jet_fighter().images[0];
    const std::size_t view = glb.add_view(ktx2);
    glb.at("/images/0").set("bufferView", view);
    glb.at("/images/0").set("mimeType", "image/ktx2");
    glb.at("/textures/0").erase("source");
    glb.at("/textures/0").set("extensions", json(R"({"KHR_texture_basisu": {"source": 0}})"));
    glb.document.set("extensionsUsed", JsonValue::array({"KHR_texture_basisu"}));
    glb.document.set("extensionsRequired", JsonValue::array({"KHR_texture_basisu"}));
    const CompiledCache compiled = test::compile_fixture(glb, test::fixture_manifest(3), 3);
    const test::CacheWalk walk = test::walk_cache(compiled.bytes);
    EXPECT_THAT(walk.problems, testing::IsEmpty());
    // With a single texture, the cache's texture data and the encoded byte count both equal the
    // KTX2 file's size.
    EXPECT_EQ(walk.find(7)->bytes, ktx2);
    EXPECT_EQ(walk.find(6)->u32(0, 4), IMAGE_TYPE_KTX2);
    const JsonValue& report = compiled.report.to_json();
    EXPECT_EQ(report.find("ktx2_texture_count")->as_int64(), 1);
    EXPECT_EQ(report.find("ktx2_etc1s_count")->as_int64(), 1);
    EXPECT_EQ(report.find("ktx2_uastc_count")->as_int64(), 0);
    EXPECT_EQ(report.find("ktx2_mip_levels_min")->as_int64(), 13);
    EXPECT_EQ(report.find("ktx2_mip_levels_max")->as_int64(), 13);
    EXPECT_EQ(report.find("ktx2_source_bytes")->as_int64(), static_cast<std::int64_t>(ktx2.size()));
    EXPECT_EQ(report.find("encoded_texture_bytes")->as_int64(), static_cast<std::int64_t>(ktx2.size()));
    EXPECT_EQ(report.find("decoded_texture_bytes")->as_int64(), static_cast<std::int64_t>(KTX2_4096_DECODED));

    // The same file behind a normal map is refused for its transfer function.
    glb.at("/materials/0").set("normalTexture", *glb.at("/materials/0/pbrMetallicRoughness").find("baseColorTexture"));
    glb.at("/materials/0/pbrMetallicRoughness").erase("baseColorTexture");
    EXPECT_EQ(test::fixture_refusal(glb, test::fixture_manifest(3), 3),
              "texture[0] uses sRGB KTX2 transfer metadata but its material role requires linear data/normal data");
}

}  // namespace
}  // namespace orvo::compiler
