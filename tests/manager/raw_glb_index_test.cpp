#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/errors.hpp"
#include "manager/raw_intake.hpp"
#include "manager/support/raw_intake_fixture.hpp"
#include "probe/glb/glb_container.hpp"
#include "wizard/glb_names.hpp"
#include "wizard/name_choice.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::character_glb;
using test::directory_files;
using test::error_of;
using test::GlbBuilder;
using test::read_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class RawGlbIndex : public test::RawIntakeTest {
   public:
    fs::path write_model_for(const std::string& name, const GlbBuilder& model) { return write_model(name, model); }
    const fs::path& folder() const { return temp_.path(); }
};

std::vector<std::string> texts(const JsonValue& array) {
    std::vector<std::string> out;
    for (const auto& item : array.as_array()) out.push_back(item.as_string());
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the last line must end with a line feed";
    return lines;
}

TEST_F(RawGlbIndex, WritesTheInventoryAndTheLaunchersIndexBytes) {
    const fs::path model = write_model("box.glb", character_glb());
    const std::string sha256 = _sha256(read_file(model));
    const test::ToolRun run = write_index(model);
    ASSERT_EQ(run.status, 0) << run.out;
    const JsonValue& inventory = run.result;
    EXPECT_EQ(inventory.find("schema")->as_string(), "orvo-character-glb-intake-v3");
    EXPECT_EQ(inventory.find("index_file")->as_string(), ".launcher-character-glb-intake.tsv");
    EXPECT_EQ(inventory.find("model")->as_string(), fs::canonical(model).string());
    EXPECT_EQ(inventory.find("model_sha256")->as_string(), sha256);
    EXPECT_EQ(inventory.find("validation")->find("source_sha256")->as_string(), sha256);
    EXPECT_EQ(texts(*inventory.find("clips")), (std::vector<std::string>{"idle", "steer"}));
    EXPECT_EQ(inventory.find("source_animation_count")->as_int64(), 2);
    EXPECT_EQ(inventory.find("nodes")->as_array().size(), 18u);
    EXPECT_EQ(inventory.find("fallback")->as_string(), "idle");
    EXPECT_EQ(inventory.find("seat")->as_string(), "seat");
    EXPECT_EQ(inventory.find("head")->as_string(), "head");

    // Written out by hand: the 1.8 m box's float32 bounds in nine significant digits, a whole zero without a
    // point, and every name as the hex of its UTF-8 bytes.
    const std::vector<std::string> lines = lines_of(read_file(index_path()));
    ASSERT_EQ(lines.size(), 2u + 2u + 18u);
    EXPECT_EQ(lines[0], "orvo-character-glb-intake-v3\t" + sha256 +
                            "\t8\t12\t1\t1\t1\t16\t1.79999995\t2\t18"
                            "\t-0.300000012\t0\t-0.150000006\t0.300000012\t1.79999995\t0.150000006"
                            "\t-0.300000012\t0\t-0.150000006\t0.300000012\t1.79999995\t0.150000006\t1");
    EXPECT_EQ(lines[1], "defaults\t69646c65\t73656174\t68656164");  // idle, seat, head
    EXPECT_EQ(lines[2], "clip\t69646c65");                          // idle
    EXPECT_EQ(lines[3], "clip\t7374656572");                        // steer
    EXPECT_EQ(lines[4], "node\t626f6479");                          // body
    EXPECT_EQ(lines[5], "node\t68697073");                          // hips
    EXPECT_EQ(lines[11], "node\t68616e642e6c656674");               // hand.left
    EXPECT_EQ(lines[21], "node\t73656174");                         // seat
}

TEST_F(RawGlbIndex, AModelWithoutClipsOrSocketNamesOffersTheBindPoseAndDashes) {
    GlbBuilder model = character_glb();
    model.document.erase("animations");
    model.at("/nodes/1/name") = JsonValue("pivot");    // was hips
    model.at("/nodes/4/name") = JsonValue("skull");    // was head
    model.at("/nodes/17/name") = JsonValue("saddle");  // was seat
    model.at("/nodes/2/name") = JsonValue("");         // an empty name is no choice
    const test::ToolRun run = write_index(write_model("bare.GLB", model));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(texts(*run.result.find("clips")), std::vector<std::string>{"$bind"});
    EXPECT_EQ(run.result.find("source_animation_count")->as_int64(), 0);
    EXPECT_TRUE(run.result.find("seat")->is_null());
    EXPECT_TRUE(run.result.find("head")->is_null());
    const std::vector<std::string> lines = lines_of(read_file(index_path()));
    ASSERT_EQ(lines.size(), 2u + 1u + 17u);
    std::vector<std::string> header;
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = lines[0].find('\t', start);
        header.push_back(lines[0].substr(start, end == std::string::npos ? end : end - start));
    }
    ASSERT_EQ(header.size(), 24u);
    EXPECT_EQ(header[9], "1");                          // one clip choice: the bind pose
    EXPECT_EQ(header[10], "17");                        // node names
    EXPECT_EQ(lines[1], "defaults\t2462696e64\t-\t-");  // $bind
    EXPECT_EQ(lines[2], "clip\t2462696e64");
    EXPECT_EQ(lines[3], "node\t626f6479");    // body; the next node's empty name is left out
    EXPECT_EQ(lines[4], "node\t7069766f74");  // pivot
}

TEST_F(RawGlbIndex, CountsLodLevelsFromTheLongestMsftLodList) {
    GlbBuilder model = character_glb();
    const std::string before = read_file(write_model("plain.glb", model));
    model.document.set("extensionsUsed", JsonValue::array({JsonValue("MSFT_lod")}));
    model.at("/nodes/0").set("extensions", json_loads_strict(R"({"MSFT_lod":{"ids":[18,19]}})"));
    auto& nodes = model.at("/nodes").as_array();
    nodes.push_back(json_loads_strict(R"({"name":"body_lod1","mesh":0,"skin":0})"));
    nodes.push_back(json_loads_strict(R"({"name":"body_lod2","mesh":0,"skin":0})"));
    const test::ToolRun run = write_index(write_model("lod.glb", model));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.result.find("lod_levels")->as_int64(), 3);
    EXPECT_THAT(lines_of(read_file(index_path()))[0], ::testing::EndsWith("\t3"));
}

// What a person reading the names would pick, for every GLB of the real corpus and the sample character.
struct CorpusRow {
    const char* file;     // below the corpus folder, or "sample" for the sample character's model
    const char* refusal;  // the start of the refusal, or nullptr when the index is written
    const char* fallback;
    const char* seat;  // nullptr: none inferred
    const char* head;
    std::size_t clips;
    std::size_t nodes;
    const char* height = nullptr;  // scene-world height in metres as the index writes it
};

const CorpusRow CORPUS[] = {
    // Three clips, none named like an idle, default, fallback or rest pose: the first clip. No node key equals a
    // seat alias, and "RootNode.0" is the first whose key contains "root"; nothing names a head or neck.
    {"glb/babylon/emoji_heart.glb", nullptr, "pulsating", "RootNode.0", nullptr, 3, 23, "0.0315173186"},
    // The sample character names its one clip and its two socket nodes exactly.
    {"sample", nullptr, "Walk", "Seat", "Head", 1, 24, "1.50654995"},
    // The skinned Khronos models are not character-ready as they stand; their names still say what an author
    // would pick. CesiumMan: its one clip has no name; "Armature" is a seat alias exactly; the first neck joint
    // is the head.
    {"glb/khronos/CesiumMan.glb",
     "GLB is not character-ready: images[0].mimeType must be 'image/png' or 'image/ktx2' for modern-skeletal-v1",
     "animation_0", "Armature", "Skeleton_neck_joint_1", 1, 22},
    // Fox: no idle among Survey, Walk and Run, so the first; the node "root" is exact; "b_Head_05" contains the
    // head alias, which outranks the neck alias of the earlier "b_Neck_04".
    {"glb/khronos/Fox.glb", "GLB is not character-ready: meshes[0].primitives[0].indices is not a valid accessor index",
     "Survey", "root", "b_Head_05", 3, 26},
    // RiggedFigure: "Armature" is the last node but the only exact seat alias; "neck_joint_1" is the first neck.
    {"glb/khronos/RiggedFigure.glb", "GLB is not character-ready: meshes[0].primitives[0] is missing TEXCOORD_0",
     "animation_0", "Armature", "neck_joint_1", 1, 22},
    // RiggedSimple: two bones and an armature, nothing for a head.
    {"glb/khronos/RiggedSimple.glb", "GLB is not character-ready: meshes[0].primitives[0] is missing TEXCOORD_0",
     "animation_0", "Armature", nullptr, 1, 5},
    // Models without a skin are refused whatever their names.
    {"glb/khronos/AnimatedMorphCube.glb", "GLB is not character-ready: ", nullptr, nullptr, nullptr, 0, 0},
    {"glb/khronos/BoxAnimated.glb", "GLB is not character-ready: ", nullptr, nullptr, nullptr, 0, 0},
    {"glb/khronos/BoxTexturedNonPowerOfTwo.glb",
     "GLB is not character-ready: character package requires a skin and skinned primitives", nullptr, nullptr, nullptr,
     0, 0},
    {"glb/khronos/InterpolationTest.glb", "GLB is not character-ready: ", nullptr, nullptr, nullptr, 0, 0},
};

JsonValue optional_text(const char* text) {
    return text != nullptr ? JsonValue(text) : JsonValue();
}

TEST_F(RawGlbIndex, RealModelsGiveTheChoicesAPersonWouldPick) {
    for (const auto& row : CORPUS) {
        SCOPED_TRACE(row.file);
        const fs::path model = std::string(row.file) == "sample" ? test::sample_character_dir() / "model.glb"
                                                                 : test::corpus_dir() / row.file;
        const test::ToolRun run = write_index(model);
        if (row.refusal != nullptr) {
            EXPECT_EQ(run.status, 2);
            EXPECT_THAT(error_of(run), StartsWith(row.refusal));
            if (row.fallback == nullptr) {
                EXPECT_THAT(error_of(run), HasSubstr("character package requires a skin and skinned primitives"));
                continue;
            }
            // The same inference on the refused model's own names.
            const std::string bytes = read_file(model);
            const JsonValue document = probe::parse_glb(bytes).document;
            const std::vector<std::string> clips = wizard::clip_names(document);
            const std::vector<std::string> nodes = wizard::node_names(document, true);
            EXPECT_EQ(clips.size(), row.clips);
            EXPECT_EQ(nodes.size(), row.nodes);
            EXPECT_EQ(wizard::infer_fallback(clips), row.fallback);
            std::map<std::string, std::string> sockets;
            for (const auto& [socket, node] : wizard::infer_sockets(nodes)) sockets[socket] = node;
            EXPECT_EQ(sockets.count("seat") ? JsonValue(sockets["seat"]) : JsonValue(), optional_text(row.seat));
            EXPECT_EQ(sockets.count("head") ? JsonValue(sockets["head"]) : JsonValue(), optional_text(row.head));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.out;
        const JsonValue& inventory = run.result;
        EXPECT_EQ(inventory.find("clips")->as_array().size(), row.clips);
        EXPECT_EQ(inventory.find("nodes")->as_array().size(), row.nodes);
        EXPECT_EQ(*inventory.find("fallback"), optional_text(row.fallback));
        EXPECT_EQ(*inventory.find("seat"), optional_text(row.seat));
        EXPECT_EQ(*inventory.find("head"), optional_text(row.head));
        EXPECT_EQ(inventory.find("skins")->as_int64(), 1);
        EXPECT_EQ(inventory.find("joints")->as_int64(), 19);
        EXPECT_EQ(general_real(inventory.find("source_height_m")->as_double(), 9), row.height);
    }
}

struct RefusalRow {
    const char* why;
    std::function<fs::path(RawGlbIndex&)> model;  // writes the model and gives its path
    std::string message;                          // the whole message, or its start when `prefix`
    bool prefix = false;
    std::string index = ".launcher-character-glb-intake.tsv";  // the index path inside the directory
};

// A character fixture with one change, written as `name`.
std::function<fs::path(RawGlbIndex&)> changed(const std::string& name, std::function<void(GlbBuilder&)> change) {
    return [name, change](RawGlbIndex& test) {
        GlbBuilder model = character_glb();
        change(model);
        return test.write_model_for(name, model);
    };
}

TEST_F(RawGlbIndex, RefusalsKeepTheEarlierIndexAndLeaveNoStagingFile) {
    const std::string long_name(257, 'a');
    const RefusalRow rows[] = {
        {"a model that is not named .glb", changed("box.gltf", [](GlbBuilder&) {}),
         "raw character intake requires a .glb file"},
        {"a model that does not exist", [](RawGlbIndex& t) { return t.folder() / "absent.glb"; },
         "cannot read GLB model: ", true},
        {"a directory",
         [](RawGlbIndex& t) { return fs::create_directory(t.folder() / "dir.glb"), t.folder() / "dir.glb"; },
         "GLB model must resolve to a regular file"},
        {"a model the validator refuses",
         [](RawGlbIndex&) { return test::corpus_dir() / "gltf-invalid/buffer/wrong_bytelength.glb"; },
         "raw character model is not valid glTF 2.0: BUFFER_BYTE_LENGTH_MISMATCH", true},
        {"a model flattened to nothing by its node scale",
         changed("flat.glb", [](GlbBuilder& m) { m.at("/nodes/0").set("scale", json_loads_strict("[1.0,1e-7,1.0]")); }),
         "GLB is not character-ready: character scene-world height is too small to calibrate"},
        {"a blank node name", changed("blank.glb", [](GlbBuilder& m) { m.at("/nodes/2/name") = JsonValue("   "); }),
         "node name '   ' exceeds the bounded printable authoring profile"},
        {"a control character in a node name",
         changed("bell.glb", [](GlbBuilder& m) { m.at("/nodes/2/name") = JsonValue("spine\a"); }),
         "node name 'spine\\x07' exceeds the bounded printable authoring profile"},
        {"an animation name of 257 bytes",
         changed("long.glb", [&](GlbBuilder& m) { m.at("/animations/1/name") = JsonValue(long_name); }),
         "animation name '" + long_name + "' exceeds the bounded printable authoring profile"},
        // The model's own rules refuse repeated node names before the intake's (which the table below shows).
        {"a repeated node name",
         changed("twice.glb", [](GlbBuilder& m) { m.at("/nodes/3/name") = JsonValue("spine"); }),
         "GLB is not character-ready: nodes[3].name duplicates another node; node names must be unique"},
        {"4,097 named nodes",
         changed("crowd.glb",
                 [](GlbBuilder& m) {
                     // Camera nodes in the scene: the validator would list thousands of unused or empty nodes
                     // and cut its report short, which the trust boundary refuses.
                     m.document.set("cameras", json_loads_strict(R"([{"type":"perspective",
                         "perspective":{"yfov":0.8,"znear":0.1}}])"));
                     auto& nodes = m.at("/nodes").as_array();
                     for (std::size_t i = nodes.size(); i < RAW_INTAKE_MAX_NODES + 1; ++i) {
                         m.at("/scenes/0/nodes").push_back(JsonValue::unsigned_integer(i));
                         nodes.push_back(
                             JsonValue::object({{"name", JsonValue("extra_" + std::to_string(i))}, {"camera", 0}}));
                     }
                 }),
         "GLB exposes 4097 named nodes; raw intake supports at most 4096 reviewable choices"},
        // The index path is checked before the model is read: the model here does not exist.
        {"an index with another name", [](RawGlbIndex& t) { return t.folder() / "absent.glb"; },
         "raw GLB index must use the launcher's exact file inside the character directory", false, "index.tsv"},
        {"an index in a subdirectory", [](RawGlbIndex& t) { return t.folder() / "absent.glb"; },
         "raw GLB index must use the launcher's exact file inside the character directory", false,
         "sub/.launcher-character-glb-intake.tsv"},
    };
    ASSERT_EQ(write_index(write_model("good.glb", character_glb())).status, 0);
    fs::create_directory(directory_ / "sub");
    const auto before = directory_files(directory_);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const fs::path model = row.model(*this);
        const test::ToolRun run = test::run_tool({"--directory", directory_.string(), "write-raw-glb-index",
                                                  model.string(), (directory_ / row.index).string()});
        expect_refused(run, row.message, row.prefix, before);
    }
}

struct NamesRow {
    const char* why;
    const char* document;
    std::string message;  // empty: accepted
};

std::string many(const std::string& item, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + item;
    return out;
}

TEST(RawChoiceNames, CountsComeFirstThenPrintabilityThenUniqueness) {
    // 257 animations of which the first has a control character: the count is refused, not the name.
    const std::string too_many_clips =
        R"({"animations":[{"name":"a\u0001"},)" + many("{}", RAW_INTAKE_MAX_CLIPS) + "]}";
    const std::string too_many_nodes =
        R"({"nodes":[{"name":"\u0001"},)" + many(R"({"name":"n"})", RAW_INTAKE_MAX_NODES) + "]}";
    const std::string bytes_256 = std::string(254, 'x') + "\xc3\xa9";  // 256 UTF-8 bytes, 255 characters
    const NamesRow rows[] = {
        {"257 animations", too_many_clips.c_str(),
         "GLB exposes 257 animations; raw intake supports at most 256 reviewable choices"},
        {"4,097 named nodes", too_many_nodes.c_str(),
         "GLB exposes 4097 named nodes; raw intake supports at most 4096 reviewable choices"},
        {"a name that is not a string", R"({"animations":[{},{"name":7}]})",
         "animation 1 name must be a string when present"},
        {"a node name that is not a string, counted among all entries", R"({"nodes":[1,{"name":"a"},{"name":null}]})",
         "node 2 name must be a string when present"},
        {"clips are judged before nodes", R"({"animations":[{"name":"\u200b"}],"nodes":[{"name":" "}]})",
         "animation name '\\u200b' exceeds the bounded printable authoring profile"},
        {"a line break", R"({"nodes":[{"name":"a\nb"}]})",
         "node name 'a\\nb' exceeds the bounded printable authoring profile"},
        {"repeats in both lists, each named once and sorted",
         R"({"animations":[{"name":"Walk"},{"name":"Run"},{"name":"Walk"},{"name":"Run"},{"name":"Walk"}],
             "nodes":[{"name":"b"},{"name":"a"},{"name":"b"},{"name":"a"}]})",
         "GLB names used for author mappings must be unique (animation names: Run, Walk; node names: a, b); rename "
         "duplicates in the source model"},
        {"an unnamed animation is named by its index among all entries, which can repeat a name",
         R"({"animations":[5,{"name":"animation_2"},{"name":""}]})",
         "GLB names used for author mappings must be unique (animation names: animation_2); rename duplicates in "
         "the source model"},
        {"empty node names are no choices", R"({"nodes":[{"name":""},{"name":""}]})", ""},
    };
    for (const auto& row : rows) {
        std::string message;
        try {
            _raw_choice_names(json_loads_strict(row.document));
        } catch (const ManagerError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, row.message) << row.why;
    }
    const std::string edge = R"({"animations":[{"name":")" + bytes_256 + R"("}]})";
    EXPECT_EQ(_raw_choice_names(json_loads_strict(edge)).clips, std::vector<std::string>{bytes_256});
    const std::string over = R"({"animations":[{"name":"x)" + bytes_256 + R"("}]})";
    EXPECT_THROW(_raw_choice_names(json_loads_strict(over)), ManagerError);
}

// The inspection alone is what the retry of a failed raw intake runs again: it touches no character directory,
// and a refusal by the validator carries the complete record for the failure record to keep.
TEST_F(RawGlbIndex, TheInspectionStandsAloneAndCarriesTheValidatorsRecord) {
    test::use_shipped_validator();
    const fs::path model = write_model("box.glb", character_glb());
    const JsonValue inventory = inspect_raw_glb(model);
    EXPECT_EQ(inventory.find("model_sha256")->as_string(), _sha256(read_file(model)));
    EXPECT_FALSE(inventory.contains("index_file"));
    EXPECT_FALSE(fs::exists(directory_));

    try {
        inspect_raw_glb(test::corpus_dir() / "gltf-invalid/buffer/wrong_bytelength.glb");
        ADD_FAILURE() << "accepted";
    } catch (const ImportValidationError& error) {
        ASSERT_TRUE(error.validation.has_value());
        EXPECT_FALSE(error.validation->find("valid")->as_bool());
    }

    ::setenv("ORVO_GLTF_VALIDATOR", (temp_ / "no-validator").c_str(), 1);
    try {
        inspect_raw_glb(model);
        ADD_FAILURE() << "accepted";
    } catch (const ImportValidationError& error) {
        EXPECT_THAT(error.what(),
                    StartsWith("raw character model could not be checked by the pinned Khronos glTF Validator: "));
        EXPECT_FALSE(error.validation.has_value());
    }
    test::use_shipped_validator();
}

TEST(IndexReals, NineSignificantDigitsInTheGeneralStyle) {
    const std::pair<double, const char*> cases[] = {
        {1.5065499544143677, "1.50654995"},
        {0.0, "0"},
        {-0.0, "-0"},
        {2.0, "2"},                        // no trailing point
        {0.0001, "0.0001"},                // exponent -4 stays fixed
        {0.00001, "1e-05"},                // below -4: exponent form, two digits at least
        {123456789.0, "123456789"},        // exponent 8 stays fixed
        {1234567890.0, "1.23456789e+09"},  // exponent 9: exponent form with a sign
        {-1e300, "-1e+300"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(general_real(value, 9), text) << text;
}

}  // namespace
}  // namespace orvo::manager
