/*
 * Tests the compiler's node-transform, node-graph, skin and animation steps on small hand-built
 * glTF JSON and on a shared character rig. Each test passes a document, or an edited copy of the
 * rig, either to one step or to compile_rig, which runs the steps in order with one shared string
 * table and payload budget. It then checks the records that come back, or the exact message that
 * the refusal helper reports. Table-driven cases pair each input with either "accepted" or the
 * expected refusal text. String-table bytes are compared exactly, so the order of the steps is
 * part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "compiler/animations.hpp"
#include "compiler/errors.hpp"
#include "compiler/node_graph.hpp"
#include "compiler/skins.hpp"
#include "support/gltf_builder.hpp"
#include "support/refusal.hpp"

namespace orvo::compiler {
namespace {

using test::GltfBuilder;

// A quiet NaN used to plant a non-finite value in an animation output accessor.
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

using test::literal;
using test::refusal;

// Builds a JSON array of numbers for matrices, TRS vectors and sampler data; each double is pushed
// in the order given.
JsonValue numbers(std::initializer_list<double> values) {
    JsonValue array = JsonValue::array();
    for (double value : values) array.push_back(value);
    return array;
}

// Compares all four components with a 1e-12 tolerance and labels failures with the case name and
// component index. The sign is compared too, so q and -q count as different results.
void expect_quaternion(const Vec4& actual, const Vec4& expected, const std::string& name) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << name << " component " << i;
}

// The 16 values are a column-major glTF matrix with the translation in elements 12 to 14. In the
// scaled quarter turn, the columns (0,2,0), (-2,0,0) and (0,0,3) give scales 2, 2 and 3, and a
// 90-degree turn about z gives the quaternion (0,0,sqrt(0.5),sqrt(0.5)). In the mirror case the
// negative determinant goes into the X scale, so the rotation stays identity.
TEST(NodeTransforms, MatricesDecomposeIntoTranslationRotationAndScale) {
    const double s = std::sqrt(0.5);
    struct Case {
        std::string name;
        JsonValue matrix;
        Vec3 translation;
        Vec4 rotation;
        Vec3 scale;
    };
    const Case cases[] = {
        {"identity", numbers({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}},
        {"diag(1,-1,-1): half turn about x",
         numbers({1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}),
         {0, 0, 0},
         {1, 0, 0, 0},
         {1, 1, 1}},
        {"diag(-1,1,-1): half turn about y",
         numbers({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}),
         {0, 0, 0},
         {0, 1, 0, 0},
         {1, 1, 1}},
        {"diag(-1,-1,1): half turn about z",
         numbers({-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
         {0, 0, 0},
         {0, 0, 1, 0},
         {1, 1, 1}},
        {"mirror in x: the X scale carries the sign",
         numbers({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
         {0, 0, 0},
         {0, 0, 0, 1},
         {-1, 1, 1}},
        {"quarter turn about z, scaled and moved",
         numbers({0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1}),
         {4, 5, 6},
         {0, 0, s, s},
         {2, 2, 3}},
        {"half turn about x: R00 largest branch",
         numbers({1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}),
         {0, 0, 0},
         {1, 0, 0, 0},
         {1, 1, 1}},
    };
    // Each matrix is wrapped in a node object so that it goes through the same _node_trs entry
    // point as real nodes.
    for (const auto& c : cases) {
        const NodeTrs trs = _node_trs(JsonValue::object({{"matrix", c.matrix}}));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(trs.translation[i], c.translation[i], 1e-12) << c.name;
            EXPECT_NEAR(trs.scale[i], c.scale[i], 1e-12) << c.name;
        }
        expect_quaternion(trs.rotation, c.rotation, c.name);
    }
}

// _quaternion_from_rotation picks its formula from the trace or from the largest diagonal element,
// and it does not flip the result toward a positive w.
TEST(NodeTransforms, QuaternionSignIsNotCanonicalised) {
    // Positive trace: w comes out positive.
    const Matrix3 quarter_back = {Vec3{0, 1, 0}, Vec3{-1, 0, 0}, Vec3{0, 0, 1}};  // -90 degrees about z
    // Trace 0+0+1 = 1 is positive, so the trace branch runs and w = sqrt(1+1)/2 = sqrt(0.5).
    const Vec4 q = _quaternion_from_rotation(quarter_back);
    const double s = std::sqrt(0.5);
    expect_quaternion(q, {0, 0, -s, s}, "trace branch");
    // Trace -1 with R22 = 1 as the largest diagonal element selects the z branch; a half turn has
    // w = 0.
    const Matrix3 half_z = {Vec3{-1, 0, 0}, Vec3{0, -1, 0}, Vec3{0, 0, 1}};
    expect_quaternion(_quaternion_from_rotation(half_z), {0, 0, 1, 0}, "z branch");
    // Nearly a half turn about z, slightly past it: the z branch yields a negative w.
    const double a = 3.2;  // radians, beyond pi
    const Matrix3 past_half = {Vec3{std::cos(a), -std::sin(a), 0}, Vec3{std::sin(a), std::cos(a), 0}, Vec3{0, 0, 1}};
    const Vec4 p = _quaternion_from_rotation(past_half);
    EXPECT_GT(p[2], 0.0);
    EXPECT_LT(p[3], 0.0);
    expect_quaternion(p, {0, 0, std::sin(a / 2), std::cos(a / 2)}, "past half turn");
}

// A rotation of (0,0,0,2) is scaled to unit length, giving (0,0,0,1); translation and scale pass
// through unchanged.
TEST(NodeTransforms, TrsIsCheckedAndRotationNormalised) {
    const NodeTrs trs = _node_trs(JsonValue::object(
        {{"rotation", numbers({0, 0, 0, 2})}, {"translation", numbers({1, 2, 3})}, {"scale", numbers({2, 2, 2})}}));
    EXPECT_EQ(trs.rotation, (Vec4{0, 0, 0, 1}));
    EXPECT_EQ(trs.translation, (Vec3{1, 2, 3}));
    EXPECT_EQ(trs.scale, (Vec3{2, 2, 2}));
    struct Case {
        const char* name;
        JsonValue node;
        std::string expected;
    };
    // 1e39 is above the largest single-precision float (about 3.4e38). In the singular matrix the
    // second column is zero, so the Y scale would be zero.
    const Case cases[] = {
        {"zero rotation", JsonValue::object({{"rotation", numbers({0, 0, 0, 0})}}),
         "node rotation quaternion has zero length"},
        {"short translation", JsonValue::object({{"translation", numbers({0, 0})}}),
         "node TRS has an invalid component count"},
        {"rotation as text", JsonValue::object({{"rotation", "identity"}}), "node rotation must be a numeric array"},
        {"scale holding a Boolean", JsonValue::object({{"scale", JsonValue::array({1, true, 1})}}),
         "node scale must contain numbers"},
        {"translation beyond FLOAT", JsonValue::object({{"translation", numbers({1e39, 0, 0})}}),
         "node translation contains a number outside FLOAT range"},
        {"matrix of 12", JsonValue::object({{"matrix", numbers({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})}}),
         "node matrix must contain 16 values"},
        {"singular matrix", JsonValue::object({{"matrix", numbers({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})}}),
         "node matrix has a singular scale"},
    };
    // Each case is checked through the message text alone, so any change to the wording breaks
    // these tests.
    for (const auto& c : cases) EXPECT_EQ(refusal([&] { _node_trs(c.node); }), c.expected) << c.name;
}

// Wraps node objects in a minimal document that has only a "nodes" array.
JsonValue document_with_nodes(std::vector<JsonValue> nodes) {
    JsonValue document = JsonValue::object();
    document.set("nodes", JsonValue::array(std::move(nodes)));
    return document;
}

// Builds a node whose MSFT_lod extension lists the given ids.
JsonValue lod_node(std::initializer_list<JsonValue> ids) {
    return JsonValue::object(
        {{"extensions", JsonValue::object({{"MSFT_lod", JsonValue::object({{"ids", JsonValue::array(ids)}})}})}});
}

// Node 0 names nodes 1 to 3 as its lower levels, so the levels are 0, 1, 2, 3; node 3 lists node 0
// as a child, so parents[0] is 3. level_count is 4 here and 1 for a single plain node.
TEST(NodeGraph, ParentsAndLodLevels) {
    const JsonValue document = document_with_nodes({lod_node({1, 2, 3}), JsonValue::object(), JsonValue::object(),
                                                    JsonValue::object({{"children", JsonValue::array({0})}})});
    const NodeGraph graph = build_node_graph(document);
    EXPECT_EQ(graph.lod_levels, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(graph.parents, (std::vector<std::int64_t>{3, -1, -1, -1}));
    EXPECT_EQ(graph.level_count(), 4u);
    EXPECT_EQ(build_node_graph(document_with_nodes({JsonValue::object()})).level_count(), 1u);

    struct Case {
        const char* name;
        std::vector<JsonValue> nodes;
        std::string expected;
    };
    // Refusals name the node where a conflict is found: the second chain that claims node 2, or
    // the child that has two parents. An id written as 1.0 is refused even though its value is
    // whole.
    const Case cases[] = {
        {"four ids", {lod_node({1, 2, 3, 4}), {}, {}, {}, {}}, "node[0] has an invalid MSFT_lod chain"},
        {"empty chain", {lod_node({}), {}}, "node[0] has an invalid MSFT_lod chain"},
        {"chain naming itself", {lod_node({0}), {}}, "node[0] MSFT_lod target is invalid or reused"},
        {"node in two chains", {lod_node({2}), lod_node({2}), {}}, "node[1] MSFT_lod target is invalid or reused"},
        {"id out of range", {lod_node({5})}, "node[0] MSFT_lod target is invalid or reused"},
        {"id as real", {lod_node({1.0}), {}}, "node[0] MSFT_lod target is invalid or reused"},
        {"node not an object", {JsonValue::object(), 3}, "node[1] must be an object"},
        {"children not an array", {JsonValue::object({{"children", 1}})}, "node[0] children must be an array"},
        {"invalid child",
         {JsonValue::object({{"children", JsonValue::array({true})}}), {}},
         "node[0] has an invalid child"},
        {"child listed by two nodes",
         {JsonValue::object({{"children", JsonValue::array({2})}}),
          JsonValue::object({{"children", JsonValue::array({2})}}),
          {}},
         "node[2] has multiple parents"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal([&] { build_node_graph(document_with_nodes(c.nodes)); }), c.expected) << c.name;
    }
    // A non-object extensions value is left to the policy check.
    EXPECT_EQ(refusal([] {
                  build_node_graph(document_with_nodes({JsonValue::object({{"extensions", 1}})}));
              }),
              "accepted");
}

// Unnamed nodes and empty names get the fallback "node_<index>". The names enter the string table
// in node order after a leading NUL, and the name map gives each node's index.
TEST(NodeGraph, NamesAreUniqueIncludingFallbacks) {
    StringTable strings;
    const JsonValue document = document_with_nodes(
        {JsonValue::object({{"name", "root"}}), JsonValue::object(), JsonValue::object({{"name", ""}})});
    const NodeTable table = build_node_records(document, build_node_graph(document), strings);
    EXPECT_EQ(table.names.at("node_1"), 1u);
    EXPECT_EQ(table.names.at("node_2"), 2u);
    EXPECT_EQ(strings.bytes(), literal("\0root\0node_1\0node_2\0"));

    // An explicit "node_1" clashes with the fallback name of node 1, so fallbacks take part in the
    // uniqueness check.
    const JsonValue clash = document_with_nodes({JsonValue::object({{"name", "node_1"}}), JsonValue::object()});
    StringTable other;
    EXPECT_EQ(refusal([&] { build_node_records(clash, build_node_graph(clash), other); }),
              "duplicate node name 'node_1'");
    const JsonValue quote =
        document_with_nodes({JsonValue::object({{"name", "it's"}}), JsonValue::object({{"name", "it's"}})});
    // A name that contains an apostrophe is quoted with double quotes in the message.
    EXPECT_EQ(refusal([&] { build_node_records(quote, build_node_graph(quote), other); }),
              "duplicate node name \"it's\"");
    const JsonValue numeric = document_with_nodes({JsonValue::object({{"name", 4}})});
    EXPECT_EQ(refusal([&] { build_node_records(numeric, build_node_graph(numeric), other); }),
              "node[0] name must be a string");
}

// _is_ancestor walks parent links up from its last argument and tests whether the middle argument
// is a strict ancestor of that node.
TEST(NodeGraph, GraphTestsRefuseCyclesInsteadOfLooping) {
    const std::vector<std::int64_t> chain = {-1, 0, 1, 2};
    EXPECT_TRUE(_is_ancestor(chain, 0, 3));
    EXPECT_TRUE(_is_ancestor(chain, 2, 3));
    EXPECT_FALSE(_is_ancestor(chain, 3, 3));  // strictly
    EXPECT_FALSE(_is_ancestor(chain, 3, 0));
    // Nodes 0, 2 and 1 point at one another, so the walk from node 0 never reaches -1; it must be
    // refused instead of looping. A node that is its own parent is refused too.
    const std::vector<std::int64_t> cycle = {2, 0, 1, -1};
    EXPECT_EQ(refusal([&] { _is_ancestor(cycle, 3, 0); }), "node hierarchy contains a cycle");
    const std::vector<std::int64_t> self = {0};
    EXPECT_EQ(refusal([&] { _is_ancestor(self, 1, 0); }), "node hierarchy contains a cycle");

    // _orientation_preserving combines the scale signs along the chain from the given node to the
    // root. One negative axis flips orientation, and a second reflection cancels the first.
    const std::vector<Vec3> unit(4, Vec3{1, 1, 1});
    EXPECT_TRUE(_orientation_preserving(chain, unit, 3));
    std::vector<Vec3> mirrored = unit;
    mirrored[1] = {-1, 1, 1};
    EXPECT_FALSE(_orientation_preserving(chain, mirrored, 3));
    mirrored[2] = {1, -2, 1};  // two reflections cancel
    EXPECT_TRUE(_orientation_preserving(chain, mirrored, 3));
    std::vector<Vec3> collapsed = unit;
    // A near-zero scale on an ancestor also makes the result false.
    collapsed[0] = {1e-7, 1e-7, 1};
    EXPECT_FALSE(_orientation_preserving(chain, collapsed, 3));
    EXPECT_EQ(refusal([&] { _orientation_preserving(cycle, unit, 0); }), "node hierarchy contains a cycle");
}

// The shared character model: node 0 "body" (mesh, skin), nodes 1 to 16 the humanoid joints ("hips"
// first, the skeleton root), node 17 "seat"; animations "idle" (hips rotation) and "steer" (hips
// translation).
using Rig = GltfBuilder;

// Collects the outputs of each step; the string table stays with them because every step appends
// to it.
struct RigResult {
    NodeTable nodes;
    SkinSections skins;
    AnimationSections animations;
    StringTable strings;
};

// The steps must run in this order. Node records need the graph, and animations need the graph
// size and the joint set from the skins. The optional bind-pose clip needs all three earlier
// outputs. The layout of the string table follows the same order.
RigResult compile_rig(const Rig& rig, bool bind_pose = false) {
    RigResult result;
    const JsonValue document = rig.finish();
    const AccessorReader reader(document, rig.binary());
    PayloadBudget budget;
    const NodeGraph graph = build_node_graph(document);
    result.nodes = build_node_records(document, graph, result.strings);
    result.skins = build_skins(document, reader, result.nodes, result.strings, budget);
    result.animations =
        build_animations(document, reader, graph.size(), result.skins.joint_nodes, result.strings, budget);
    if (bind_pose) add_bind_pose_fallback(result.animations, result.skins, result.nodes, result.strings);
    return result;
}

// Returns a fresh rig, so edits made in one case do not carry over into the next.
Rig character_rig() {
    return Rig(orvo::test::character_glb());
}

// Returns the JSON inside the rig by reference, so cases can edit it before finish() builds the
// document.
JsonValue& skin0(Rig& rig) {
    return rig.at("/skins/0");
}
JsonValue& sampler0(Rig& rig) {
    return rig.at("/animations/0/samplers/0");
}
JsonValue& channel0(Rig& rig) {
    return rig.at("/animations/0/channels/0");
}
JsonValue& animation0(Rig& rig) {
    return rig.at("/animations/0");
}

// The skin lists nodes 1 to 16, with the hips (node 1) as skeleton root; the body (0) and the seat
// (17) are not joints. inverse_bind[15] is the bottom-right element of an affine matrix.
TEST(Skeleton, SkinsAnimationsAndTheBindPoseFallback) {
    Rig rig = character_rig();
    const RigResult result = compile_rig(rig, true);
    ASSERT_EQ(result.skins.skins.size(), 1u);
    EXPECT_EQ(result.skins.skins[0].joint_count, 16u);
    EXPECT_EQ(result.skins.skins[0].skeleton_root, 1u);
    EXPECT_EQ(result.skins.joint_nodes.size(), 16u);
    EXPECT_FALSE(result.skins.joint_nodes.contains(0));
    EXPECT_FALSE(result.skins.joint_nodes.contains(17));
    EXPECT_EQ(result.skins.joints[0].node, 1);
    EXPECT_EQ(result.skins.joints[0].inverse_bind[15], 1.0);
    // "idle", "steer" and the bind-pose clip: 2 + 2 + 2 keys, 3 channels.
    ASSERT_EQ(result.animations.animations.size(), 3u);
    EXPECT_EQ(result.animations.keys.size(), 6u);
    EXPECT_EQ(result.animations.motion_channels, 2u);
    EXPECT_EQ(result.animations.animations[0].duration, 1.0);
    EXPECT_EQ(result.animations.animations[1].duration, 0.5);
    EXPECT_EQ(result.animations.static_animations, (std::vector<std::string>{"$bind"}));
    const ChannelRecord& bind = result.animations.channels[2];
    EXPECT_EQ(bind.target_node, 1u);
    EXPECT_EQ(bind.path, 0u);
    EXPECT_EQ(bind.first_key, 4u);
    EXPECT_EQ(bind.key_count, 2u);
    EXPECT_EQ(bind.component_count, 3u);
    // The hips' own translation, held in double precision until written.
    EXPECT_EQ(result.animations.keys[4].value, (Vec4{0.0, 0.9, 0.0, 0.0}));
    EXPECT_EQ(result.animations.keys[5].time, 1.0);
    EXPECT_EQ(result.animations.animations[2].duration, 1.0);
    // Names enter the string table in step order: nodes, skin, animations, bind-pose clip.
    const std::string& table = result.strings.bytes();
    // The 11 bytes are NUL, "body", NUL, "hips", NUL, which puts node names first with node 0
    // leading.
    EXPECT_EQ(table.substr(0, 11), literal("\0body\0hips\0"));
    EXPECT_TRUE(table.ends_with(literal("\0seat\0body_skin\0idle\0steer\0__orvo_bind_pose__\0"))) << table;
}

// Each case replaces the idle sampler's times, rotation values and interpolation. The duration is
// the last key time. A channel counts as moving when its keys differ or a cubic tangent is
// nonzero.
TEST(Skeleton, AnimationKeysAndMotion) {
    struct Case {
        const char* name;
        std::vector<double> times;
        std::vector<double> values;  // rotation keys
        std::string interpolation;
        std::string expected;
        double duration = 0.0;
        bool moving = false;
    };
    // CUBICSPLINE stores an in-tangent, a value and an out-tangent for each time, so one time
    // needs 12 floats and two times need 24. The mismatch case supplies only 8.
    const Case cases[] = {
        {"increasing", {0.0, 0.5, 1.0}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0.6, 0.8}, "LINEAR", "accepted", 1.0, true},
        {"all equal keys are static", {0.0, 2.0}, {0, 0, 0, 1, 0, 0, 0, 1}, "STEP", "accepted", 2.0, false},
        {"repeated time",
         {0.0, 0.0},
         {0, 0, 0, 1, 0, 0, 0, 1},
         "LINEAR",
         "animation input times must be finite, non-negative, and increasing"},
        {"negative first time",
         {-0.1, 0.5},
         {0, 0, 0, 1, 0, 0, 0, 1},
         "LINEAR",
         "animation input times must be finite, non-negative, and increasing"},
        {"cubic with a tangent moves",
         {0.0},
         {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0.5, 0},
         "CUBICSPLINE",
         "accepted",
         0.0,
         true},
        {"cubic with zero tangents is static",
         {0.0, 1.0},
         {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
         "CUBICSPLINE",
         "accepted",
         1.0,
         false},
        {"cubic count mismatch",
         {0.0, 1.0},
         {0, 0, 0, 1, 0, 0, 0, 1},
         "CUBICSPLINE",
         "animation sampler input/output counts do not match"},
        {"unknown interpolation", {0.0}, {0, 0, 0, 1}, "SMOOTH", "unsupported animation interpolation 'SMOOTH'"},
    };
    for (const auto& c : cases) {
        Rig rig = character_rig();
        sampler0(rig).set("input", rig.add_floats("SCALAR", c.times));
        sampler0(rig).set("output", rig.add_floats("VEC4", c.values));
        sampler0(rig).set("interpolation", c.interpolation);
        // The checks inside the lambda run only when compilation succeeds; a refusal skips them
        // and returns its message.
        const std::string outcome = refusal([&] {
            const RigResult result = compile_rig(rig);
            EXPECT_EQ(result.animations.animations[0].duration, c.duration) << c.name;
            // "steer" always moves; "idle" moves as the case says.
            EXPECT_EQ(result.animations.motion_channels, c.moving ? 2u : 1u) << c.name;
            EXPECT_EQ(result.animations.static_animations,
                      c.moving ? std::vector<std::string>{} : std::vector<std::string>{"idle"})
                << c.name;
        });
        EXPECT_EQ(outcome, c.expected) << c.name;
    }
}

// Each case edits a fresh rig, compiles it without the bind-pose clip, and expects "accepted" or
// the exact refusal.
TEST(Skeleton, RefusesSkinsAndChannelsTheRendererCannotPlay) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> change;
        std::string expected;
    };
    // The rig has nodes 0 to 17, so 18 is out of range. Three joints do not match the skin's
    // inverse bind matrices. The appended animation gets index 2 after idle and steer.
    const Case cases[] = {
        {"skin not an object", [](Rig& r) { r.at("/skins").push_back(1); }, "skin[1] must be an object"},
        {"skin without joints", [](Rig& r) { skin0(r).set("joints", JsonValue::array()); }, "skin[0] has no joints"},
        {"fewer joints than inverse binds",
         [](Rig& r) {
             skin0(r).set("joints", JsonValue::array({1, 2, 3}));
         },
         "skin[0] inverse-bind count does not match joints"},
        {"identity inverse binds by default", [](Rig& r) { skin0(r).erase("inverseBindMatrices"); }, "accepted"},
        {"joint out of range", [](Rig& r) { skin0(r).find("joints")->as_array()[5] = JsonValue(18); },
         "skin[0] contains an invalid joint node"},
        {"non-uniform joint scale",
         [](Rig& r) {
             r.at("/nodes/2").set("scale", numbers({1, 1.5, 1}));
         },
         "joint node[2] has non-uniform bind scale; modern-skeletal-v1 cannot transform skinned normals correctly"},
        {"mirrored joint matrix",
         [](Rig& r) {
             // A matrix with an X scale of -1 is reported with the same non-uniform-scale message
             // as an explicit scale of (1,1.5,1).
             auto& spine = r.at("/nodes/2");
             spine.erase("translation");
             spine.set("matrix", numbers({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.15, 0, 1}));
         },
         "joint node[2] has non-uniform bind scale; modern-skeletal-v1 cannot transform skinned normals correctly"},
        {"inverse binds not MAT4",
         [](Rig& r) { skin0(r).set("inverseBindMatrices", r.add_floats("VEC4", std::vector<double>(64, 0.0))); },
         "inverse bind accessor must contain MAT4 values"},
        {"skeleton out of range", [](Rig& r) { skin0(r).set("skeleton", 18); }, "skin[0] has an invalid skeleton root"},
        {"skin name", [](Rig& r) { skin0(r).set("name", false); }, "skin[0] name must be a string"},
        {"animation not an object", [](Rig& r) { r.at("/animations").push_back("idle"); },
         "animation[2] must be an object"},
        {"channels not an array", [](Rig& r) { animation0(r).set("channels", 1); },
         "animation channels must be an array"},
        {"samplers not an array", [](Rig& r) { animation0(r).set("samplers", 1); },
         "animation samplers must be an array"},
        {"animation name", [](Rig& r) { animation0(r).set("name", 3); }, "animation[0] name must be a string"},
        {"channel not an object", [](Rig& r) { animation0(r).find("channels")->push_back(0); },
         "animation channel must be an object"},
        {"sampler index", [](Rig& r) { channel0(r).set("sampler", 2); }, "invalid animation sampler index 2"},
        {"unsupported path", [](Rig& r) { channel0(r).find("target")->set("path", "matrix"); },
         "animation channel has an unsupported target"},
        {"target not an object", [](Rig& r) { channel0(r).set("target", 2); },
         "animation channel has an unsupported target"},
        {"target node", [](Rig& r) { channel0(r).find("target")->set("node", 18); },
         "animation channel targets an invalid node"},
        {"scale on a joint",
         [](Rig& r) {
             // Scale animation is refused on a joint but accepted on the seat, which is not a
             // joint; the output is reset to VEC3 so that only the target differs.
             channel0(r).find("target")->set("path", "scale");
             sampler0(r).set("output", r.add_floats("VEC3", {1, 1, 1, 1, 2, 1}));
         },
         "joint scale animation requires a normal-matrix palette in a later renderer profile"},
        {"scale on a node that is not a joint",
         [](Rig& r) {
             channel0(r).find("target")->set("path", "scale");
             channel0(r).find("target")->set("node", 17);
             sampler0(r).set("output", r.add_floats("VEC3", {1, 1, 1, 1, 2, 1}));
         },
         "accepted"},
        {"morph weights", [](Rig& r) { channel0(r).find("target")->set("path", "weights"); },
         "morph-weight animation requires cache version 2"},
        {"translation from VEC4", [](Rig& r) { channel0(r).find("target")->set("path", "translation"); },
         "animation output has the wrong component count"},
        {"non-finite key value",
         [](Rig& r) {
             sampler0(r).set("output", r.add_floats("VEC4", {0, 0, 0, 1, 0, 0, NAN_VALUE, 1}));
         },
         "animation value contains a non-finite value"},
    };
    for (const auto& c : cases) {
        Rig rig = character_rig();
        c.change(rig);
        EXPECT_EQ(refusal([&] { compile_rig(rig); }), c.expected) << c.name;
    }
    // With the skin list and the body's skin reference removed, the character has no skin, and the
    // bind-pose fallback is refused.
    Rig unskinned = character_rig();
    unskinned.document().erase("skins");
    unskinned.at("/nodes/0").erase("skin");
    EXPECT_EQ(refusal([&] { compile_rig(unskinned, true); }), "bind-pose fallback requires a skinned character");
}

}  // namespace
}  // namespace orvo::compiler
