/*
 * Tests build_lods end to end and the pieces it relies on. Each run takes a character GLB and a
 * helper path, reduces primitives into one to three levels, and returns the new GLB with a JSON
 * report. The sample model uses the shipped helper. Level counts, naming, cloning and refusals use
 * the scripted fake, whose behaviour is chosen through ScopedEnvironment. expect_glb_layout checks
 * the binary container every output keeps, and _compact_primitive and _unique_name are also tested
 * directly.
 */
#include "lod/lod_builder.hpp"

#include <gtest/gtest.h>

#include "foundation/byte_order.hpp"
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "lod/errors.hpp"
#include "lod/support/lod_fixtures.hpp"
#include "probe/glb/glb_container.hpp"
#include "probe/glb/glb_report.hpp"
#include "support/environment.hpp"
#include "support/glb_builder.hpp"
#include "support/paths.hpp"

namespace orvo::lod {
namespace {

using test::ScopedEnvironment;

// Returns the message of the LodBuildError the call throws, so refusals are compared by exact
// text.
std::string message_of(const std::function<void()>& call) {
    return test::refusal_message<LodBuildError>(call);
}

std::size_t count_of(const JsonValue& list, std::string_view text) {
    std::size_t n = 0;
    // Counts the string items equal to text, used to see that an extension is listed exactly once.
    for (const JsonValue& item : list.as_array()) n += item.is_string() && item.as_string() == text ? 1u : 0u;
    return n;
}

std::vector<std::int64_t> integers(const JsonValue& list) {
    std::vector<std::int64_t> out;
    // Expects every item to hold an integer.
    for (const JsonValue& item : list.as_array()) out.push_back(*item.as_int64());
    return out;
}

// The GLB layout every output keeps: 4-byte chunks, the first buffer as long as the BIN chunk, and the
// source's binary unchanged at its start.
void expect_glb_layout(const std::string& output, std::string_view source) {
    // 12 bytes of GLB header plus the 8-byte headers of the JSON and BIN chunks.
    ASSERT_GE(output.size(), 28u);
    const std::uint32_t json_length = read_le32(output, 12);
    EXPECT_EQ(json_length % 4, 0u);
    // The JSON chunk length is at 12 and its data starts at 20, so the BIN chunk header follows at
    // 20 plus that length.
    const std::uint32_t bin_length = read_le32(output, 20 + json_length);
    EXPECT_EQ(bin_length % 4, 0u);
    // The total length in the GLB header, at offset 8, must equal the whole output.
    EXPECT_EQ(read_le32(output, 8), output.size());
    const probe::ParsedGlb parsed = probe::parse_glb(output);
    EXPECT_EQ(*parsed.document.find("buffers")->as_array()[0].find("byteLength")->as_int64(), bin_length);
    const probe::ParsedGlb original = probe::parse_glb(source);
    // The output binary begins with the source binary byte for byte, so the source's views keep
    // their offsets.
    EXPECT_EQ(parsed.binary->substr(0, original.binary->size()), *original.binary);
}

TEST(LodBuilder, BuildsTheSampleCharacterWithTheShippedHelper) {
    const std::string source = test::sample_model();
    const LodBuild build = build_lods(source, test::shipped_lod_helper());
    expect_glb_layout(build.glb, source);
    const JsonValue inspection = probe::inspect_glb_bytes(build.glb, true);
    // The first reported error is read only when the expectation fails, which is exactly when the
    // list is not empty.
    EXPECT_TRUE(probe::report_errors(inspection).empty()) << probe::report_errors(inspection).front();

    const JsonValue& report = build.report;
    EXPECT_EQ(report.find("schema")->as_string(), "orvo-character-lod-result-v1");
    EXPECT_EQ(report.find("algorithm_version")->as_string(), "1.2");
    EXPECT_EQ(report.find("algorithm_commit")->as_string(), "9d9890c73011d75920af614485296d1e03e95448");
    EXPECT_EQ(*report.find("output_bytes")->as_int64(), static_cast<std::int64_t>(build.glb.size()));
    const auto& levels = report.find("levels")->as_array();
    ASSERT_FALSE(levels.empty());
    // Each level must have fewer triangles than the one before it, starting from the source count.
    std::int64_t previous = *report.find("source_triangles")->as_int64();
    for (const JsonValue& level : levels) {
        EXPECT_LT(*level.find("triangles")->as_int64(), previous);
        previous = *level.find("triangles")->as_int64();
    }

    const probe::ParsedGlb parsed = probe::parse_glb(build.glb);
    const JsonValue& document = parsed.document;
    EXPECT_EQ(count_of(*document.find("extensionsUsed"), "MSFT_lod"), 1u);
    EXPECT_EQ(count_of(*document.find("extensionsRequired"), "MSFT_lod"), 1u);
    const JsonValue& record = *document.find("asset")->find("extras")->find("org.zephyra.character_lod_v1");
    // The record in the asset extras repeats the report's levels. Comparing serialized bytes
    // catches any difference in order or number form.
    EXPECT_EQ(_json_bytes(*record.find("levels")), _json_bytes(*report.find("levels")));
    std::size_t lod_nodes = 0;
    for (const JsonValue& node : document.find("nodes")->as_array()) {
        const JsonValue* extensions = node.find("extensions");
        // Only nodes that carry MSFT_lod are checked, and each must hold one id per level.
        if (extensions == nullptr || !extensions->contains("MSFT_lod")) continue;
        ++lod_nodes;
        EXPECT_EQ(extensions->find("MSFT_lod")->find("ids")->as_array().size(), levels.size());
    }
    EXPECT_GT(lod_nodes, 0u);

    // Same input, same bytes.
    EXPECT_EQ(build_lods(source, test::shipped_lod_helper()).glb, build.glb);
}

TEST(LodBuilder, TargetsFollowTheSourceCountAndStopWhenALevelCannotReduce) {
    const std::string source = test::character_glb().build();
    // The fake keeps the first `target` indices: 36 source indices give 18, 9 and 3.
    const LodBuild build = build_lods(source, test::fake_lod_helper());
    std::vector<std::int64_t> triangles;
    for (const JsonValue& level : build.report.find("levels")->as_array()) {
        triangles.push_back(*level.find("triangles")->as_int64());
    }
    EXPECT_EQ(triangles, (std::vector<std::int64_t>{6, 3, 1}));
    expect_glb_layout(build.glb, source);

    // A helper that keeps at least 18 indices cannot lower level 2: one level, one id per node.
    ScopedEnvironment env("ORVO_FAKE_LOD_MODE", "floor:18");
    // With the floor at 18, level 2's target of 9 still gets 18 indices, no fewer than level 1, so
    // building stops after level 1.
    const LodBuild one = build_lods(source, test::fake_lod_helper());
    ASSERT_EQ(one.report.find("levels")->as_array().size(), 1u);
    const JsonValue document = probe::parse_glb(one.glb).document;
    const JsonValue& body = document.find("nodes")->as_array()[0];
    // Node 0 is the body, and its MSFT_lod ids shrink to the single level.
    EXPECT_EQ(body.find("extensions")->find("MSFT_lod")->find("ids")->as_array().size(), 1u);

    // One that reduces nothing gives no level at all.
    env.set("ORVO_FAKE_LOD_MODE", "floor:36");
    // If even level 1 keeps all 36 indices, the build is refused rather than returning no levels.
    EXPECT_EQ(message_of([&] { build_lods(source, test::fake_lod_helper()); }),
              "the conservative simplifier could not reduce this topology; preserve authored seams or export "
              "authored LODs from the DCC tool");
}

TEST(LodBuilder, ClonesNodesIntoTheirScenesAndAnimations) {
    test::GlbBuilder glb = test::character_glb();
    for (JsonValue& node : glb.at("/nodes").as_array()) {
        // Giving seat the first clone's name pushes that clone onto the next free suffix.
        if (node.find("name")->as_string() == "seat") node.set("name", "body__orvo_lod1");  // a clone's name is taken
    }
    // An unnamed second instance, a root of its own.
    glb.at("/nodes").push_back(JsonValue::object({{"mesh", JsonValue(0)}, {"skin", JsonValue(0)}}));
    const std::int64_t unnamed = static_cast<std::int64_t>(glb.at("/nodes").as_array().size()) - 1;
    // The unnamed node is listed as a scene root, so its clones must join the roots as well.
    glb.at("/scenes/0/nodes").push_back(unnamed);
    // A channel aimed at node 0, so the copies made for its clones can be found.
    glb.at("/animations/0/channels")
        .push_back(JsonValue::object(
            {{"sampler", JsonValue(0)},
             {"target", JsonValue::object({{"node", JsonValue(0)}, {"path", JsonValue("rotation")}})}}));
    // A floor of 9 stops at two levels, because level 3's target of 3 still gets 9 indices.
    ScopedEnvironment env("ORVO_FAKE_LOD_MODE", "floor:9");  // two levels
    const LodBuild build = build_lods(glb.build(), test::fake_lod_helper());
    const JsonValue document = probe::parse_glb(build.glb).document;
    const auto& nodes = document.find("nodes")->as_array();
    const std::size_t first_clone = static_cast<std::size_t>(unnamed) + 1;
    // Two levels for each of the two instances, node 0 and the unnamed node, append four clones
    // after the source nodes, ordered by instance and then by level.
    ASSERT_EQ(nodes.size(), first_clone + 4);
    EXPECT_EQ(nodes[first_clone].find("name")->as_string(), "body__orvo_lod1_2");
    EXPECT_EQ(nodes[first_clone + 1].find("name")->as_string(), "body__orvo_lod2");
    // A node without a name is named from its index.
    EXPECT_EQ(nodes[first_clone + 2].find("name")->as_string(), "node_" + std::to_string(unnamed) + "__orvo_lod1");
    EXPECT_EQ(*nodes[first_clone].find("skin"), JsonValue(0));
    const auto level_mesh = *nodes[first_clone].find("mesh")->as_int64();
    // The level mesh keeps the plain name even though a node already holds that name.
    EXPECT_EQ(document.find("meshes")->as_array()[static_cast<std::size_t>(level_mesh)].find("name")->as_string(),
              "body__orvo_lod1");  // mesh names are not made unique
    EXPECT_EQ(integers(*nodes[0].find("extensions")->find("MSFT_lod")->find("ids")),
              (std::vector<std::int64_t>{static_cast<std::int64_t>(first_clone),
                                         static_cast<std::int64_t>(first_clone) + 1}));
    const auto roots = integers(*document.find("scenes")->as_array()[0].find("nodes"));
    // All four clones are appended as roots after the scene's existing roots 0, 1 and the unnamed
    // node.
    EXPECT_EQ(roots,
              (std::vector<std::int64_t>{
                  0, 1, unnamed, static_cast<std::int64_t>(first_clone), static_cast<std::int64_t>(first_clone) + 1,
                  static_cast<std::int64_t>(first_clone) + 2, static_cast<std::int64_t>(first_clone) + 3}));
    const auto& channels = document.find("animations")->as_array()[0].find("channels")->as_array();
    // The last two channels are copies of the node 0 channel, retargeted to its two clones in
    // level order.
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(*channels[2].find("target")->find("node"), JsonValue::unsigned_integer(first_clone));
    EXPECT_EQ(*channels[3].find("target")->find("node"), JsonValue::unsigned_integer(first_clone + 1));
}

TEST(LodBuilder, RefusesAuthoredLodsAndBadSourcesBeforeRunningTheHelper) {
    // With the fake set to fail, any run would give "LOD simplification failed", so each expected
    // message shows the refusal came before a run.
    ScopedEnvironment env("ORVO_FAKE_LOD_EXIT", "1");  // a helper run would fail differently
    test::GlbBuilder authored = test::character_glb();
    authored.at("/nodes").push_back(
        JsonValue::object({{"name", JsonValue("body_low")}, {"mesh", JsonValue(0)}, {"skin", JsonValue(0)}}));
    const auto low = static_cast<std::int64_t>(authored.at("/nodes").as_array().size()) - 1;
    // Node 0 points through MSFT_lod at an authored low-detail node, and the extension is declared
    // in extensionsUsed.
    authored.at("/nodes/0")
        .set("extensions", JsonValue::object({{"MSFT_lod", JsonValue::object({{"ids", JsonValue::array({low})}})}}));
    authored.document.set("extensionsUsed", JsonValue::array({JsonValue("MSFT_lod")}));
    EXPECT_EQ(message_of([&] { build_lods(authored.build(), test::fake_lod_helper()); }),
              "this GLB already has authored LODs; preserve them instead of replacing them");
    EXPECT_EQ(message_of([&] { build_lods(test::character_glb().build(), "relative/helper"); }),
              "the LOD helper path must be absolute");
    test::GlbBuilder broken = test::character_glb();
    broken.at("/meshes/0/primitives/0/attributes").erase("POSITION");
    // Only the prefix is compared: rfind from 0 returns 0 exactly when the message starts with it.
    EXPECT_EQ(message_of([&] {
                  build_lods(broken.build(), test::fake_lod_helper());
              }).rfind("source GLB is not character-ready: ", 0),
              0u);
    // One ratio with no error limits fails the pair count.
    EXPECT_EQ(
        message_of([&] { build_lods(test::character_glb().build(), test::fake_lod_helper(), {JsonValue(0.5)}, {}); }),
        "LOD generation requires one to three ratio/error pairs");
}

// A model whose texture coordinates are two normalized bytes in 4-byte slots: tightly packed copies of them
// would break the 4-byte alignment of vertex elements.
test::GlbBuilder byte_texcoord_glb() {
    test::GlbBuilder glb = test::character_glb();
    std::string slots;
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0 and 1 of the corner number choose 0 or 255 for the two components. The other two
        // slot bytes are zero padding.
        slots += static_cast<char>((corner & 1) ? 255 : 0);
        slots += static_cast<char>((corner & 2) ? 255 : 0);
        slots += std::string(2, '\0');
    }
    // 34962 is the glTF vertex-attribute buffer target. The stride of 4 makes each 2-byte element
    // fill a whole slot.
    const std::size_t view = glb.add_view(slots, 34962);
    glb.at("/bufferViews/" + std::to_string(view)).set("byteStride", 4);
    glb.at("/accessors")
        .push_back(JsonValue::object({{"bufferView", JsonValue::unsigned_integer(view)},
                                      {"componentType", JsonValue(5121)},
                                      {"normalized", JsonValue(true)},
                                      {"count", JsonValue(8)},
                                      {"type", JsonValue("VEC2")}}));
    glb.at("/meshes/0/primitives/0/attributes/TEXCOORD_0") =
        JsonValue::unsigned_integer(glb.at("/accessors").as_array().size() - 1);
    return glb;
}

TEST(LodBuilder, CompactsVerticesInOrderOfFirstUseAndKeepsElementsAligned) {
    test::GlbBuilder glb = byte_texcoord_glb();
    std::string source = glb.build();
    ASSERT_TRUE(probe::report_errors(probe::inspect_glb_bytes(source, true)).empty());
    const probe::ParsedGlb parsed = probe::parse_glb(source);
    JsonValue document = parsed.document;
    // The document is copied so compaction can add accessors and views to it. OutputBinary starts
    // as the source binary and points at that copy.
    OutputBinary output{std::string(*parsed.binary), &document};
    std::vector<double> positions(8 * 3);
    // Vertex v's position is (3v, 3v + 1, 3v + 2), which keeps the bounds easy to trace.
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<double>(i);
    const JsonValue& primitive = parsed.document.find("meshes")->as_array()[0].find("primitives")->as_array()[0];
    // Vertices first used in the order 5, 2, 7, 1 become 0 to 3. The six indices therefore become
    // 0, 1, 0, 2, 1, 3, and four vertices remain.
    const std::vector<std::uint32_t> accepted = {5, 2, 5, 7, 2, 1};
    const CompactPrimitive compact =
        _compact_primitive(document, *parsed.binary, output, positions, primitive, accepted, 2);
    EXPECT_EQ(compact.vertices, 4u);

    const auto& accessors = document.find("accessors")->as_array();
    const auto& views = document.find("bufferViews")->as_array();
    // Returns the accessor's view bytes within the output binary, taken from the view's offset and
    // length.
    auto view_bytes = [&](const JsonValue& accessor) {
        const JsonValue& view = views[static_cast<std::size_t>(*accessor.find("bufferView")->as_int64())];
        return std::string_view(output.bytes)
            .substr(static_cast<std::size_t>(*view.find("byteOffset")->as_int64()),
                    static_cast<std::size_t>(*view.find("byteLength")->as_int64()));
    };
    const JsonValue& indices = accessors[static_cast<std::size_t>(*compact.primitive.find("indices")->as_int64())];
    std::vector<std::uint32_t> compact_indices;
    for (std::size_t i = 0; i < 6; ++i) compact_indices.push_back(read_le32(view_bytes(indices), 4 * i));
    EXPECT_EQ(compact_indices, (std::vector<std::uint32_t>{0, 1, 0, 2, 1, 3}));
    // max is the largest compacted index, 3.
    EXPECT_EQ(*indices.find("max"), JsonValue::array({JsonValue(3)}));

    const JsonValue& attributes = *compact.primitive.find("attributes");
    const JsonValue& position = accessors[static_cast<std::size_t>(*attributes.find("POSITION")->as_int64())];
    // Bounds come from the kept vertices only: vertex 1 gives the minimum 3, 4, 5 and vertex 7 the
    // maximum 21, 22, 23.
    EXPECT_EQ(*position.find("min"), JsonValue::array({JsonValue(3.0), JsonValue(4.0), JsonValue(5.0)}));
    EXPECT_EQ(*position.find("max"), JsonValue::array({JsonValue(21.0), JsonValue(22.0), JsonValue(23.0)}));

    // The byte texture coordinates: each element in its own zero-filled 4-byte slot, the view strided.
    const JsonValue& texcoord = accessors[static_cast<std::size_t>(*attributes.find("TEXCOORD_0")->as_int64())];
    EXPECT_EQ(*texcoord.find("normalized"), JsonValue(true));
    const JsonValue& texcoord_view = views[static_cast<std::size_t>(*texcoord.find("bufferView")->as_int64())];
    ASSERT_TRUE(texcoord_view.contains("byteStride"));
    EXPECT_EQ(*texcoord_view.find("byteStride"), JsonValue(4));
    // Sixteen bytes: four slots in the order 5, 2, 7, 1, each holding that vertex's two source
    // bytes followed by two zeros.
    EXPECT_EQ(view_bytes(texcoord), std::string("\xff\0\0\0\0\xff\0\0\xff\xff\0\0\xff\0\0\0", 16));
    // Float normals are copied as they stand, tightly packed.
    const JsonValue& normal = accessors[static_cast<std::size_t>(*attributes.find("NORMAL")->as_int64())];
    EXPECT_FALSE(views[static_cast<std::size_t>(*normal.find("bufferView")->as_int64())].contains("byteStride"));
    // Four vertices of three 4-byte floats.
    EXPECT_EQ(view_bytes(normal).size(), 4u * 12);
    // The compacted primitive is tagged with the level that was passed in, 2.
    EXPECT_EQ(*compact.primitive.find("extras")->find("org.zephyra.lod_level"), JsonValue(2));
}

TEST(LodBuilder, ModelsWithByteTextureCoordinatesGetLevels) {
    const std::string source = byte_texcoord_glb().build();
    const LodBuild build = build_lods(source, test::fake_lod_helper());
    // The realigned texture coordinates let all three levels build and pass the validator.
    EXPECT_EQ(build.report.find("levels")->as_array().size(), 3u);
    EXPECT_TRUE(probe::report_errors(probe::inspect_glb_bytes(build.glb, true)).empty());
}

TEST(LodBuilder, UniqueNamesTakeTheFirstFreeSuffix) {
    std::set<std::string> used = {"Body", "Body__orvo_lod1", "Body__orvo_lod1_2"};
    // A free name comes back unchanged.
    EXPECT_EQ(_unique_name(used, "Body__orvo_lod2"), "Body__orvo_lod2");
    // Suffix _2 is taken, so _3 is chosen. It is then added to used, so the next request for the
    // same name gets _4.
    EXPECT_EQ(_unique_name(used, "Body__orvo_lod1"), "Body__orvo_lod1_3");
    EXPECT_EQ(_unique_name(used, "Body__orvo_lod1"), "Body__orvo_lod1_4");
}

}  // namespace
}  // namespace orvo::lod
