/*
 * Runs mutation tests of the accessor-usage rules against the character GLB. Each case starts from
 * a fresh character_glb, edits its JSON or binary chunk through GlbBuilder, and expects
 * inspection_errors to include one exact line. The helpers reach into the builder's JSON by path:
 * the first primitive and its attributes, an accessor and its buffer view, and the first sampler
 * and channel of animation 0. Later tests cover values that must still pass, shared accessors and
 * images checked once, index bounds judged per primitive, joint palettes per instancing skin, and
 * reading nothing past the binary chunk.
 */
#include "probe/glb/accessor_usage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/inspection.hpp"

namespace orvo::probe {
namespace {

using test::character_glb;
using test::GlbBuilder;
using ::testing::Contains;
using testing::inspection_errors;
using ::testing::IsEmpty;
using testing::Mutation;
using ::testing::Not;

// Path of the first primitive for glb.at, paired with the way inspection messages name that same
// primitive.
constexpr const char* kPrimitive = "/meshes/0/primitives/0";
constexpr const char* kPrefix = "meshes[0].primitives[0]";

// These helpers return references into the builder's JSON, so edits made through them change the
// model that inspection_errors reads afterwards.
JsonValue& primitive(GlbBuilder& glb) {
    return glb.at(kPrimitive);
}
JsonValue& attributes(GlbBuilder& glb) {
    return glb.at(std::string(kPrimitive) + "/attributes");
}
JsonValue& accessor(GlbBuilder& glb, std::int64_t index) {
    return glb.at("/accessors/" + std::to_string(index));
}
// Builds the view's path from the accessor's bufferView member as decimal text. The accessor must
// have that member, since the found pointer is dereferenced.
JsonValue& view_of(GlbBuilder& glb, std::int64_t index) {
    return glb.at("/bufferViews/" + accessor(glb, index).find("bufferView")->integer_decimal());
}
// Sampler 0 of animation 0, whose input and output are the kIdleTimes and kIdleRotations
// accessors, as the cases editing those accessors show.
JsonValue& sampler(GlbBuilder& glb) {
    return glb.at("/animations/0/samplers/0");
}
JsonValue& channel(GlbBuilder& glb) {
    return glb.at("/animations/0/channels/0");
}

// Overwrites component k of element i of a FLOAT accessor of the model.
void put(GlbBuilder& glb, std::int64_t index, std::size_t element, std::size_t k, float value) {
    // Any type but VEC4 is counted as three components, so on a SCALAR accessor only element 0
    // lands where intended. The byte position is the accessor's offset plus (element * components
    // + k) * 4, so component 1 of normal 3 sits (3 * 3 + 1) * 4 = 40 bytes in.
    const auto components = accessor(glb, index).find("type")->as_string() == "VEC4" ? 4u : 3u;
    glb.put_float(glb.accessor_offset(static_cast<std::size_t>(index)) + (element * components + k) * 4, value);
}

// The unedited model is clean, so any error a case below finds comes from that case's edit.
TEST(AccessorUsage, CharacterModelHasNoUsageErrors) {
    EXPECT_THAT(inspection_errors(character_glb()), IsEmpty());
}

// Index cases separate an index that does not resolve (missing, or 99) from one that resolves to
// an accessor made invalid by a count of 0, and from one of the wrong kind (the FLOAT key times).
// Writing 8 into the first index's first byte makes it equal the vertex count, one past the last
// vertex. Writing 16 into byte 4 of the joints data puts a joint index past the palette.
const std::vector<Mutation> kPrimitiveCases = {
    {"no indices", [](GlbBuilder& g) { primitive(g).erase("indices"); },
     std::string(kPrefix) + ".indices is not a valid accessor index"},
    {"indices out of range", [](GlbBuilder& g) { primitive(g).set("indices", JsonValue(99)); },
     std::string(kPrefix) + ".indices is not a valid accessor index"},
    {"indices of an invalid accessor", [](GlbBuilder& g) { accessor(g, test::kIndices).set("count", JsonValue(0)); },
     std::string(kPrefix) + ".indices references an invalid accessor"},
    {"float indices", [](GlbBuilder& g) { primitive(g).set("indices", JsonValue(test::kIdleTimes)); },
     std::string(kPrefix) + ".indices must use an unnormalized unsigned SCALAR accessor"},
    {"normalized indices", [](GlbBuilder& g) { accessor(g, test::kIndices).set("normalized", JsonValue(true)); },
     std::string(kPrefix) + ".indices must use an unnormalized unsigned SCALAR accessor"},
    {"strided indices",
     [](GlbBuilder& g) {
         // Giving the index view a byteStride is enough to break the tight-packing rule for
         // indices.
         view_of(g, test::kIndices).set("byteStride", JsonValue(4));
         accessor(g, test::kIndices).set("count", JsonValue(18));
     },
     std::string(kPrefix) + ".indices must be tightly packed"},
    {"vertex target on indices", [](GlbBuilder& g) { view_of(g, test::kIndices).set("target", JsonValue(34962)); },
     std::string(kPrefix) + ".indices has the wrong bufferView target"},
    {"index equal to the vertex count",
     [](GlbBuilder& g) { g.binary[g.accessor_offset(test::kIndices)] = static_cast<char>(8); },
     std::string(kPrefix) + ".indices contains primitive restart or an out-of-range vertex index"},
    {"attribute counts differ", [](GlbBuilder& g) { accessor(g, test::kNormals).set("count", JsonValue(7)); },
     std::string(kPrefix) + " vertex attribute accessor counts do not match"},
    {"attribute reference invalid", [](GlbBuilder& g) { attributes(g).set("NORMAL", JsonValue("1")); },
     std::string(kPrefix) + ".attributes.NORMAL is not a valid accessor index"},
    {"index target on a vertex view", [](GlbBuilder& g) { view_of(g, test::kNormals).set("target", JsonValue(34963)); },
     std::string(kPrefix) + ".attributes.NORMAL has the wrong bufferView target"},
    {"normal outside its contract", [](GlbBuilder& g) { attributes(g).set("NORMAL", JsonValue(test::kWeights)); },
     std::string(kPrefix) + ".attributes.NORMAL has a component/type/normalized combination unsupported by "
                            "modern-skeletal-v1"},
    {"unnormalized byte texcoords",
     [](GlbBuilder& g) {
         // 32 values make 8 VEC4 elements; unnormalized byte components are not an accepted
         // TEXCOORD_0 combination.
         attributes(g).set("TEXCOORD_0", JsonValue(static_cast<std::int64_t>(g.add_integer_accessor(
                                             5121, std::vector<std::uint32_t>(32, 1), "VEC4", false, 34962))));
     },
     std::string(kPrefix) + ".attributes.TEXCOORD_0 has a component/type/normalized combination unsupported by "
                            "modern-skeletal-v1"},
    {"two-byte texcoord elements",
     [](GlbBuilder& g) {
         // 16 normalized bytes as VEC2 give 8 two-byte elements. That size is not a multiple of 4,
         // so the vertex alignment rule fires.
         attributes(g).set("TEXCOORD_0", JsonValue(static_cast<std::int64_t>(g.add_integer_accessor(
                                             5121, std::vector<std::uint32_t>(16, 255), "VEC2", true, 34962))));
     },
     std::string(kPrefix) + ".attributes.TEXCOORD_0 is not 4-byte vertex aligned"},
    {"NaN normal", [](GlbBuilder& g) { put(g, test::kNormals, 3, 1, std::numeric_limits<float>::quiet_NaN()); },
     std::string(kPrefix) + ".attributes.NORMAL contains NaN or infinity"},
    {"zero normal",
     [](GlbBuilder& g) {
         // All three components of normal 5 are zeroed, leaving a direction of length zero.
         for (std::size_t k = 0; k < 3; ++k) put(g, test::kNormals, 5, k, 0.0f);
     },
     std::string(kPrefix) + ".attributes.NORMAL contains a zero or non-finite direction"},
    {"declared maximum above every value",
     [](GlbBuilder& g) { accessor(g, test::kPositions).find("max")->as_array()[1] = JsonValue(1.9); },
     std::string(kPrefix) + ".attributes.POSITION declared min/max do not match its binary values"},
    {"position without min", [](GlbBuilder& g) { accessor(g, test::kPositions).erase("min"); },
     std::string(kPrefix) + ".attributes.POSITION requires min and max"},
    {"zero weights", [](GlbBuilder& g) { put(g, test::kWeights, 2, 0, 0.0f); },
     std::string(kPrefix) + ".attributes.WEIGHTS_0 must contain non-negative influences with positive total weight"},
    {"negative weight", [](GlbBuilder& g) { put(g, test::kWeights, 2, 1, -0.5f); },
     std::string(kPrefix) + ".attributes.WEIGHTS_0 must contain non-negative influences with positive total weight"},
    {"morph targets", [](GlbBuilder& g) { primitive(g).set("targets", JsonValue::array({JsonValue::object()})); },
     std::string(kPrefix) + " uses morph targets; cache v1 requires a non-morphed export"},
    {"skinned mesh drawn without skin", [](GlbBuilder& g) { g.at("/nodes/0").erase("skin"); },
     std::string(kPrefix) + " has JOINTS_0 but is instantiated without a valid skin"},
    {"skinned mesh also drawn unskinned", [](GlbBuilder& g) { g.at("/nodes/17").set("mesh", JsonValue(0)); },
     std::string(kPrefix) + " has JOINTS_0 but is instantiated without a valid skin"},
    {"joint index beyond the palette",
     [](GlbBuilder& g) { g.binary[g.accessor_offset(test::kJoints) + 4] = static_cast<char>(16); },
     std::string(kPrefix) + ".attributes.JOINTS_0 exceeds an instanced skin palette"},
    {"skin without joint attributes",
     [](GlbBuilder& g) {
         // With both attributes gone, node 0 still draws the mesh with its skin, but the mesh has
         // no JOINTS_0 for that skin to use.
         attributes(g).erase("JOINTS_0");
         attributes(g).erase("WEIGHTS_0");
     },
     std::string(kPrefix) + " is instantiated with a skin but has no valid JOINTS_0"},
    {"vertex views shared without stride",
     [](GlbBuilder& g) {
         // Normals move onto the positions' view, which the expected line shows is view 0 without
         // a byteStride.
         accessor(g, test::kNormals).set("bufferView", *accessor(g, test::kPositions).find("bufferView"));
     },
     "bufferViews[0] is shared by vertex attributes but has no byteStride"},
    {"mesh primitives empty", [](GlbBuilder& g) { g.at("/meshes/0").set("primitives", JsonValue::array()); },
     "meshes[0].primitives must be a non-empty array"},
    {"primitive not an object", [](GlbBuilder& g) { g.at("/meshes/0/primitives").push_back(JsonValue(3)); },
     "meshes[0].primitives[1] must be an object"},
};

// images[1] and skins[1] come from appended entries, and a bufferView of -1 never resolves. Joint
// 18 is one past the last of the model's 18 nodes (0 to 17). A count of 15 differs from the skin's
// joint count, and accessor index 40 resolves to nothing.
const std::vector<Mutation> kImageSkinCases = {
    {"image not an object", [](GlbBuilder& g) { g.at("/images").push_back(JsonValue("png")); },
     "images[1] must be an object"},
    {"image view invalid", [](GlbBuilder& g) { g.at("/images/0").set("bufferView", JsonValue(-1)); },
     "images[0].bufferView is invalid"},
    {"image view with target",
     [](GlbBuilder& g) {
         // A vertex target on the view an image uses breaks the rule that image views carry
         // neither byteStride nor target.
         g.at("/bufferViews/" + g.at("/images/0/bufferView").integer_decimal()).set("target", JsonValue(34962));
     },
     "images[0] bufferView must not define byteStride or target"},
    {"jpeg image", [](GlbBuilder& g) { g.at("/images/0").set("mimeType", JsonValue("image/jpeg")); },
     "images[0].mimeType must be 'image/png' or 'image/ktx2' for modern-skeletal-v1"},
    {"damaged PNG",
     [](GlbBuilder& g) {
         // Locates image 0's bytes through its view's byteOffset into the binary chunk.
         const auto view = g.at("/images/0/bufferView").integer_decimal();
         // Byte 20 lies past the 8-byte PNG signature and the first chunk's 4-byte length and
         // 4-byte type, inside that chunk's data. Flipping one bit there leaves the chunk's stored
         // CRC wrong.
         g.binary[static_cast<std::size_t>(*g.at("/bufferViews/" + view + "/byteOffset").as_int64()) + 20] ^= 1;
     },
     "images[0] PNG has a bad chunk checksum"},
    {"PNG declared as KTX2", [](GlbBuilder& g) { g.at("/images/0").set("mimeType", JsonValue("image/ktx2")); },
     "images[0] is not a KTX2 file"},
    {"repeated skin joint", [](GlbBuilder& g) { g.at("/skins/0/joints").as_array()[1] = JsonValue(1); },
     "skins[0].joints must be unique valid nodes"},
    {"skin joint out of range", [](GlbBuilder& g) { g.at("/skins/0/joints").as_array()[1] = JsonValue(18); },
     "skins[0].joints must be unique valid nodes"},
    {"skin not an object", [](GlbBuilder& g) { g.at("/skins").push_back(JsonValue::array()); },
     "skins[1] must be an object"},
    {"inverse binds of another count",
     [](GlbBuilder& g) { accessor(g, test::kInverseBindMatrices).set("count", JsonValue(15)); },
     "skins[0].inverseBindMatrices must be a FLOAT MAT4 accessor matching the joint count"},
    {"inverse binds strided",
     [](GlbBuilder& g) { view_of(g, test::kInverseBindMatrices).set("byteStride", JsonValue(64)); },
     "skins[0].inverseBindMatrices must be tightly packed"},
    {"inverse binds not an accessor", [](GlbBuilder& g) { g.at("/skins/0").set("inverseBindMatrices", JsonValue(40)); },
     "skins[0].inverseBindMatrices is not a valid accessor index"},
};

// animations[2] shows the model has two animations. samplers[1] and a sampler index of 1 show
// animation 0 has one sampler, and node 18 is one past the last node. A byteStride of 4 on the key
// times, equal to their element size, is still reported. CUBICSPLINE without new data mismatches
// counts, since that interpolation stores an in-tangent, value and out-tangent per key. An output
// of 99 makes the sampler unresolvable, so its channel is reported too.
const std::vector<Mutation> kAnimationCases = {
    {"animation not an object", [](GlbBuilder& g) { g.at("/animations").push_back(JsonValue(1)); },
     "animations[2] must be an object"},
    {"no samplers", [](GlbBuilder& g) { g.at("/animations/0").set("samplers", JsonValue::array()); },
     "animations[0].samplers must be non-empty"},
    {"no channels", [](GlbBuilder& g) { g.at("/animations/0").erase("channels"); },
     "animations[0].channels must be non-empty"},
    {"sampler not an object", [](GlbBuilder& g) { g.at("/animations/0/samplers").push_back(JsonValue()); },
     "animations[0].samplers[1] must be an object"},
    {"unknown interpolation", [](GlbBuilder& g) { sampler(g).set("interpolation", JsonValue("CUBIC")); },
     "animations[0].samplers[0].interpolation is unsupported"},
    {"integer key times", [](GlbBuilder& g) { sampler(g).set("input", JsonValue(test::kIndices)); },
     "animations[0].samplers[0].input must be an unnormalized FLOAT SCALAR"},
    {"key times without max", [](GlbBuilder& g) { accessor(g, test::kIdleTimes).erase("max"); },
     "animations[0].samplers[0].input requires min and max"},
    {"repeated key time", [](GlbBuilder& g) { put(g, test::kIdleTimes, 0, 0, 1.0f); },
     "animations[0].samplers[0].input values must be finite, non-negative, and strictly increasing"},
    {"declared end time differs",
     [](GlbBuilder& g) { accessor(g, test::kIdleTimes).set("max", JsonValue::array({JsonValue(2.0)})); },
     "animations[0].samplers[0].input declared min/max do not match its binary values"},
    {"strided key times", [](GlbBuilder& g) { view_of(g, test::kIdleTimes).set("byteStride", JsonValue(4)); },
     "animations[0].samplers[0].input must be tightly packed"},
    {"integer output", [](GlbBuilder& g) { sampler(g).set("output", JsonValue(test::kJoints)); },
     "animations[0].samplers[0].output must use unnormalized FLOAT components"},
    {"infinite output",
     [](GlbBuilder& g) { put(g, test::kIdleRotations, 1, 2, std::numeric_limits<float>::infinity()); },
     "animations[0].samplers[0].output contains NaN or infinity"},
    {"channel sampler invalid", [](GlbBuilder& g) { channel(g).set("sampler", JsonValue(1)); },
     "animations[0].channels[0].sampler is invalid"},
    {"channel of an unresolved sampler", [](GlbBuilder& g) { sampler(g).set("output", JsonValue(99)); },
     "animations[0].channels[0].sampler is invalid"},
    {"channel target not an object", [](GlbBuilder& g) { channel(g).set("target", JsonValue(0)); },
     "animations[0].channels[0].target must be an object"},
    {"channel node invalid", [](GlbBuilder& g) { g.at("/animations/0/channels/0/target").set("node", JsonValue(18)); },
     "animations[0].channels[0].target.node is invalid"},
    {"weights channel",
     [](GlbBuilder& g) { g.at("/animations/0/channels/0/target").set("path", JsonValue("weights")); },
     "animations[0].channels[0].target.path is unsupported by modern-skeletal-v1"},
    {"duplicate target", [](GlbBuilder& g) { g.at("/animations/0/channels").push_back(JsonValue(channel(g))); },
     "animations[0].channels[1] duplicates an animation target"},
    {"rotation with VEC3 output", [](GlbBuilder& g) { sampler(g).set("output", JsonValue(test::kSteerTranslations)); },
     "animations[0].channels[0] output accessor must use VEC4 for rotation"},
    {"counts differ", [](GlbBuilder& g) { sampler(g).set("interpolation", JsonValue("CUBICSPLINE")); },
     "animations[0].channels[0] input/output accessor counts do not match"},
    {"non-unit rotation key", [](GlbBuilder& g) { put(g, test::kIdleRotations, 1, 3, 0.9f); },
     "animations[0].channels[0] rotation key is not a unit quaternion"},
};

// Uses Contains rather than equality, since one edit may raise further lines; the case name tags a
// failing expectation.
void run_cases(const std::vector<Mutation>& cases) {
    for (const auto& mutation : cases) {
        GlbBuilder glb = character_glb();
        mutation.change(glb);
        EXPECT_THAT(inspection_errors(glb), Contains(mutation.expected)) << mutation.name;
    }
}

TEST(AccessorUsage, PrimitiveRules) {
    run_cases(kPrimitiveCases);
}
TEST(AccessorUsage, ImageAndSkinRules) {
    run_cases(kImageSkinCases);
}
TEST(AccessorUsage, AnimationRules) {
    run_cases(kAnimationCases);
}

TEST(AccessorUsage, DegenerateButAcceptedValues) {
    GlbBuilder glb = character_glb();
    // A short normal, byte weights of 1/255, a declared max written as the decimal of a binary32 value.
    for (std::size_t k = 0; k < 3; ++k) put(glb, test::kNormals, 0, k, k == 2 ? 0.001f : 0.0f);
    // Accepted although 1.8 has no exact binary32 form, so the match cannot be exact equality
    // between this double and the stored float.
    accessor(glb, test::kPositions).find("max")->as_array()[1] = JsonValue(1.8);
    // Eight VEC4 elements, one per vertex, each with a single 1 in the first slot, so every total
    // weight is 1/255: tiny but positive.
    const auto weights = glb.add_integer_accessor(
        5121, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4",
        true, 34962);
    attributes(glb).set("WEIGHTS_0", JsonValue(static_cast<std::int64_t>(weights)));
    EXPECT_THAT(inspection_errors(glb), IsEmpty());
}

TEST(AccessorUsage, TangentRules) {
    // Adds one VEC4 tangent to each of the 8 vertices, with w = 1 everywhere except vertex 6,
    // which takes the given w.
    auto with_tangent_w = [](float w) {
        GlbBuilder glb = character_glb();
        std::vector<float> tangents;
        for (int i = 0; i < 8; ++i) tangents.insert(tangents.end(), {1.0f, 0.0f, 0.0f, i == 6 ? w : 1.0f});
        attributes(glb).set(
            "TANGENT", JsonValue(static_cast<std::int64_t>(glb.add_float_accessor(tangents, "VEC4", false, 34962))));
        return inspection_errors(glb);
    };
    // -1 is an accepted handedness; 0.5 is neither -1 nor 1.
    EXPECT_THAT(with_tangent_w(-1.0f), IsEmpty());
    EXPECT_THAT(with_tangent_w(0.5f),
                Contains(std::string(kPrefix) + ".attributes.TANGENT tangent handedness must be -1 or 1"));
}

// 36 indices, all 0 except one 65535, which is refused as primitive restart even though every
// other index is in range.
TEST(AccessorUsage, IndexRestartValuesAreRefusedWhateverTheVertexCount) {
    GlbBuilder glb = character_glb();
    std::vector<std::uint32_t> indices(36, 0);
    indices[4] = 65535;
    primitive(glb).set(
        "indices",
        JsonValue(static_cast<std::int64_t>(glb.add_integer_accessor(5123, indices, "SCALAR", false, 34963))));
    EXPECT_THAT(inspection_errors(glb),
                Contains(std::string(kPrefix) + ".indices contains primitive restart or an out-of-range vertex index"));
}

// Position max[0] is set to 5.0 and the primitive is duplicated, so two primitives use one
// mismatching accessor. The mismatch is reported once, under primitives[0].
TEST(AccessorUsage, SharedAccessorIsScannedOnceAndReportedOnce) {
    GlbBuilder glb = character_glb();
    accessor(glb, test::kPositions).find("max")->as_array()[0] = JsonValue(5.0);
    glb.at("/meshes/0/primitives").push_back(JsonValue(primitive(glb)));
    const auto errors = inspection_errors(glb);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& line) { return line.find("declared min/max") != std::string::npos; }),
              1);
    EXPECT_THAT(errors, Contains(std::string(kPrefix) +
                                 ".attributes.POSITION declared min/max do not match its binary values"));
}

TEST(AccessorUsage, CubicSplineRotationChecksOnlyTheKeyValues) {
    // Two keys, each an in-tangent, value and out-tangent VEC4, for 24 floats in all. The values
    // (0, 0, 0, 1) are unit quaternions, while tangents (t, 0, 0, 0) are not for t = 0.3 or 0, yet
    // both runs are clean.
    auto cubic = [](float tangent) {
        GlbBuilder glb = character_glb();
        // Per key: in-tangent, value, out-tangent; the tangents need not be unit quaternions.
        const std::vector<float> keys = {tangent, 0, 0, 0, 0, 0, 0, 1, tangent, 0, 0, 0,
                                         tangent, 0, 0, 0, 0, 0, 0, 1, tangent, 0, 0, 0};
        sampler(glb).set("output", JsonValue(static_cast<std::int64_t>(glb.add_float_accessor(keys, "VEC4"))));
        sampler(glb).set("interpolation", JsonValue("CUBICSPLINE"));
        return inspection_errors(glb);
    };
    EXPECT_THAT(cubic(0.3f), IsEmpty());
    EXPECT_THAT(cubic(0.0f), IsEmpty());
}

// Animation 1's first channel becomes a rotation channel fed by the idle keys, the target the test
// name says animation 0 already drives. Duplicate targets are refused only within one animation,
// as in the duplicate-target case.
TEST(AccessorUsage, SameTargetInTwoAnimationsIsAllowed) {
    GlbBuilder glb = character_glb();
    glb.at("/animations/1/channels/0/target").set("path", JsonValue("rotation"));
    glb.at("/animations/1/samplers/0").set("output", JsonValue(test::kIdleRotations));
    glb.at("/animations/1/samplers/0").set("input", JsonValue(test::kIdleTimes));
    EXPECT_THAT(inspection_errors(glb), IsEmpty());
}

TEST(AccessorUsage, SingleKeyAtTimeZeroPasses) {
    GlbBuilder glb = character_glb();
    // A single key at time 0 with the identity rotation (0, 0, 0, 1) makes an animation of zero
    // length that still passes.
    sampler(glb).set("input", JsonValue(static_cast<std::int64_t>(glb.add_float_accessor({0.0f}, "SCALAR", true))));
    sampler(glb).set("output", JsonValue(static_cast<std::int64_t>(glb.add_float_accessor({0, 0, 0, 1}, "VEC4"))));
    EXPECT_THAT(inspection_errors(glb), IsEmpty());
}

// When the buffer length is not established, descriptors may point past the binary chunk; the value
// rules must then read nothing (the model is already refused).
TEST(AccessorUsage, NeverReadsPastTheBinaryChunk) {
    GlbBuilder glb = character_glb();
    // A second buffer leaves the buffer length unestablished. The positions and indices views then
    // move to byte offset 1 << 20 = 1,048,576, beyond the binary chunk.
    glb.document.find("buffers")->push_back(JsonValue::object({{"byteLength", JsonValue(4)}}));
    view_of(glb, test::kPositions).set("byteOffset", JsonValue(1 << 20));
    view_of(glb, test::kIndices).set("byteOffset", JsonValue(1 << 20));
    const auto errors = inspection_errors(glb);
    EXPECT_THAT(errors, Contains("source GLB must declare exactly one embedded buffer"));
    // The missing index-range line shows the index values were not read from outside the chunk.
    EXPECT_THAT(errors, Not(Contains(std::string(kPrefix) + ".indices contains primitive restart or an out-of-range "
                                                            "vertex index")));
}

}  // namespace
}  // namespace orvo::probe

namespace orvo::probe {
namespace {

// One index accessor shared by primitives of different vertex counts is judged per primitive.
TEST(AccessorUsage, SharedIndicesAreJudgedAgainstEachPrimitivesVertexCount) {
    GlbBuilder glb = character_glb();
    // Four positions make a second primitive that reuses primitive 0's indices. Those indices
    // reach past vertex 3, out of range there but fine for the 8-vertex primitive 0.
    std::vector<float> positions;
    for (int i = 0; i < 4; ++i) positions.insert(positions.end(), {0.0f, static_cast<float>(i), 0.0f});
    const auto small = static_cast<std::int64_t>(glb.add_float_accessor(positions, "VEC3", true, 34962));
    JsonValue second = primitive(glb);
    second.set("attributes", JsonValue::object({{"POSITION", JsonValue(small)}}));
    glb.at("/meshes/0/primitives").push_back(std::move(second));
    const auto errors = inspection_errors(glb);
    EXPECT_THAT(errors,
                Contains("meshes[0].primitives[1].indices contains primitive restart or an out-of-range vertex index"));
    EXPECT_THAT(errors, Not(Contains(std::string(kPrefix) +
                                     ".indices contains primitive restart or an out-of-range vertex index")));
}

// A mesh drawn with several skins must fit the smallest palette.
TEST(AccessorUsage, JointIndicesMustFitEveryInstancedPalette) {
    GlbBuilder glb = character_glb();
    // A second skin of four joints (nodes 1 to 4) and a new node 18 that draws mesh 0 with it,
    // added to scene 0.
    glb.at("/skins").push_back(
        JsonValue::object({{"joints", JsonValue::array({JsonValue(1), JsonValue(2), JsonValue(3), JsonValue(4)})}}));
    glb.at("/nodes").push_back(
        JsonValue::object({{"name", JsonValue("twin")}, {"mesh", JsonValue(0)}, {"skin", JsonValue(1)}}));
    glb.at("/scenes/0/nodes").push_back(JsonValue(18));
    EXPECT_THAT(inspection_errors(glb), IsEmpty());  // joint indices 0 and 3 fit four joints
    // Joint index 4 fits skin 0's palette but not skin 1's four joints, so the smallest palette
    // decides.
    glb.binary[glb.accessor_offset(test::kJoints) + 4] = static_cast<char>(4);
    EXPECT_THAT(inspection_errors(glb),
                Contains(std::string(kPrefix) + ".attributes.JOINTS_0 exceeds an instanced skin palette"));
}

// Images that share bytes share one check; each still gets its own line.
TEST(AccessorUsage, ImagesSharingBytesAreCheckedOnceAndReportedEach) {
    // Damages image 0's PNG as in the image cases, then copies image 0 twice so that three images
    // share one view.
    GlbBuilder glb = character_glb();
    const auto view = glb.at("/images/0/bufferView").integer_decimal();
    glb.binary[static_cast<std::size_t>(*glb.at("/bufferViews/" + view + "/byteOffset").as_int64()) + 20] ^= 1;
    for (int i = 0; i < 2; ++i) glb.at("/images").push_back(JsonValue(glb.at("/images/0")));
    const auto errors = inspection_errors(glb);
    // Each image gets its own line even though the shared bytes are checked once.
    for (const char* line : {"images[0] PNG has a bad chunk checksum", "images[1] PNG has a bad chunk checksum",
                             "images[2] PNG has a bad chunk checksum"}) {
        EXPECT_THAT(errors, Contains(line));
    }
}

}  // namespace
}  // namespace orvo::probe
