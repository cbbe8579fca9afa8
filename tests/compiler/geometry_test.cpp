/*
 * Unit tests for the geometry stage: a fixture builds a small glTF quad in memory, `compile` runs
 * it through `build_geometry` and then `build_primitive_records`, and `refusal` turns a thrown
 * `CompileError` into its message. Each test starts from a fresh quad, changes the document
 * through references into it, and only then compiles, because `finish()` freezes the document the
 * reader sees. The tests pin down how vertices are repaired and given defaults, how weights are
 * normalized, how tangent repairs are counted, how meshes are shared across nodes, and the exact
 * wording of each refusal.
 */
#include "compiler/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "compiler/errors.hpp"
#include "support/gltf_builder.hpp"

namespace orvo::compiler {
namespace {

using test::GltfBuilder;

// A unit quad facing +z (4 vertices, 2 triangles) instanced by node 0, with extra attributes given
// as (semantic, accessor builder) pairs.
struct Quad {
    GltfBuilder gltf;
    // Reaches `meshes[0].primitives[0]` without checking, so it relies on `quad()` having pushed
    // that mesh. It returns a reference, so edits land in the builder's document before `compile`
    // calls `finish()`.
    JsonValue& primitive() { return gltf.document().find("meshes")->as_array()[0].find("primitives")->as_array()[0]; }
    JsonValue& attributes() { return *primitive().find("attributes"); }
};

// Accessors are added in this order, so their indices are fixed: 0 POSITION, 1 NORMAL, 2
// TEXCOORD_0 and 3 indices. The refusal cases depend on that order when they edit accessors 2 and
// 3 by number.
Quad quad() {
    Quad q;
    const auto position = q.gltf.add_floats("VEC3", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    // Per-vertex normals: vertex 0 and vertex 3 are unit +z, vertex 1 is (0, 0, 2) so it needs
    // normalizing, and vertex 2 is all zero so it takes the fallback.
    const auto normal = q.gltf.add_floats("VEC3", {0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 0, 1});
    const auto texcoord = q.gltf.add_floats("VEC2", {0, 0, 1, 0, 1, 1, 0, 1});
    // Two triangles, 0-1-2 and 0-2-3, covering the four corners.
    const auto indices = q.gltf.add_accessor(test::UNSIGNED_SHORT, "SCALAR", 6, test::u16_bytes({0, 1, 2, 0, 2, 3}));
    JsonValue attributes = JsonValue::object({{"POSITION", position}, {"NORMAL", normal}, {"TEXCOORD_0", texcoord}});
    q.gltf.push("meshes",
                JsonValue::object({{"primitives", JsonValue::array({JsonValue::object(
                                                      {{"attributes", attributes}, {"indices", indices}})})}}));
    // Without a node instancing mesh 0, compilation is refused with "no scene node instantiates a
    // mesh".
    q.gltf.push("nodes", JsonValue::object({{"mesh", 0}}));
    return q;
}

struct Compiled {
    Geometry geometry;
    std::vector<PrimitiveRecord> primitives;
};

// An empty `lod_levels` is replaced by one zero per node, since the tests pass one LOD level per
// node. A new `PayloadBudget` is made for each call.
Compiled compile(Quad& q, std::vector<std::uint32_t> lod_levels = {}) {
    const JsonValue document = q.gltf.finish();
    const AccessorReader reader(document, q.gltf.binary());
    PayloadBudget budget;
    Compiled compiled{build_geometry(document, reader, budget), {}};
    if (lod_levels.empty()) lod_levels.assign(document.find("nodes")->as_array().size(), 0);
    compiled.primitives = build_primitive_records(document, compiled.geometry, lod_levels);
    return compiled;
}

// Only `CompileError` is caught, and any other exception still fails the test. Returning
// "accepted" on success lets valid and invalid cases be compared as plain strings.
std::string refusal(Quad& q) {
    try {
        compile(q);
    } catch (const CompileError& error) {
        return error.what();
    }
    return "accepted";
}

TEST(Geometry, WritesTheVertexContract) {
    Quad q = quad();
    const Compiled compiled = compile(q);
    const auto& vertices = compiled.geometry.vertices;
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices[1].normal, (Vec3{0, 0, 1}));  // (0, 0, 2) made unit
    EXPECT_EQ(vertices[2].normal, (Vec3{0, 1, 0}));  // a zero normal becomes +y
    // No TANGENT attribute is present, so this tangent is generated. `generated_primitives` counts
    // that below.
    EXPECT_EQ(vertices[0].tangent, (Vec4{1, 0, 0, 1}));
    // Without JOINTS_0 and WEIGHTS_0, every vertex gets joint 0 with full weight.
    EXPECT_EQ(vertices[3].joints, (std::array<std::uint16_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(vertices[3].weights, (Vec4{1, 0, 0, 0}));
    EXPECT_EQ(vertices[2].texcoord, (Vec2{1, 1}));
    ASSERT_EQ(compiled.geometry.indices.size(), 6u);
    EXPECT_EQ(compiled.geometry.counters.generated_primitives, 1u);
    EXPECT_EQ(compiled.geometry.counters.authored_primitives, 0u);
    ASSERT_EQ(compiled.primitives.size(), 1u);
    // A primitive or node with no material or skin is recorded as `NO_INDEX`.
    EXPECT_EQ(compiled.primitives[0].material, NO_INDEX);
    EXPECT_EQ(compiled.primitives[0].skin, NO_INDEX);
}

TEST(Geometry, WeightsAreScaledToSumOne) {
    struct Case {
        const char* name;
        std::uint32_t component_type;
        std::string bytes;
        Vec4 expected;
    };
    // Integer weights are normalized first: 255 becomes 1.0, so {255, 255} gives {0.5, 0.5}, and
    // one u16 step (1/65535) scales up to 1. A sum at or below the threshold, such as 1e-13, is
    // treated like all zeros and becomes {1, 0, 0, 0}.
    const Case cases[] = {
        {"all zero", test::FLOAT, test::f32_bytes({0, 0, 0, 0}), {1, 0, 0, 0}},
        {"two halves", test::FLOAT, test::f32_bytes({2, 2, 0, 0}), {0.5, 0.5, 0, 0}},
        {"below the threshold", test::FLOAT, test::f32_bytes({1e-13, 0, 0, 0}), {1, 0, 0, 0}},
        {"normalized bytes", test::UNSIGNED_BYTE, test::u8_bytes({255, 255, 0, 0}), {0.5, 0.5, 0, 0}},
        {"one normalized step", test::UNSIGNED_SHORT, test::u16_bytes({1, 0, 0, 0}), {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Quad q = quad();
        std::string bytes;
        // The same four-component weight is repeated for all four vertices, so the accessor count
        // of 4 matches POSITION.
        for (int v = 0; v < 4; ++v) bytes += c.bytes;
        // The final argument sets the accessor's normalized flag for integer component types only.
        const auto weights = q.gltf.add_accessor(c.component_type, "VEC4", 4, bytes, c.component_type != test::FLOAT);
        // There are 16 joint bytes of value 3, four per vertex. The `joints[1]` check confirms
        // that joints are read alongside the weights.
        const auto joints =
            q.gltf.add_accessor(test::UNSIGNED_BYTE, "VEC4", 4, test::u8_bytes(std::vector<std::uint32_t>(16, 3)));
        q.attributes().set("WEIGHTS_0", weights);
        q.attributes().set("JOINTS_0", joints);
        const Compiled compiled = compile(q);
        EXPECT_EQ(compiled.geometry.vertices[0].weights, c.expected) << c.name;
        EXPECT_EQ(compiled.geometry.vertices[0].joints[1], 3) << c.name;
    }
}

TEST(Geometry, AuthoredTangentsAreCountedAndTalliedPerMaterial) {
    Quad q = quad();
    // Vertex 0 sound, vertex 1 not unit (repaired), vertex 2 parallel to its normal (+y after the zero
    // normal's fallback: repaired and fallback), vertex 3 sound.
    q.attributes().set("TANGENT", q.gltf.add_floats("VEC4", {1, 0, 0, 1, 3, 0, 0, 1, 0, 1, 0, -1, 1, 0, 0, 1}));
    // Material 2 is the key under which `fallback_tally` records this primitive's fallback vertex.
    q.primitive().set("material", 2);
    const Compiled compiled = compile(q);
    const auto& counters = compiled.geometry.counters;
    EXPECT_EQ(counters.authored_primitives, 1u);
    EXPECT_EQ(counters.generated_primitives, 0u);
    EXPECT_EQ(counters.authored_repaired_vertices, 2u);
    EXPECT_EQ(counters.fallback_vertices, 1u);
    EXPECT_EQ(compiled.geometry.fallback_tally.at(2), 1u);
    // The fallback replaces the direction with +x but keeps the authored handedness of -1.
    EXPECT_EQ(compiled.geometry.vertices[2].tangent, (Vec4{1, 0, 0, -1}));
    EXPECT_EQ(compiled.primitives[0].material, 2u);
}

TEST(Geometry, MeshesAreCompiledOnceAndInstancedPerNode) {
    Quad q = quad();
    // A second mesh that no node instances, then two more nodes: one instancing mesh 0 again with a
    // skin and LOD level 2, one without a mesh.
    q.gltf.push("meshes", q.gltf.document().find("meshes")->as_array()[0]);
    q.gltf.push("nodes", JsonValue::object({{"mesh", 0}, {"skin", 0}}));
    q.gltf.push("nodes", JsonValue::object({{"name", "empty"}}));
    // One LOD level per node, in node order. The third node has no mesh, so it produces no record
    // and its level is unused.
    const Compiled compiled = compile(q, {0, 2, 0});
    EXPECT_EQ(compiled.geometry.vertices.size(), 8u);
    EXPECT_EQ(compiled.geometry.indices.size(), 12u);
    // Index 6 is the first index of mesh 1. Its value is offset by mesh 0's four vertices, so it
    // reads 4 rather than 0.
    EXPECT_EQ(compiled.geometry.indices[6].vertex, 4u);  // the second mesh's indices are absolute
    ASSERT_EQ(compiled.primitives.size(), 2u);
    // Node 1 instances mesh 0 again, so its record points at the same vertex and index ranges
    // instead of a second copy.
    EXPECT_EQ(compiled.primitives[1].first_vertex, compiled.primitives[0].first_vertex);
    EXPECT_EQ(compiled.primitives[1].first_index, compiled.primitives[0].first_index);
    EXPECT_EQ(compiled.primitives[1].node, 1u);
    EXPECT_EQ(compiled.primitives[1].skin, 0u);
    EXPECT_EQ(compiled.primitives[1].lod_level, 2u);
}

TEST(Geometry, RefusesPrimitivesOutsideTheVertexContract) {
    struct Case {
        const char* name;
        std::function<void(Quad&)> change;
        std::string expected;
    };
    // Lets a case edit an accessor in place by its index in the builder's document.
    auto accessor = [](Quad& q, std::size_t index) -> JsonValue& {
        return q.gltf.document().find("accessors")->as_array()[index];
    };
    // Cases that expect "accepted" mark the edges: mode 4.0 counts as triangles even though it is
    // a real number, an empty targets array counts as no morph targets, 65535 is the largest joint
    // allowed, and a negative material means none.
    const Case cases[] = {
        {"lines", [](Quad& q) { q.primitive().set("mode", 1); }, "mesh[0] primitive[0] is not triangles"},
        {"mode 4.0 is triangles", [](Quad& q) { q.primitive().set("mode", 4.0); }, "accepted"},
        {"morph targets", [](Quad& q) { q.primitive().set("targets", JsonValue::array({JsonValue::object()})); },
         "morph target geometry is not yet supported by cache version 1"},
        {"empty targets", [](Quad& q) { q.primitive().set("targets", JsonValue::array()); }, "accepted"},
        {"attributes array", [](Quad& q) { q.primitive().set("attributes", JsonValue::array()); },
         "primitive attributes must be an object"},
        {"no POSITION", [](Quad& q) { q.attributes().erase("POSITION"); }, "invalid accessor index null"},
        {"count mismatch", [&](Quad& q) { accessor(q, 2).set("count", 3); },
         "POSITION, NORMAL, and TEXCOORD_0 counts must match and be nonzero"},
        {"no indices", [](Quad& q) { q.primitive().erase("indices"); }, "invalid accessor index null"},
        {"index count 4", [&](Quad& q) { accessor(q, 3).set("count", 4); },
         "primitive index count must be nonzero and divisible by three"},
        {"index beyond the positions",
         [](Quad& q) {
             // A fresh three-index accessor whose 4 is one past the four positions.
             q.primitive().set("indices",
                               q.gltf.add_accessor(test::UNSIGNED_INT, "SCALAR", 3, test::u32_bytes({0, 1, 4})));
         },
         "primitive index exceeds POSITION accessor"},
        {"index beyond the vertices with authored tangents",
         [](Quad& q) {
             // Four valid tangents keep the attribute counts equal, so the same bad index is
             // reported in different words when tangents are authored.
             q.attributes().set("TANGENT", q.gltf.add_floats("VEC4", {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));
             q.primitive().set("indices",
                               q.gltf.add_accessor(test::UNSIGNED_INT, "SCALAR", 3, test::u32_bytes({0, 1, 4})));
         },
         "primitive index exceeds its vertex count"},
        {"short tangent list",
         [](Quad& q) {
             // Only one tangent against four positions.
             q.attributes().set("TANGENT", q.gltf.add_floats("VEC4", {1, 0, 0, 1}));
         },
         "primitive vertex attribute counts do not match"},
        {"two-component positions",
         [](Quad& q) {
             q.attributes().set("TANGENT", q.gltf.add_floats("VEC4", {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));
             // The tangent is present so that this type check is reached with authored tangents.
             q.attributes().set("POSITION", q.gltf.add_floats("VEC2", {0, 0, 1, 0, 1, 1, 0, 1}));
         },
         "primitive vertex attribute has the wrong type"},
        {"three-component texture coordinates",
         [](Quad& q) {
             // Without authored tangents, a three-component TEXCOORD_0 is refused with the same
             // wording as the two-component POSITION above.
             q.attributes().set("TEXCOORD_0", q.gltf.add_floats("VEC3", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
         },
         "primitive vertex attribute has the wrong type"},
        {"four-component normals",
         [](Quad& q) { q.attributes().set("NORMAL", q.gltf.add_floats("VEC4", std::vector<double>(16, 1.0))); },
         "vector must contain three components"},
        {"non-finite position",
         [](Quad& q) {
             q.attributes().set("TANGENT", q.gltf.add_floats("VEC4", {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));
             // The infinite value is vertex 1's x coordinate.
             q.attributes().set("POSITION", q.gltf.add_floats("VEC3", {0, 0, 0, INFINITY, 0, 0, 1, 1, 0, 0, 1, 0}));
         },
         "POSITION contains a non-finite value"},
        {"joint beyond 16 bits",
         [](Quad& q) {
             // Sixteen values of 65536, one more than uint16 can hold, on every joint of every
             // vertex.
             q.attributes().set("JOINTS_0",
                                q.gltf.add_accessor(test::UNSIGNED_INT, "VEC4", 4,
                                                    test::u32_bytes(std::vector<std::uint32_t>(16, 65536))));
         },
         "JOINTS_0 value exceeds uint16"},
        {"largest 16-bit joint",
         [](Quad& q) {
             q.attributes().set("JOINTS_0",
                                q.gltf.add_accessor(test::UNSIGNED_INT, "VEC4", 4,
                                                    test::u32_bytes(std::vector<std::uint32_t>(16, 65535))));
         },
         "accepted"},
        {"negative weight",
         [](Quad& q) {
             // Vertex 0's second weight is negative. The three-component case that follows is
             // refused with the same message.
             q.attributes().set("WEIGHTS_0",
                                q.gltf.add_floats("VEC4", {1, -0.5, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
         },
         "WEIGHTS_0 must contain four non-negative values"},
        {"three weights",
         [](Quad& q) { q.attributes().set("WEIGHTS_0", q.gltf.add_floats("VEC3", std::vector<double>(12, 1.0))); },
         "WEIGHTS_0 must contain four non-negative values"},
        {"Boolean material", [](Quad& q) { q.primitive().set("material", true); },
         "primitive material index is invalid"},
        {"negative material means none", [](Quad& q) { q.primitive().set("material", -3); }, "accepted"},
        {"mesh not an object", [](Quad& q) { q.gltf.push("meshes", 5); }, "mesh[1] must be an object"},
        {"node names a missing mesh",
         [](Quad& q) {
             // Node 1 names mesh 1, which does not exist because only mesh 0 was pushed.
             q.gltf.push("nodes", JsonValue::object({{"mesh", 1}}));
         },
         "node[1] has an invalid mesh"},
        {"node mesh as text",
         [](Quad& q) {
             // A string that reads as a valid index is still refused.
             q.gltf.push("nodes", JsonValue::object({{"mesh", "0"}}));
         },
         "node[1] has an invalid mesh"},
        {"node skin as real",
         [](Quad& q) {
             // Unlike mode 4.0, a real-valued skin index is refused.
             q.gltf.push("nodes", JsonValue::object({{"mesh", 0}, {"skin", 0.0}}));
         },
         "node[1] has an invalid skin"},
        {"no node instances a mesh", [](Quad& q) { q.gltf.document().find("nodes")->as_array()[0].erase("mesh"); },
         "no scene node instantiates a mesh"},
    };
    // Each case gets its own fresh quad, so one case's changes never carry into the next.
    for (const auto& c : cases) {
        Quad q = quad();
        c.change(q);
        EXPECT_EQ(refusal(q), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace orvo::compiler
