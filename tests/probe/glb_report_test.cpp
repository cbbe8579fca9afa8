/*
 * Tests inspect_glb_bytes and inspect_glb, which turn a GLB into a JSON report of counts, bounds,
 * animations, hash, sizes, errors and warnings. With the character flag they also judge whether
 * the model is character-ready. Models come from three sources: the builder returned by
 * character_glb (edited per test), inspect_json, which wraps hand-written JSON in a container with
 * no BIN chunk, and corpus files. lines_of reads the "errors" or "warnings" array as strings.
 * Tests fix the order and wording of lines, the cap on their number and the runtime ceilings. They
 * also require that every damaged input ends in either a report or a ProbeError.
 */
#include "probe/glb/glb_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "probe/errors.hpp"
#include "support/glb_builder.hpp"
#include "support/inspection.hpp"
#include "support/paths.hpp"

namespace orvo::probe {
namespace {

using test::character_glb;
using test::GlbBuilder;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::inspection_errors;
using ::testing::IsEmpty;

// Dereferences find directly, so the key must exist and hold an array whose items are all strings.
std::vector<std::string> lines_of(const JsonValue& report, std::string_view key) {
    std::vector<std::string> lines;
    for (const auto& line : report.find(key)->as_array()) lines.push_back(line.as_string());
    return lines;
}

// A GLB with the given JSON and no binary chunk.
JsonValue inspect_json(const std::string& json, bool character = false) {
    // The flag defaults to false, and without it character_ready is never true.
    return inspect_glb_bytes(test::glb_container(json, std::nullopt), character);
}

// Joins count copies with commas and no brackets: repeated("{}", 3) gives "{},{},{}".
std::string repeated(const std::string& item, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + item;
    return out;
}

TEST(InspectGlb, CharacterModelReport) {
    const std::string bytes = character_glb().build();
    const JsonValue report = inspect_glb_bytes(bytes, true);
    EXPECT_THAT(lines_of(report, "errors"), IsEmpty());
    EXPECT_THAT(lines_of(report, "warnings"), IsEmpty());
    const JsonValue expected = testing::parse(R"({
        "format": "glb-2.0", "self_contained": true, "generator": "orvo test",
        "extensions_used": [], "extensions_required": [], "scene_count": 1, "mesh_count": 1,
        "primitive_count": 1, "vertex_count": 8, "triangle_count": 12, "material_count": 1,
        "texture_count": 1, "skin_count": 1, "max_joints": 16,
        "animations": [{"channels": 1, "duration_seconds": 1.0, "index": 0, "name": "idle"},
                       {"channels": 1, "duration_seconds": 0.5, "index": 1, "name": "steer"}],
        "character_ready": true})");
    // Only the listed keys are compared here. The hash, sizes and bounds are checked below, and
    // the total of 25 keys catches an added or dropped field.
    for (const auto& [key, value] : expected.as_object()) EXPECT_EQ(*report.find(key), value) << key;
    EXPECT_EQ(report.find("sha256")->as_string(), _sha256(bytes));
    EXPECT_EQ(*report.find("bytes")->as_int64(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(*report.find("binary_bytes")->as_int64(), static_cast<std::int64_t>(character_glb().binary.size()));
    const auto& bbox_max = report.find("bbox_max")->as_array();
    // 1.8f widened to double, so the bound carries the float's value, not the decimal 1.8.
    EXPECT_EQ(bbox_max[1], JsonValue(static_cast<double>(1.8f)));
    EXPECT_EQ(*report.find("mesh_local_bbox_min"), character_glb().at("/accessors/0/min"));
    EXPECT_EQ(report.as_object().size(), 25u);

    // The same model inspected without the character flag is never character-ready.
    EXPECT_FALSE(inspect_glb_bytes(bytes).find("character_ready")->as_bool());
}

TEST(InspectGlb, ReadsFilesThroughTheBoundedReader) {
    test::TempDir dir;
    const std::string bytes = character_glb().build();
    test::write_file(dir / "model.glb", bytes);
    // Reading from a path must give exactly the report of the same bytes.
    EXPECT_EQ(inspect_glb(dir / "model.glb", true), inspect_glb_bytes(bytes, true));
}

TEST(InspectGlb, ErrorsComeInInspectionOrder) {
    const std::string materials = repeated("{}", 257);
    // One document trips many checks at once, and the expected list fixes their order. "default
    // scene index is invalid" is listed twice, so repeated lines are kept rather than merged. The
    // 257 materials exceed the ceiling of 256, and the two character lines come last because the
    // flag is set.
    const JsonValue report = inspect_json(
        R"({"asset":{"version":"1.0"},"buffers":[{"uri":"x.bin","byteLength":4}],
            "extensionsRequired":["KHR_draco_mesh_compression"],"extensionsUsed":["KHR_draco_mesh_compression"],
            "meshes":[{"primitives":[{"attributes":{},"mode":1}]}],"materials":[)" +
            materials + "]}",
        true);
    EXPECT_THAT(
        lines_of(report, "errors"),
        ElementsAre("asset.version must be exactly '2.0'", "buffers[0] is external; source GLB must be self-contained",
                    "source GLB declares a buffer but has no BIN chunk",
                    "meshes[0].primitives[0].indices is not a valid accessor index", "default scene index is invalid",
                    "unsupported required extensions: KHR_draco_mesh_compression",
                    "meshes[0].primitives[0] must use TRIANGLES mode", "meshes[0].primitives[0] must be indexed",
                    "meshes[0].primitives[0] is missing POSITION", "meshes[0].primitives[0] is missing NORMAL",
                    "meshes[0].primitives[0] is missing TEXCOORD_0", "default scene index is invalid",
                    "material count exceeds the runtime ceiling 256",
                    "character package requires a skin and skinned primitives",
                    "character package requires finite scene-world bounds"));
    EXPECT_FALSE(report.find("self_contained")->as_bool());
    // With no POSITION accessor, the world and mesh-local bounds are null rather than zeros.
    EXPECT_TRUE(report.find("bbox_min")->is_null());
    EXPECT_TRUE(report.find("mesh_local_bbox_max")->is_null());
    EXPECT_THAT(
        lines_of(report, "warnings"),
        ElementsAre("character has no source animation; use the explicit bind-pose fallback and review humanoid "
                    "reference motion before enabling"));
}

TEST(InspectGlb, ErrorListIsCappedAndSelfContainedReadsOnlyTheKeptLines) {
    const JsonValue external =
        inspect_json(R"({"asset":{"version":"2.0"},"images":[)" + repeated(R"({"uri":"a.png"})", 300) + "]}");
    const auto errors = lines_of(external, "errors");
    // The cap keeps 256 lines plus one summary line. 300 image lines plus 3 others make 303, and
    // 303 − 256 = 47 suppressed.
    ASSERT_EQ(errors.size(), 257u);
    EXPECT_EQ(errors[0], "images[0] is external; source GLB must be self-contained");
    EXPECT_EQ(errors.back(), "47 additional GLB diagnostics were suppressed");  // 300 images, 3 other lines
    EXPECT_FALSE(external.find("self_contained")->as_bool());
    // The 300 non-object materials also hit the cap, but no kept line concerns an external
    // resource, so self_contained stays true.
    const JsonValue internal =
        inspect_json(R"({"asset":{"version":"2.0"},"scenes":[{}],"materials":[)" + repeated("1", 300) + "]}");
    EXPECT_EQ(lines_of(internal, "errors").size(), 257u);
    EXPECT_TRUE(internal.find("self_contained")->as_bool());
}

TEST(InspectGlb, ExtensionRules) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"("extensionsRequired":"MSFT_lod")", {"extensionsRequired must be an array of strings"}},
        {R"("extensionsRequired":["MSFT_lod","MSFT_lod"],"extensionsUsed":["MSFT_lod"])",
         {"extensionsRequired contains duplicates"}},
        {R"("extensionsUsed":[1])", {"extensionsUsed must be an array of strings"}},
        {R"("extensionsUsed":["a","a"])", {"extensionsUsed contains duplicates"}},
        {R"("extensionsRequired":["MSFT_lod"])", {"extensionsRequired must be a subset of extensionsUsed"}},
        {R"("extensionsRequired":["Z_ext","KHR_texture_basisu","A_ext"],"extensionsUsed":["A_ext","Z_ext","KHR_texture_basisu"])",
         {"unsupported required extensions: A_ext, Z_ext"}},
        {R"("extensionsUsed":["KHR_draco_mesh_compression"])", {}},
    };
    for (const auto& [members, expected] : cases) {
        // The base document declares "buffers":[], which always adds one leading line that is
        // erased before comparing. The unsupported list is sorted, leaves out KHR_texture_basisu,
        // and a used-only extension raises nothing.
        const JsonValue report =
            inspect_json(R"({"asset":{"version":"2.0"},"scenes":[{}],"buffers":[],)" + members + "}");
        auto errors = lines_of(report, "errors");
        errors.erase(errors.begin());  // the buffer line
        EXPECT_EQ(errors, expected) << members;
    }
    const JsonValue invalid =
        inspect_json(R"({"asset":{"version":"2.0"},"extensionsUsed":[1],"extensionsRequired":{}})");
    EXPECT_EQ(*invalid.find("extensions_used"), JsonValue::array());
    EXPECT_EQ(*invalid.find("extensions_required"), JsonValue::array());
}

TEST(InspectGlb, MeshStatisticsRules) {
    // accessors[0] has count 7, which is not divisible by three when used as indices. "mode" 4.0
    // is accepted as triangles, since no mode line appears for any case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(5)", "meshes[0] must be an object"},
        {R"({"primitives":[{"attributes":[]}]})", "meshes[0].primitives[0].attributes must be an object"},
        {R"({"primitives":[{"attributes":{"JOINTS_0":0}}]})",
         "meshes[0].primitives[0] must provide JOINTS_0 and WEIGHTS_0 together"},
        {R"({"primitives":[{"attributes":{"JOINTS_0":0,"WEIGHTS_0":0,"JOINTS_1":0}}]})",
         "meshes[0].primitives[0] exceeds the v1 four-influence skinning contract"},
        {R"({"primitives":[{"indices":0,"attributes":{}}]})",
         "meshes[0].primitives[0] index count is not divisible by three"},
        {R"({"primitives":[{"indices":0,"attributes":{},"mode":4.0}]})",
         "meshes[0].primitives[0] index count is not divisible by three"},
    };
    for (const auto& [mesh, message] : cases) {
        const JsonValue report =
            inspect_json(R"({"asset":{"version":"2.0"},"accessors":[{"count":7}],"meshes":[)" + mesh + "]}");
        EXPECT_THAT(lines_of(report, "errors"), Contains(message)) << mesh;
        EXPECT_THAT(lines_of(report, "errors"),
                    ::testing::Not(Contains("meshes[0].primitives[0] must use TRIANGLES mode")));
    }
}

TEST(InspectGlb, CountsAndCeilingsNeverWrap) {
    const std::string huge = std::string(128, '9');
    const std::string head = R"({"asset":{"version":"2.0"},)";
    // 128 nines overflow int64. The vertex count is therefore kept as an arbitrary decimal integer
    // and quoted exactly in the ceiling message. The triangle count is 6000003 / 3 = 2000001, and
    // the −3 accessor adds nothing, since the total stays 2000001.
    const JsonValue counts =
        inspect_json(head + R"("accessors":[{"count":)" + huge + R"(},{"count":6000003},{"count":-3}],
        "meshes":[{"primitives":[{"indices":1,"attributes":{"POSITION":0}},{"indices":2,"attributes":{"POSITION":2}}]}]})");
    EXPECT_THAT(lines_of(counts, "errors"), Contains("vertex count " + huge + " exceeds the runtime ceiling 1000000"));
    EXPECT_THAT(lines_of(counts, "errors"), Contains("triangle count 2000001 exceeds the runtime ceiling 2000000"));
    EXPECT_EQ(*counts.find("vertex_count"), JsonValue::integer_from_decimal(huge));
    EXPECT_EQ(*counts.find("triangle_count"), JsonValue(2000001));
    EXPECT_EQ(*counts.find("primitive_count"), JsonValue(2));

    // Invalid entries each add a line of their own, so the ceilings show with valid copies only.
    auto copies = [](const std::string& member, int total, bool rename) {
        // Clones the first entry until the list holds total entries. rename gives each animation
        // copy its own name, so only the ceiling line remains.
        GlbBuilder glb = character_glb();
        JsonValue& list = glb.at("/" + member);
        const JsonValue first = list.as_array()[0];
        while (list.as_array().size() < static_cast<std::size_t>(total)) {
            JsonValue copy = first;
            if (rename) copy.set("name", JsonValue("copy" + std::to_string(list.as_array().size())));
            list.push_back(std::move(copy));
        }
        return inspection_errors(glb);
    };
    // 257 animations and 1025 textures exceed their ceilings, and exactly 1024 textures passes.
    // The material message omits the count.
    EXPECT_THAT(copies("animations", 257, true), ElementsAre("animation count 257 exceeds the runtime ceiling 256"));
    EXPECT_THAT(copies("textures", 1025, false), ElementsAre("texture count 1025 exceeds the runtime ceiling 1024"));
    EXPECT_THAT(copies("materials", 257, false), ElementsAre("material count exceeds the runtime ceiling 256"));
    EXPECT_THAT(copies("textures", 1024, false), IsEmpty());
    EXPECT_THAT(lines_of(inspect_json(head + R"("skins":[{"joints":[)" + repeated("0", 257) + "]}]}"), "errors"),
                Contains("joint count 257 exceeds the renderer ceiling 256"));
}

// A scene whose mesh declares the given POSITION bounds on the Y axis.
JsonValue scene_with_height(const std::string& low, const std::string& high, bool character = false) {
    // Bounds are spliced in as JSON text, so integer and real spellings both reach the report
    // unchanged.
    return inspect_json(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
        "accessors":[{"count":3,"min":[0,)" +
                            low + R"(,0],"max":[1,)" + high + R"(,1]}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})",
                        character);
}

TEST(InspectGlb, SceneHeightWarningUsesSixSignificantDigits) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"0", "0.2", "0.2"}, {"-1", "4", "5"}, {"0", "12.345678", "12.3457"}, {"0", "1234567", "1.23457e+06"},
        {"0", "0.1", "0.1"},
    };
    // The extent is high minus low, shown with six significant digits: 12.345678 becomes 12.3457
    // and 1234567 becomes 1.23457e+06. Extents 0.2, 5 and 0.1 warn, while 0.25 and 4.0 in the next
    // loop do not.
    for (const auto& [low, high, shown] : cases) {
        EXPECT_THAT(lines_of(scene_with_height(low, high), "warnings"),
                    ElementsAre("scene-world Y extent is " + shown +
                                " meters; verify root transforms, scale, and seat placement"))
            << high;
    }
    for (const std::string high : {"1.8", "0.25", "4.0"}) {
        EXPECT_THAT(lines_of(scene_with_height("0", high), "warnings"), IsEmpty()) << high;
    }
    // Mesh-local bounds keep integers as declared; world bounds are reals.
    const JsonValue report = scene_with_height("0", "2");
    EXPECT_EQ(*report.find("mesh_local_bbox_max"), testing::parse("[1,2,1]"));
    EXPECT_EQ(*report.find("bbox_max"), testing::parse("[1.0,2.0,1.0]"));
}

TEST(InspectGlb, CharacterRequirements) {
    // Equal low and high give zero height, so the final two lines are the skin line and the height
    // line.
    const auto flat = lines_of(scene_with_height("0.5", "0.5", true), "errors");
    ASSERT_GE(flat.size(), 2u);
    EXPECT_EQ(flat[flat.size() - 2], "character package requires a skin and skinned primitives");
    EXPECT_EQ(flat.back(), "character scene-world height is too small to calibrate");

    GlbBuilder unskinned = character_glb();
    unskinned.document.erase("skins");
    unskinned.at("/nodes/0").erase("skin");
    EXPECT_THAT(inspection_errors(unskinned, true),
                Contains("character package requires a skin and skinned primitives"));

    // Warnings about motion never make a model unready.
    GlbBuilder still = character_glb();
    still.document.erase("animations");
    // A model with no animations still gets ready = true; only a warning is added.
    JsonValue report = inspect_glb_bytes(still.build(), true);
    EXPECT_TRUE(report.find("character_ready")->as_bool());
    EXPECT_THAT(lines_of(report, "warnings"),
                ElementsAre("character has no source animation; use the explicit bind-pose fallback and review "
                            "humanoid reference motion before enabling"));

    GlbBuilder instant = character_glb();
    // Every sampler input becomes a single keyframe, so both animations have zero duration. The
    // outputs are resized to one rotation (VEC4) and one translation (VEC3) value to match.
    for (const char* path : {"/animations/0/samplers/0", "/animations/1/samplers/0"}) {
        instant.at(path).set("input",
                             JsonValue(static_cast<std::int64_t>(instant.add_float_accessor({0.0f}, "SCALAR", true))));
    }
    instant.at("/animations/0/samplers/0")
        .set("output", JsonValue(static_cast<std::int64_t>(instant.add_float_accessor({0, 0, 0, 1}, "VEC4"))));
    instant.at("/animations/1/samplers/0")
        .set("output", JsonValue(static_cast<std::int64_t>(instant.add_float_accessor({0, 0, 0}, "VEC3"))));
    report = inspect_glb_bytes(instant.build(), true);
    EXPECT_TRUE(report.find("character_ready")->as_bool());
    EXPECT_THAT(lines_of(report, "warnings"),
                ElementsAre("character source animations have no positive duration; review the explicit "
                            "bind/reference-motion path"));
}

TEST(InspectGlb, ReportFieldsOfOddDocuments) {
    // asset is an array, so generator is null. A non-string name falls back to "animation_" plus
    // the index. A channels object counts as 0. The bare 7 is left out of the list, yet "walk"
    // keeps index 2. Its duration 2.5 comes from the max of input accessor 0.
    const JsonValue report = inspect_json(
        R"({"asset":[],"animations":[{"name":5,"channels":{}},7,{"samplers":[{"input":0}],"name":"walk","channels":[1,2]}],
        "accessors":[{"max":[2.5]}]})");
    EXPECT_TRUE(report.find("generator")->is_null());
    EXPECT_EQ(*report.find("animations"), testing::parse(R"([
        {"channels":0,"duration_seconds":0.0,"index":0,"name":"animation_0"},
        {"channels":2,"duration_seconds":2.5,"index":2,"name":"walk"}])"));
    EXPECT_THAT(lines_of(report, "errors"), Contains("asset.version must be exactly '2.0'"));
}

// Every GLB of the corpus, with the verdict the character inspection must give.
TEST(InspectGlb, RealModels) {
    struct Verdict {
        std::string file;
        bool ready;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    const std::string no_motion =
        "character has no source animation; use the explicit bind-pose fallback and review humanoid reference motion "
        "before enabling";
    // Builds the extent warning text for a given shown value.
    auto height = [](const std::string& extent) {
        return "scene-world Y extent is " + extent + " meters; verify root transforms, scale, and seat placement";
    };
    const std::string no_skin = "character package requires a skin and skinned primitives";
    const std::vector<Verdict> verdicts = {
        {"glb/babylon/emoji_heart.glb", true, {}, {height("0.0315173")}},
        {"glb/khronos/CesiumMan.glb",
         false,
         {"images[0].mimeType must be 'image/png' or 'image/ktx2' for modern-skeletal-v1"},
         {}},
        {"glb/khronos/AnimatedMorphCube.glb",
         false,
         {"meshes[0].primitives[0] uses morph targets; cache v1 requires a non-morphed export",
          "animations[0].channels[0].target.path is unsupported by modern-skeletal-v1",
          "meshes[0].primitives[0] is missing TEXCOORD_0", no_skin},
         {}},
        {"glb/khronos/BoxAnimated.glb",
         false,
         {"meshes[0].primitives[0] is missing TEXCOORD_0", "meshes[1].primitives[0] is missing TEXCOORD_0", no_skin},
         {}},
        {"glb/khronos/BoxTexturedNonPowerOfTwo.glb", false, {no_skin}, {no_motion}},
        {"glb/khronos/Fox.glb",
         false,
         {"meshes[0].primitives[0].indices is not a valid accessor index", "meshes[0].primitives[0] must be indexed",
          "meshes[0].primitives[0] is missing NORMAL"},
         {height("79.0289")}},
        {"glb/khronos/InterpolationTest.glb",
         false,
         {"images[0].mimeType must be 'image/png' or 'image/ktx2' for modern-skeletal-v1", no_skin},
         {height("10.1184")}},
        {"glb/khronos/RiggedFigure.glb", false, {"meshes[0].primitives[0] is missing TEXCOORD_0"}, {}},
        {"glb/khronos/RiggedSimple.glb", false, {"meshes[0].primitives[0] is missing TEXCOORD_0"}, {height("9.15015")}},
    };
    for (const auto& verdict : verdicts) {
        // Every corpus file is inspected with the character flag and must stay self-contained.
        // Readiness, errors and warnings must match exactly and in order.
        const JsonValue report = inspect_glb(test::corpus_dir() / verdict.file, true);
        EXPECT_EQ(report.find("character_ready")->as_bool(), verdict.ready) << verdict.file;
        EXPECT_THAT(lines_of(report, "errors"), ElementsAreArray(verdict.errors)) << verdict.file;
        EXPECT_THAT(lines_of(report, "warnings"), ElementsAreArray(verdict.warnings)) << verdict.file;
        EXPECT_TRUE(report.find("self_contained")->as_bool()) << verdict.file;
    }
    // Draco-compressed geometry: accessors without buffer views, and a required extension outside the profile.
    const JsonValue jet = inspect_glb(test::corpus_dir() / "glb-ktx2/jet-fighter.glb", true);
    const auto errors = lines_of(jet, "errors");
    EXPECT_EQ(errors.front(), "accessors[0].bufferView is required and must be valid for modern-skeletal-v1");
    EXPECT_THAT(errors, Contains("unsupported required extensions: KHR_draco_mesh_compression"));
    EXPECT_EQ(*jet.find("extensions_required"),
              testing::parse(R"(["KHR_draco_mesh_compression","KHR_texture_basisu"])"));
    // Its KTX2 textures pass the texture check, so no image line appears.
    for (const auto& line : errors) EXPECT_EQ(line.find("images["), std::string::npos) << line;
}

// Hostile input: every prefix of a valid model, and every single-byte change, gives an orderly result.
void expect_orderly(const std::string& bytes) {
    // Either a report with an errors array or a ProbeError passes. Any other exception or a crash
    // fails, and the ASSERT only ends this helper call.
    try {
        const JsonValue report = inspect_glb_bytes(bytes, true);
        ASSERT_TRUE(report.find("errors")->is_array());
    } catch (const ProbeError&) {
    }
}

TEST(InspectGlb, EveryTruncatedPrefixGivesAnOrderlyResult) {
    const std::string bytes = character_glb().build();
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        std::string prefix = bytes.substr(0, length);
        expect_orderly(prefix);
        // The same prefix with the container lengths made consistent, so the cut reaches the chunks.
        if (length >= 20) {
            const auto put = [&](std::size_t at, std::uint32_t value) {
                for (int k = 0; k < 4; ++k)
                    prefix[at + static_cast<std::size_t>(k)] = static_cast<char>(value >> (8 * k));
            };
            // The JSON length is the declared one, read from its two low bytes at 12 and 13,
            // capped at what follows byte 20 and rounded down to four. If room remains for another
            // header, the rest, rounded down, becomes that chunk's length. Example: with a cut at
            // 100 and a declared 40, the JSON length is 40 and end is 60. The next chunk gets (100
            // − 60 − 8) = 32, and the total becomes 100.
            const std::size_t json_length =
                std::min<std::size_t>(
                    static_cast<unsigned char>(bytes[12]) | (std::size_t{static_cast<unsigned char>(bytes[13])} << 8),
                    length - 20) /
                4 * 4;
            put(12, static_cast<std::uint32_t>(json_length));
            std::size_t end = 20 + json_length;
            if (length >= end + 8) {
                put(end, static_cast<std::uint32_t>((length - end - 8) / 4 * 4));
                end += 8 + (length - end - 8) / 4 * 4;
            }
            prefix.resize(end);
            put(8, static_cast<std::uint32_t>(end));
            expect_orderly(prefix);
        }
    }
}

TEST(InspectGlb, EveryFlippedByteGivesAnOrderlyResult) {
    const std::string bytes = character_glb().build();
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Flips the lowest bit, the highest bit and all bits of every byte in turn.
        for (int mask : {0x01, 0x80, 0xFF}) {
            std::string changed = bytes;
            changed[at] = static_cast<char>(changed[at] ^ mask);
            expect_orderly(changed);
        }
    }
}

}  // namespace
}  // namespace orvo::probe
