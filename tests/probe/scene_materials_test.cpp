/*
 * Tests the scene-graph and material rules of GLB inspection, the per-node transform builder,
 * matrix multiplication and world-bounds computation. The mutation tables each apply one change to
 * a fresh character GLB from the test support and expect the inspection errors to contain a given
 * message. The other tests feed small hand-written glTF JSON straight to
 * `_validate_glb_scene_and_materials`, `_node_matrix`, `_matrix_multiply` or `_world_bounds`.
 * Diagnostics gather in a `_BoundedDiagnostics` and are read with `finish()` only after the call
 * under test has returned.
 */
#include "probe/glb/scene_materials.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "probe/errors.hpp"
#include "probe/glb/world_bounds.hpp"
#include "support/inspection.hpp"

namespace orvo::probe {
namespace {

using test::character_glb;
using test::GlbBuilder;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::inspection_errors;
using ::testing::IsEmpty;
using testing::Mutation;
using ::testing::Not;
using testing::parse;

// Runs only the scene and material validator on a bare JSON document, with no binary container, so
// cases can be as small as `{"scenes":[{}]}`. Returns the messages in the order they were
// reported.
std::vector<std::string> scene_errors(const std::string& json) {
    _BoundedDiagnostics errors;
    _validate_glb_scene_and_materials(parse(json), errors);
    return errors.finish();
}

// Builds a JSON array of numbers, used for vectors, quaternions and 16-element matrices in the
// cases below.
JsonValue numbers(std::initializer_list<double> values) {
    JsonValue out = JsonValue::array();
    for (double value : values) out.push_back(JsonValue(value));
    return out;
}

// Addresses a node of the builder's document by JSON pointer; the index must exist in
// `character_glb`, whose node 17 is the last (pushing a node yields `nodes[18]`).
JsonValue& node(GlbBuilder& glb, int index) {
    return glb.at("/nodes/" + std::to_string(index));
}
// The first material, which the base character is expected to have; `pbr` below further needs its
// `pbrMetallicRoughness` object.
JsonValue& material(GlbBuilder& glb) {
    return glb.at("/materials/0");
}
JsonValue& pbr(GlbBuilder& glb) {
    return glb.at("/materials/0/pbrMetallicRoughness");
}

// Node 17 ("seat") is a leaf without mesh: a safe place for transform cases.
const std::vector<Mutation> kNodeCases = {
    {"node not an object", [](GlbBuilder& g) { g.at("/nodes").push_back(JsonValue(1)); },
     "nodes[18] must be an object"},
    {"name not a text", [](GlbBuilder& g) { node(g, 17).set("name", JsonValue(5)); },
     "nodes[17].name must be a string"},
    {"duplicate name", [](GlbBuilder& g) { node(g, 17).set("name", JsonValue("head")); },
     "nodes[17].name duplicates another node; node names must be unique"},
    {"children not an array", [](GlbBuilder& g) { node(g, 17).set("children", JsonValue::object()); },
     "nodes[17].children must be an array"},
    {"child out of range", [](GlbBuilder& g) { node(g, 17).set("children", numbers({18})); },
     "nodes[17].children contains an invalid node index"},
    {"child repeated", [](GlbBuilder& g) { node(g, 3).find("children")->push_back(JsonValue(5)); },
     "nodes[3].children contains a duplicate node"},
    {"second parent", [](GlbBuilder& g) { node(g, 17).set("children", JsonValue::array({JsonValue(4)})); },
     "nodes[4] has multiple parents"},
    {"cycle", [](GlbBuilder& g) { node(g, 17).set("children", JsonValue::array({JsonValue(1)})); },
     "node hierarchy contains a cycle"},
    {"root that is a child", [](GlbBuilder& g) { g.at("/scenes/0/nodes").push_back(JsonValue(17)); },
     "default scene root nodes[17] is also a child node"},
    {"mesh invalid", [](GlbBuilder& g) { node(g, 17).set("mesh", JsonValue(1)); }, "nodes[17].mesh is invalid"},
    {"skin invalid", [](GlbBuilder& g) { node(g, 0).set("skin", JsonValue(true)); }, "nodes[0].skin is invalid"},
    {"skin without mesh", [](GlbBuilder& g) { node(g, 17).set("skin", JsonValue(0)); },
     "nodes[17].skin requires a mesh"},
    {"morph weights", [](GlbBuilder& g) { node(g, 17).set("weights", numbers({0.5})); },
     "nodes[17].weights requires morph targets unsupported by cache v1"},
    {"matrix with TRS",
     [](GlbBuilder& g) {
         // The presence of `scale` beside `matrix` is enough to raise the conflict; the string
         // value only shows its content does not matter to this message, and `Contains` allows
         // other errors alongside it.
         node(g, 17).set("matrix", numbers({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
         node(g, 17).set("scale", JsonValue("not examined"));
     },
     "nodes[17] cannot define both matrix and TRS"},
    {"matrix too short",
     [](GlbBuilder& g) {
         // Three values where 16 are needed.
         node(g, 17).set("matrix", numbers({1, 0, 0}));
     },
     "nodes[17].matrix must contain 16 finite profile values"},
    {"projective matrix",
     [](GlbBuilder& g) {
         // Matrices are column-major (see `MultiplyIsColumnMajor`), so element 3 is the bottom row
         // of the first column; a nonzero value there makes the matrix projective.
         node(g, 17).set("matrix", numbers({1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
     },
     "nodes[17].matrix must be affine"},
    {"singular matrix",
     [](GlbBuilder& g) {
         // An X scale of 1e-13 is tiny but nonzero, and still counts as singular.
         node(g, 17).set("matrix", numbers({1e-13, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
     },
     "nodes[17].matrix has a singular scale"},
    {"sheared matrix",
     [](GlbBuilder& g) {
         // Element 4 is the X component of the Y-axis column, so the axes are no longer
         // orthogonal. `AcceptedEdgeValues` passes the same slot at 0.000001, so the shear
         // tolerance lies between 1e-6 and 1e-3.
         node(g, 17).set("matrix", numbers({1, 0, 0, 0, 0.001, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
     },
     "nodes[17].matrix contains shear unsupported by cache v1"},
    {"translation of 2",
     [](GlbBuilder& g) {
         // Two components instead of three.
         node(g, 17).set("translation", numbers({1, 2}));
     },
     "nodes[17].translation must contain 3 finite profile values"},
    {"translation beyond FLOAT",
     [](GlbBuilder& g) {
         // 1e39 is finite as a double but above the largest 32-bit float, so it fails the
         // profile's FLOAT range.
         node(g, 17).set("translation", numbers({1, 2, 1e39}));
     },
     "nodes[17].translation must contain 3 finite profile values"},
    {"zero scale",
     [](GlbBuilder& g) {
         // A single zero component makes the scale singular.
         node(g, 17).set("scale", numbers({1, 0, 1}));
     },
     "nodes[17].scale must be non-singular"},
    {"rotation of 3",
     [](GlbBuilder& g) {
         // Three components instead of the four of a quaternion.
         node(g, 17).set("rotation", numbers({0, 0, 1}));
     },
     "nodes[17].rotation must contain 4 finite profile values"},
    {"rotation not unit",
     [](GlbBuilder& g) {
         // Length 1.0001 is rejected while 1.000009 is accepted in `AcceptedEdgeValues`, placing
         // the unit tolerance between 9e-6 and 1e-4.
         node(g, 17).set("rotation", numbers({0, 0, 0, 1.0001}));
     },
     "nodes[17].rotation must be a unit quaternion"},
    {"extensions not an object", [](GlbBuilder& g) { node(g, 17).set("extensions", JsonValue::array()); },
     "nodes[17].extensions must be an object"},
    {"scene nodes repeated", [](GlbBuilder& g) { g.at("/scenes/0/nodes").push_back(JsonValue(0)); },
     "scenes[0].nodes must contain unique valid node indices"},
    {"scene not an object", [](GlbBuilder& g) { g.at("/scenes").push_back(JsonValue()); },
     "scenes[1] must be an object"},
    {"default scene out of range", [](GlbBuilder& g) { g.document.set("scene", JsonValue(1)); },
     "default scene index is invalid"},
    {"nodes not an array", [](GlbBuilder& g) { g.document.set("samplers", JsonValue::object()); },
     "glTF samplers must be an array"},
};

// Same form as `kNodeCases` for materials, textures, samplers, skins, images and animation names.
// The base character has one material, one texture and one image (pushing yields index 1), and at
// least two animations.
const std::vector<Mutation> kMaterialCases = {
    {"material not an object", [](GlbBuilder& g) { g.at("/materials").push_back(JsonValue("red")); },
     "materials[1] must be an object"},
    {"primitive material invalid", [](GlbBuilder& g) { g.at("/meshes/0/primitives/0").set("material", JsonValue(1)); },
     "meshes[0].primitives[0].material is invalid"},
    {"pbr not an object", [](GlbBuilder& g) { material(g).set("pbrMetallicRoughness", JsonValue(1)); },
     "materials[0].pbrMetallicRoughness must be an object"},
    {"base colour above 1",
     [](GlbBuilder& g) {
         // The 1.5 is out of the colour range and triggers the same message as a count or
         // finiteness error.
         pbr(g).set("baseColorFactor", numbers({1, 1, 1.5, 1}));
     },
     "materials[0].pbrMetallicRoughness.baseColorFactor must contain 4 finite profile values"},
    {"metallic above 1", [](GlbBuilder& g) { pbr(g).set("metallicFactor", JsonValue(2)); },
     "materials[0].pbrMetallicRoughness.metallicFactor must be from 0 to 1"},
    {"roughness a text", [](GlbBuilder& g) { pbr(g).set("roughnessFactor", JsonValue("1")); },
     "materials[0].pbrMetallicRoughness.roughnessFactor must be from 0 to 1"},
    {"base texture not an object", [](GlbBuilder& g) { pbr(g).set("baseColorTexture", JsonValue(0)); },
     "materials[0].pbrMetallicRoughness.baseColorTexture must be an object"},
    {"texture index invalid",
     [](GlbBuilder& g) {
         // Index 1 is past the single texture of the base character.
         pbr(g).set("metallicRoughnessTexture", JsonValue::object({{"index", JsonValue(1)}}));
     },
     "materials[0].pbrMetallicRoughness.metallicRoughnessTexture.index is invalid"},
    {"second texture coordinate set",
     [](GlbBuilder& g) { g.at("/materials/0/pbrMetallicRoughness/baseColorTexture").set("texCoord", JsonValue(1)); },
     "materials[0].pbrMetallicRoughness.baseColorTexture.texCoord must be 0 for modern-skeletal-v1"},
    {"negative emission",
     [](GlbBuilder& g) {
         // A negative component is rejected; 5 is accepted in `AcceptedEdgeValues`.
         material(g).set("emissiveFactor", numbers({0, -1, 0}));
     },
     "materials[0].emissiveFactor must contain 3 finite profile values"},
    {"alpha mode", [](GlbBuilder& g) { material(g).set("alphaMode", JsonValue("blend")); },
     "materials[0].alphaMode is unsupported"},
    {"alpha cutoff", [](GlbBuilder& g) { material(g).set("alphaCutoff", JsonValue(-0.5)); },
     "materials[0].alphaCutoff must be from 0 to 1"},
    {"double sided", [](GlbBuilder& g) { material(g).set("doubleSided", JsonValue(1)); },
     "materials[0].doubleSided must be Boolean"},
    {"normal scale non-finite",
     [](GlbBuilder& g) {
         // 1e39 exceeds the FLOAT range, so the scale counts as not finite.
         material(g).set("normalTexture", JsonValue::object({{"index", JsonValue(0)}, {"scale", JsonValue(1e39)}}));
     },
     "materials[0].normalTexture.scale must be finite"},
    {"occlusion strength",
     [](GlbBuilder& g) {
         // A strength of 1.5 is above the allowed 0 to 1.
         material(g).set("occlusionTexture",
                         JsonValue::object({{"index", JsonValue(0)}, {"strength", JsonValue(1.5)}}));
     },
     "materials[0].occlusionTexture.strength must be from 0 to 1"},
    {"emissive texture not an object", [](GlbBuilder& g) { material(g).set("emissiveTexture", JsonValue::array()); },
     "materials[0].emissiveTexture must be an object"},
    {"texture not an object", [](GlbBuilder& g) { g.at("/textures").push_back(JsonValue(0)); },
     "textures[1] must be an object"},
    {"texture source invalid", [](GlbBuilder& g) { g.at("/textures/0").set("source", JsonValue(1)); },
     "textures[0].source is invalid"},
    {"texture without source", [](GlbBuilder& g) { g.at("/textures/0").set("source", JsonValue()); },
     "textures[0] has no image source"},
    {"texture sampler invalid", [](GlbBuilder& g) { g.at("/textures/0").set("sampler", JsonValue(2)); },
     "textures[0].sampler is invalid"},
    {"texture extensions not an object", [](GlbBuilder& g) { g.at("/textures/0").set("extensions", JsonValue(1)); },
     "textures[0].extensions must be an object"},
    {"basisu not declared",
     [](GlbBuilder& g) {
         // A well-formed `KHR_texture_basisu` entry still fails because the document's
         // `extensionsUsed` does not list it.
         g.at("/textures/0")
             .set("extensions",
                  JsonValue::object({{"KHR_texture_basisu", JsonValue::object({{"source", JsonValue(0)}})}}));
     },
     "textures[0] uses KHR_texture_basisu without extensionsUsed"},
    {"basisu not an object",
     [](GlbBuilder& g) {
         // The extension value is a number, not an object.
         g.at("/textures/0").set("extensions", JsonValue::object({{"KHR_texture_basisu", JsonValue(0)}}));
     },
     "textures[0].extensions.KHR_texture_basisu must be an object"},
    {"basisu source invalid",
     [](GlbBuilder& g) {
         // An empty object has no `source`, which is reported as invalid rather than missing.
         g.at("/textures/0").set("extensions", JsonValue::object({{"KHR_texture_basisu", JsonValue::object()}}));
     },
     "textures[0].extensions.KHR_texture_basisu.source is invalid"},
    {"sampler filter", [](GlbBuilder& g) { g.at("/samplers/0").set("magFilter", JsonValue(9987)); },
     "samplers[0].magFilter is unsupported"},
    {"sampler wrap real", [](GlbBuilder& g) { g.at("/samplers/0").set("wrapT", JsonValue(10497.0)); },
     "samplers[0].wrapT is unsupported"},
    {"sampler not an object", [](GlbBuilder& g) { g.at("/samplers").push_back(JsonValue(1)); },
     "samplers[1] must be an object"},
    {"skin skeleton invalid", [](GlbBuilder& g) { g.at("/skins/0").set("skeleton", JsonValue(-1)); },
     "skins[0].skeleton is invalid"},
    {"image name", [](GlbBuilder& g) { g.at("/images/0").set("name", JsonValue::array()); },
     "images[0].name must be a string"},
    {"animation names collide", [](GlbBuilder& g) { g.at("/animations/1").set("name", JsonValue("idle")); },
     "animations[1].name duplicates another animation; animation names must be unique"},
};

// Each case gets its own fresh character, so mutations never accumulate. `Contains` only requires
// the expected message to be present, since one change may raise further errors. The case name is
// streamed so a failure identifies which mutation caused it.
void run_cases(const std::vector<Mutation>& cases) {
    for (const auto& mutation : cases) {
        GlbBuilder glb = character_glb();
        mutation.change(glb);
        EXPECT_THAT(inspection_errors(glb), Contains(mutation.expected)) << mutation.name;
    }
}

TEST(SceneRules, NodesAndScenes) {
    run_cases(kNodeCases);
}
TEST(SceneRules, MaterialsTexturesSamplersSkinsAndNames) {
    run_cases(kMaterialCases);
}

// Each value sits just inside a limit that a rejection case crosses, and together they must raise
// no error at all.
TEST(SceneRules, AcceptedEdgeValues) {
    GlbBuilder glb = character_glb();
    node(glb, 17).set("rotation", numbers({0, 0, 0, 1.000009}));
    node(glb, 17).set("scale", numbers({2, 2, 2}));
    // The translation is removed first, because a node that kept it beside `matrix` would hit the
    // matrix-with-TRS rule.
    node(glb, 16).erase("translation");
    // Shear of 1e-6 in the Y-axis column is within tolerance, and the translation column moves the
    // node -0.4 in Y.
    node(glb, 16).set("matrix", numbers({1, 0, 0, 0, 0.000001, 1, 0, 0, 0, 0, 1, 0, 0, -0.4, 0, 1}));
    // An explicit `texCoord` of 0 is the one set the profile allows.
    material(glb).set("occlusionTexture", JsonValue::object({{"index", JsonValue(0)}, {"texCoord", JsonValue(0)}}));
    material(glb).set("emissiveFactor", numbers({0, 5, 0}));
    material(glb).set("alphaMode", JsonValue("MASK"));
    // Exactly 1, the inclusive upper bound of `metallicFactor`.
    pbr(glb).set("metallicFactor", JsonValue(1));
    EXPECT_THAT(inspection_errors(glb), IsEmpty());
}

// An empty or missing name takes the default `animation_<index>`, so the empty name at index 1
// becomes `animation_1` and collides with the explicit one at index 2. The second document shows
// the collision is reported on the later index whichever of the two is explicit.
TEST(SceneRules, UnnamedAnimationCollidesWithItsDefaultName) {
    EXPECT_THAT(scene_errors(R"({"scenes":[{}],"animations":[{"name":"x"},{"name":""},{"name":"animation_1"}]})"),
                ElementsAre("animations[2].name duplicates another animation; animation names must be unique"));
    EXPECT_THAT(scene_errors(R"({"scenes":[{}],"animations":[{"name":"animation_1"},{}]})"),
                ElementsAre("animations[1].name duplicates another animation; animation names must be unique"));
}

TEST(SceneRules, LevelsOfDetail) {
    // Four nodes are built: node 0 carries the LOD list under test, and node 3 always lists node 2
    // as its own LOD.
    const std::string used = R"("extensionsUsed":["MSFT_lod"],)";
    auto nodes = [](const std::string& lods) {
        return R"("scenes":[{"nodes":[0]}],"nodes":[{"extensions":{"MSFT_lod":)" + lods +
               R"(}},{},{},{"extensions":{"MSFT_lod":{"ids":[2]}}}]})";
    };
    // Node 2 is claimed by both node 0 and node 3; only the later owner, node 3, is reported.
    EXPECT_THAT(scene_errors("{" + used + nodes(R"({"ids":[1,2]})")),
                ElementsAre("nodes[3].extensions.MSFT_lod reuses a LOD target"));
    // A node naming itself as its own LOD is invalid.
    EXPECT_THAT(scene_errors("{" + used + nodes(R"({"ids":[0]})")),
                ElementsAre("nodes[0].extensions.MSFT_lod is invalid"));
    // A list that repeats id 1 (and also names node 3) is reported once as invalid for node 0.
    EXPECT_THAT(scene_errors("{" + used + nodes(R"({"ids":[1,2,3,1]})")),
                ElementsAre("nodes[0].extensions.MSFT_lod is invalid"));
    // Disjoint targets with the extension declared pass cleanly.
    EXPECT_THAT(scene_errors("{" + used + nodes(R"({"ids":[1]})")), IsEmpty());
    // Without `extensionsUsed`, every node using `MSFT_lod` is reported, in node order.
    EXPECT_THAT(
        scene_errors("{" + nodes(R"({"ids":[1]})")),
        ElementsAre("nodes[0] uses MSFT_lod without extensionsUsed", "nodes[3] uses MSFT_lod without extensionsUsed"));
}

// The two separate cycles 0→1→2→0 and 3→4→3 still produce a single cycle message.
TEST(SceneRules, CycleIsReportedOnceAndLongChainsStayLinear) {
    EXPECT_THAT(scene_errors(R"({"scenes":[{}],"nodes":[{"children":[1]},{"children":[2]},{"children":[0]},
                               {"children":[4]},{"children":[3]}]})"),
                ElementsAre("node hierarchy contains a cycle"));
    // A 100000-node chain: the walk must not be quadratic or recursive.
    std::string chain = R"({"scenes":[{"nodes":[0]}],"nodes":[)";
    const int length = 100000;
    for (int i = 0; i < length; ++i) {
        // Node i lists i+1 as its only child, and the last node is empty, giving one chain from
        // the root to node 99999.
        chain += i + 1 < length ? R"({"children":[)" + std::to_string(i + 1) + "]}," : "{}";
    }
    chain += "]}";
    EXPECT_THAT(scene_errors(chain), IsEmpty());
    _BoundedDiagnostics errors;
    // Without mesh bounds (the empty list), a scene yields no bounds, and this is not reported as
    // an error.
    EXPECT_FALSE(_world_bounds(parse(chain), {}, errors).has_value());
    EXPECT_THAT(errors.finish(), IsEmpty());
}

TEST(NodeMatrix, ComposesTranslationRotationScale) {
    const Matrix4 m = _node_matrix(parse(R"({"translation":[1,2,3],"rotation":[0,0,2,0],"scale":[2,3,4]})"));
    // A half turn about Z (the quaternion is normalized first), scaled, then translated.
    const Matrix4 expected = {-2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
    for (std::size_t k = 0; k < 16; ++k) EXPECT_NEAR(m[k], expected[k], 1e-12) << k;
    // A node without transform properties gives the identity.
    EXPECT_EQ(_node_matrix(parse("{}")), IDENTITY_MATRIX);
    // An explicit matrix is taken as given: element 0 is the X scale and element 14 the Z
    // translation.
    const Matrix4 raw = _node_matrix(parse(R"({"matrix":[2,0,0,0,0,2,0,0,0,0,2,0,5,6,7,1]})"));
    EXPECT_EQ(raw[0], 2.0);
    EXPECT_EQ(raw[14], 7.0);
}

TEST(NodeMatrix, RefusesMalformedTransforms) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"matrix":[1,0,0]})", "node matrix must contain 16 finite numbers"},
        {R"({"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,true]})", "node matrix must contain 16 finite numbers"},
        {R"({"translation":[0,0]})", "node TRS is malformed or non-finite"},
        {R"({"scale":"1"})", "node TRS is malformed or non-finite"},
        {R"({"rotation":[0,0,0,0]})", "node quaternion has zero length"},
    };
    // Unlike the validator, `_node_matrix` throws a `ProbeError` whose message has no node index;
    // `ADD_FAILURE` catches a case that returns normally.
    for (const auto& [json, message] : cases) {
        try {
            _node_matrix(parse(json));
            ADD_FAILURE() << json;
        } catch (const ProbeError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(NodeMatrix, MultiplyIsColumnMajor) {
    const Matrix4 translate = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    const Matrix4 scale = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    // translate × scale applies the scale first, so the translation column stays (1,2,3).
    const Matrix4 product = _matrix_multiply(translate, scale);
    EXPECT_EQ(product, (Matrix4{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}));
    // In the reverse order, the translation is scaled by 2, so element 12 becomes 2.
    EXPECT_EQ(_matrix_multiply(scale, translate)[12], 2.0);
}

// Bounds for mesh 0 only, a cube from -1 to 1 on each axis.
std::vector<std::optional<Bounds>> unit_box() {
    return {Bounds{{-1, -1, -1}, {1, 1, 1}}};
}

TEST(WorldBounds, TransformsMeshCornersThroughTheHierarchy) {
    _BoundedDiagnostics errors;
    // The child's scale stretches the cube to ±2, ±3 and ±4. The parent's Y translation of 10 then
    // shifts Y to the range 7 to 13.
    const auto bounds = _world_bounds(
        parse(
            R"({"scenes":[{"nodes":[0]}],"nodes":[{"translation":[0,10,0],"children":[1]},{"mesh":0,"scale":[2,3,4]}]})"),
        unit_box(), errors);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(bounds->min, (std::array<double, 3>{-2, 7, -4}));
    EXPECT_EQ(bounds->max, (std::array<double, 3>{2, 13, 4}));
    EXPECT_THAT(errors.finish(), IsEmpty());
}

TEST(WorldBounds, ReportsBrokenGraphs) {
    // Each broken graph must yield no bounds and exactly the listed messages. In the eighth case
    // the node transform itself is in range, but the X corner 1e38 + 3e38 = 4e38 exceeds the float
    // maximum, so the bounds message appears rather than the transform one.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {R"({})", {"default scene index is invalid"}},
        {R"({"scenes":[{"nodes":{}}]})", {"default scene node list is invalid"}},
        {R"({"scenes":[{"nodes":[3]}],"nodes":[]})", {"scene graph references an invalid node"}},
        {R"({"scenes":[{"nodes":[0]}],"nodes":[{"children":[0]}]})", {"scene graph contains a node cycle"}},
        {R"({"scenes":[{"nodes":[0]}],"nodes":[5]})", {"nodes[0] must be an object"}},
        {R"({"scenes":[{"nodes":[0]}],"nodes":[{"rotation":[0,0,0,0]}]})",
         {"nodes[0]: node quaternion has zero length"}},
        {R"({"scenes":[{"nodes":[0]}],"nodes":[{"translation":[1e300,0,0]}]})",
         {"nodes[0] world transform exceeds finite FLOAT range"}},
        {R"({"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0,"scale":[1e38,1,1],"translation":[3e38,0,0]}]})",
         {"nodes[0] world bounds exceed finite FLOAT range"}},
        {R"({"scenes":[{"nodes":[0]}],"nodes":[{"children":3}]})", {"nodes[0].children must be an array"}},
    };
    for (const auto& [json, expected] : cases) {
        _BoundedDiagnostics errors;
        EXPECT_FALSE(_world_bounds(parse(json), unit_box(), errors).has_value()) << json;
        EXPECT_EQ(errors.finish(), expected) << json;
    }
}

TEST(WorldBounds, BooleansCountAsIndicesInTheTraversal) {
    _BoundedDiagnostics errors;
    // JSON booleans are read as indices: `scene:false` is scene 0, `true` is node 1 and
    // `mesh:false` is mesh 0. So the unit box is placed at identity and its max is (1,1,1).
    const auto bounds = _world_bounds(
        parse(R"({"scene":false,"scenes":[{"nodes":[true]}],"nodes":[{},{"mesh":false}]})"), unit_box(), errors);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(bounds->max, (std::array<double, 3>{1, 1, 1}));
}

// Repeated children and many parents make exponentially many paths; each node is entered once.
TEST(WorldBounds, DiamondGraphsFinishQuickly) {
    std::string json = R"({"scenes":[{"nodes":[0]}],"nodes":[)";
    // Every layer lists its successor twice, so the paths from root to leaf number 2^64; finishing
    // quickly requires each node to be visited once.
    const int layers = 64;
    for (int i = 0; i < layers; ++i) {
        json += R"({"mesh":0,"children":[)" + std::to_string(i + 1) + "," + std::to_string(i + 1) + "]},";
    }
    json += "{}]}";
    _BoundedDiagnostics errors;
    EXPECT_TRUE(_world_bounds(parse(json), unit_box(), errors).has_value());
}

}  // namespace
}  // namespace orvo::probe
