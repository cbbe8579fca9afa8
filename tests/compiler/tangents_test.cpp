/*
 * Tests the tangent helpers: vector normalization with a fallback, choosing a perpendicular
 * direction, repairing authored TANGENT values and generating per-vertex tangents from texture
 * gradients. Each test checks results to a tolerance and checks refusals by their exact
 * CompileError message.
 */
#include "compiler/tangents.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "compiler/errors.hpp"

namespace orvo::compiler {
namespace {

// Used to trigger the non-finite refusals.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Only CompileError is caught; any other exception escapes and fails the test.
template <typename F>
std::string refusal(F&& action) {
    try {
        action();
    } catch (const CompileError& error) {
        return error.what();
    }
    return "accepted";
}

// Each component must match to within 1e-12; the name and component index are printed on failure.
void expect_near(const Vec3& actual, const Vec3& expected, const char* name) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << name << " component " << i;
}

// values is flat, `width` per vertex: four XYZ positions take twelve values.
Rows rows(std::size_t width, std::vector<double> values) {
    return Rows{width, std::move(values)};
}

TEST(Tangents, NormalizeFallsBackForDegenerateVectors) {
    // A zero vector and one of length 1e-13 both fall back to UP_FALLBACK; {3, 0, 4} has length 5,
    // so it becomes {0.6, 0, 0.8}.
    expect_near(_normalize3(std::vector<double>{0, 0, 0}, UP_FALLBACK), {0, 1, 0}, "zero");
    expect_near(_normalize3(std::vector<double>{1e-13, 0, 0}, UP_FALLBACK), {0, 1, 0}, "tiny");
    expect_near(_normalize3(std::vector<double>{3, 0, 4}, UP_FALLBACK), {0.6, 0, 0.8}, "3-4-5");
    EXPECT_EQ(refusal([] {
                  _normalize3(std::vector<double>{1, 0}, UP_FALLBACK);
              }),
              "vector must contain three components");
    EXPECT_EQ(refusal([] {
                  _normalize3(std::vector<double>{NaN, 0, 1}, UP_FALLBACK);
              }),
              "vector contains a non-finite value");
}

TEST(Tangents, PerpendicularDirectionUsesTheLeastAlignedAxis) {
    const double s = std::sqrt(0.5);
    struct Case {
        const char* name;
        Vec3 normal;
        Vec3 expected;
    };
    // For the diagonal {s, s, 0} the z component is 0, the smallest magnitude, so +z is chosen;
    // for {0, 0, -1} x and y tie at 0 and x wins.
    const Case cases[] = {
        {"+y", {0, 1, 0}, {1, 0, 0}},
        {"+x", {1, 0, 0}, {0, 1, 0}},
        {"+z", {0, 0, 1}, {1, 0, 0}},
        {"-y", {0, -1, 0}, {1, 0, 0}},
        {"xy diagonal: z is least aligned", {s, s, 0}, {0, 0, 1}},
        {"tie between x and y goes to x", {0, 0, -1}, {1, 0, 0}},
        {"yz slope: x", {0, 0.6, 0.8}, {1, 0, 0}},
    };
    for (const auto& c : cases) expect_near(_orthogonal_tangent(c.normal), c.expected, c.name);
    // A normal with no zero component checks the general case: the result must be orthogonal and
    // unit length to 1e-15.
    const Vec3 n = {0.48, 0.6, 0.64};
    const Vec3 t = _orthogonal_tangent(n);
    EXPECT_NEAR(n[0] * t[0] + n[1] * t[1] + n[2] * t[2], 0.0, 1e-15);
    EXPECT_NEAR(std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), 1.0, 1e-15);
}

TEST(Tangents, AuthoredTangentsAreRepaired) {
    struct Case {
        const char* name;
        Vec3 normal;
        std::vector<double> raw;
        Vec4 expected;
        bool repaired;
        bool fallback;
    };
    // Handedness -0.9999995 is snapped to -1 without counting as a repair while the direction is
    // unchanged; {1, 0, 1} against normal +z loses its z part and becomes {1, 0, 0}.
    const Case cases[] = {
        {"already sound", {0, 1, 0}, {1, 0, 0, 1}, {1, 0, 0, 1}, false, false},
        {"not unit", {0, 1, 0}, {2, 0, 0, -1}, {1, 0, 0, -1}, true, false},
        {"parallel to the normal", {0, 1, 0}, {0, 1, 0, 1}, {1, 0, 0, 1}, true, true},
        {"zero direction", {0, 0, 1}, {0, 0, 0, -1}, {1, 0, 0, -1}, true, true},
        {"handedness snapped only", {0, 1, 0}, {1, 0, 0, -0.9999995}, {1, 0, 0, -1}, false, false},
        {"handedness snapped and direction moved", {0, 1, 0}, {1, 0.0001, 0, -0.9999995}, {1, 0, 0, -1}, true, false},
        {"tilted towards the normal", {0, 0, 1}, {1, 0, 1, 1}, {1, 0, 0, 1}, true, false},
    };
    for (const auto& c : cases) {
        const SanitizedTangent result = _sanitize_tangent(c.normal, c.raw);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(result.tangent[i], c.expected[i], 1e-12) << c.name << " " << i;
        EXPECT_EQ(result.tangent[3], c.expected[3]) << c.name;  // handedness is exact
        EXPECT_EQ(result.repaired, c.repaired) << c.name;
        EXPECT_EQ(result.fallback, c.fallback) << c.name;
    }
    const Vec3 up = {0, 1, 0};
    // Handedness that is neither near -1 nor near 1 (0.5, 1.00001, 0) and a tangent with no fourth
    // component all get the same refusal.
    for (const auto& raw : {std::vector<double>{1, 0, 0, 0.5}, std::vector<double>{1, 0, 0, 1.00001},
                            std::vector<double>{1, 0, 0}, std::vector<double>{1, 0, 0, 0}}) {
        EXPECT_EQ(refusal([&] { _sanitize_tangent(up, raw); }), "TANGENT must contain XYZ plus handedness -1 or 1");
    }
    EXPECT_EQ(refusal([&] {
                  _sanitize_tangent(up, std::vector<double>{NaN, 0, 0, 1});
              }),
              "TANGENT contains a non-finite value");
}

TEST(Tangents, GenerationFollowsTextureGradientsAndCountsDegenerateTriangles) {
    // A unit quad in the XY plane facing +z, with u along +x and v along +y, plus a fourth corner
    // used only by a triangle whose texture coordinates collapse.
    const Rows positions = rows(3, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    const Rows normals = rows(3, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    const Rows texcoords = rows(2, {0, 0, 1, 0, 1, 1, 0, 0});
    const std::vector<std::int64_t> indices = {0, 1, 2, 0, 2, 3};
    // Triangle 0,1,2 has texture coordinates (0,0), (1,0), (1,1), giving +x. Triangle 0,2,3 has
    // (0,0), (1,1), (0,0) with zero texture area, so it is counted degenerate. Vertex 3 is used
    // only by it, so it alone gets the fallback.
    const GeneratedTangents generated = _tangents(positions, normals, texcoords, indices);
    EXPECT_EQ(generated.degenerate_uv_triangles, 1u);
    EXPECT_EQ(generated.fallback_vertices, 1u);
    ASSERT_EQ(generated.tangents.size(), 4u);
    EXPECT_EQ(generated.tangents[0], (Vec4{1, 0, 0, 1}));
    EXPECT_EQ(generated.tangents[3], (Vec4{1, 0, 0, 1}));  // fallback direction for +z

    // Mirrored texture coordinates (u running along -x) flip direction and handedness.
    const Rows mirrored = rows(2, {0, 0, -1, 0, -1, 1, 0, 1});
    // With u running along -x the gradient points to -x and the handedness becomes -1; no triangle
    // here has zero texture area.
    const GeneratedTangents flipped = _tangents(positions, normals, mirrored, indices);
    EXPECT_EQ(flipped.degenerate_uv_triangles, 0u);
    EXPECT_EQ(flipped.tangents[1], (Vec4{-1, 0, 0, -1}));

    // Index 4 is one past the last of four vertices and -1 is negative; both get the out-of-range
    // refusal.
    for (const auto& bad : {std::vector<std::int64_t>{0, 1, 4}, std::vector<std::int64_t>{0, -1, 2}}) {
        EXPECT_EQ(refusal([&] { _tangents(positions, normals, texcoords, bad); }),
                  "primitive index exceeds POSITION accessor");
    }
    EXPECT_EQ(refusal([&] {
                  // Positions with two components per vertex are refused as the wrong attribute
                  // type before any triangle is used.
                  _tangents(rows(2, {0, 0, 1, 0, 1, 1}), normals, texcoords, std::vector<std::int64_t>{0, 1, 2});
              }),
              "primitive vertex attribute has the wrong type");
}

}  // namespace
}  // namespace orvo::compiler
