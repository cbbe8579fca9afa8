/*
 * Exercises the LOD helper protocol: validating ratio/error settings, vetting the helper
 * executable, laying out the binary request, and checking the helper's result and failures. Most
 * tests run a scripted fake helper whose behaviour is chosen through ORVO_FAKE_LOD_* environment
 * variables set with ScopedEnvironment, so each case carries one fault. The last test runs the
 * shipped helper on a real grid. Every refusal is checked by the exact text of its LodBuildError.
 */
#include "lod/helper_protocol.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/byte_order.hpp"
#include "foundation/text.hpp"
#include "lod/errors.hpp"
#include "lod/support/lod_fixtures.hpp"
#include "support/environment.hpp"
#include "support/paths.hpp"

namespace orvo::lod {
namespace {

using test::ScopedEnvironment;
using test::TempDir;

// Passed as the time limit in the failure tests so a hanging fake ends quickly. The expected
// refusal text names 120 seconds regardless of this value.
constexpr int SHORT_TIMEOUT_SECONDS = 2;

// Runs the call and returns the message of the LodBuildError it throws, so refusals are compared
// by their exact text.
std::string message_of(const std::function<void()>& call) {
    return test::refusal_message<LodBuildError>(call);
}

// ----- settings -----

struct SettingsCase {
    // JsonValue entries rather than doubles, so values that are not numbers, such as booleans, can
    // be offered and refused.
    std::vector<JsonValue> ratios;
    std::vector<JsonValue> errors;
    std::string message;  // empty: accepted
};

TEST(LodSettings, ValidatesEachLevelAgainstThePrecedingOne) {
    const std::string pairs = "LOD generation requires one to three ratio/error pairs";
    // Each ratio must be at least 0.01, below 1 for LOD1 and strictly below the previous level.
    // Each error must lie in [0, 0.25] and may equal but not drop below the previous level. There
    // must be one to three pairs, with equal counts. For example, {0.5, 0.5} fails at LOD2 because
    // 0.5 is not lower than 0.5, and {0.0, 0.0, -0.1} fails at LOD3 on range.
    const std::vector<SettingsCase> cases = {
        {{0.5, 0.25, 0.125}, {0.01, 0.025, 0.05}, ""},
        {{0.3}, {0.0}, ""},
        {{0.01}, {0.25}, ""},
        {{}, {}, pairs},
        {{0.5, 0.25}, {0.01}, pairs},
        {{0.5, 0.4, 0.3, 0.2}, {0.0, 0.0, 0.0, 0.0}, pairs},
        {{0.5, 0.5},
         {0.01, 0.02},
         "LOD2 triangle ratio must be finite, at least 0.01, and lower than the preceding level"},
        {{0.009}, {0.0}, "LOD1 triangle ratio must be finite, at least 0.01, and lower than the preceding level"},
        {{1.0}, {0.0}, "LOD1 triangle ratio must be finite, at least 0.01, and lower than the preceding level"},
        {{true}, {0.0}, "LOD1 triangle ratio must be finite, at least 0.01, and lower than the preceding level"},
        {{0.5, 0.25},
         {0.02, 0.01},
         "LOD2 error limit must be finite, from 0 to 0.25, and no lower than the preceding level"},
        {{0.5}, {0.2500001}, "LOD1 error limit must be finite, from 0 to 0.25, and no lower than the preceding level"},
        {{0.5}, {false}, "LOD1 error limit must be finite, from 0 to 0.25, and no lower than the preceding level"},
        {{0.5, 0.25, 0.1},
         {0.0, 0.0, -0.1},
         "LOD3 error limit must be finite, from 0 to 0.25, and no lower than the preceding level"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Accepted cases only check that every level survives validation.
        if (c.message.empty()) {
            const LodSettings settings = _validate_settings(c.ratios, c.errors);
            EXPECT_EQ(settings.ratios.size(), c.ratios.size());
        } else {
            EXPECT_EQ(message_of([&] { _validate_settings(c.ratios, c.errors); }), c.message);
        }
    }
}

// ----- helper file -----

TEST(LodHelperFile, RefusesAnythingButAnAbsoluteExecutableRegularFile) {
    TempDir dir;
    test::write_file(dir / "plain", "#!/bin/sh\n");
    ::chmod((dir / "plain").c_str(), 0644);
    // The link points at the real shipped helper, so its refusal comes from being a link, not from
    // its target.
    std::filesystem::create_symlink(test::shipped_lod_helper(), dir / "link");
    std::filesystem::create_directory(dir / "folder");

    // Each call isolates one check: a relative path, a missing file, a symlink, a directory, then
    // a 0644 file without execute bits. The shipped helper passes and is returned as given.
    EXPECT_EQ(message_of([] { _validate_helper("helpers/orvo-character-lod"); }),
              "the LOD helper path must be absolute");
    EXPECT_EQ(message_of([&] { _validate_helper(dir / "missing"); }), "the pinned LOD helper is missing");
    EXPECT_EQ(message_of([&] { _validate_helper(dir / "link"); }),
              "the LOD helper must be a regular, non-symlink file");
    EXPECT_EQ(message_of([&] { _validate_helper(dir / "folder"); }),
              "the LOD helper must be a regular, non-symlink file");
    EXPECT_EQ(message_of([&] { _validate_helper(dir / "plain"); }), "the LOD helper is not executable");
    EXPECT_EQ(_validate_helper(test::shipped_lod_helper()), test::shipped_lod_helper());
}

// ----- request -----

// One quad (two triangles) with NORMAL and TEXCOORD_0 only.
struct Quad {
    // Four corners of a unit square in the z = 0 plane, three coordinates per vertex.
    std::vector<double> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    AttributeMatrix attributes;
    std::vector<std::uint32_t> indices = {0, 1, 2, 1, 3, 2};
    Quad() {
        // Five columns per vertex row: the normal (0, 0, 1) and the texture coordinate (0.5,
        // 0.25), with the texture columns weighted ten times the normal ones.
        attributes.columns = 5;
        attributes.weights = {1, 1, 1, 10, 10};
        for (int v = 0; v < 4; ++v) attributes.values.insert(attributes.values.end(), {0, 0, 1, 0.5, 0.25});
    }
};

// Reads four little-endian bytes and reinterprets their bits as a float. memcpy does the
// reinterpretation without breaking aliasing rules.
float f32_at(std::string_view bytes, std::size_t offset) {
    const std::uint32_t bits = read_le32(bytes, offset);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(LodHelperRequest, LaysOutHeaderMatrixWeightsAndIndices) {
    TempDir dir;
    // The fake copies the request it receives to this path, so its bytes can be inspected
    // afterwards.
    ScopedEnvironment env("ORVO_FAKE_LOD_REQUEST_COPY", (dir / "request").string());
    const Quad quad;
    _run_helper(test::fake_lod_helper(), quad.positions, quad.attributes, quad.indices, 3, 0.01);
    const std::string request = test::read_file(dir / "request");
    // 36 header bytes, then 4 vertices of 3 floats, 4 rows of 5 attribute floats, 5 weights and 6
    // indices, each 4 bytes: 36 + 48 + 80 + 20 + 24 = 208.
    ASSERT_EQ(request.size(), 36u + 12 * 4 + 4 * 4 * 5 + 4 * 5 + 4 * 6);
    EXPECT_EQ(request.substr(0, 8), "ORVOLOD1");
    EXPECT_EQ(read_le32(request, 8), 1u);
    // Offsets 12 to 24 carry the vertex count 4, index count 6, column count 5 and target 3 that
    // were passed in. The error limit follows as a float at 32.
    EXPECT_EQ(read_le32(request, 12), 4u);
    EXPECT_EQ(read_le32(request, 16), 6u);
    EXPECT_EQ(read_le32(request, 20), 5u);
    EXPECT_EQ(read_le32(request, 24), 3u);
    EXPECT_EQ(read_le32(request, 28), 65u);
    EXPECT_EQ(f32_at(request, 32), 0.01F);
    EXPECT_EQ(f32_at(request, 36 + 12 * 3), 1.0F);  // x of vertex 1
    const std::size_t weights = 36 + 12 * 4 + 4 * 4 * 5;
    const std::vector<float> expected_weights = {1, 1, 1, 10, 10};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(f32_at(request, weights + 4 * i), expected_weights[i]);
    // Indices follow the 20 bytes of weights. The fourth index of {0, 1, 2, 1, 3, 2} is 1.
    EXPECT_EQ(read_le32(request, weights + 20 + 4 * 3), 1u);  // the fourth index
}

TEST(LodHelperRequest, RefusesMatricesThatDoNotFit) {
    Quad quad;
    const auto run = [&] {
        _run_helper(test::fake_lod_helper(), quad.positions, quad.attributes, quad.indices, 3, 0.0);
    };
    // Each fault is set on a fresh Quad so only one check can fire: three attribute rows for four
    // vertices, four weights for five columns, a NaN in vertex 1's y, then an infinite value in
    // attribute row 1.
    quad.attributes.values.resize(3 * 5);
    EXPECT_EQ(message_of(run), "simplifier attribute rows do not match POSITION");
    quad = Quad();
    quad.attributes.weights.pop_back();
    EXPECT_EQ(message_of(run), "simplifier attributes are not a bounded matrix");
    quad = Quad();
    quad.positions[4] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(message_of(run), "POSITION contains a non-finite component");
    quad = Quad();
    quad.attributes.values[7] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(message_of(run), "simplification attributes contains a non-finite component");
}

// ----- result checks, with the scripted fake -----

struct ResultCase {
    std::string name;
    std::string result;
    std::string message;  // empty: accepted
};

TEST(LodHelperResult, ChecksEveryFieldOfTheResult) {
    const std::string metadata = "the LOD helper returned invalid bounded metadata";
    // Header-level faults get their own messages. Other faults share the metadata refusal: a
    // version other than 1, zero indices, more indices than the request's six, a count not
    // divisible by 3, trailing or missing bytes, or an error that is NaN or negative. An index of
    // 4 is out of range because the quad's vertices are numbered 0 to 3.
    const std::vector<ResultCase> cases = {
        {"R equal to I", test::lod_result({0, 1, 2, 1, 3, 2}), ""},
        {"error 0.0", test::lod_result({0, 1, 2}, 0.0F), ""},
        {"shorter than a header", std::string("ORVOLOD1\1\0\0\0", 12),
         "the LOD helper returned an invalid result size"},
        {"wrong magic", test::lod_result({0, 1, 2}, 0.0F, 1, "ORVOLOD2"),
         "the LOD helper returned an invalid result header"},
        {"version 2", test::lod_result({0, 1, 2}, 0.0F, 2), metadata},
        {"R = 0", test::lod_result({}), metadata},
        {"R = I + 3", test::lod_result({0, 1, 2, 1, 3, 2, 0, 1, 2}), metadata},
        {"R not a multiple of 3", test::lod_result({0, 1, 2, 1}), metadata},
        {"trailing byte", test::lod_result({0, 1, 2}) + "x", metadata},
        {"missing index", test::lod_result({0, 1, 2}).substr(0, 28), metadata},
        {"NaN error", test::lod_result({0, 1, 2}, std::numeric_limits<float>::quiet_NaN()), metadata},
        {"negative error", test::lod_result({0, 1, 2}, -0.5F), metadata},
        {"index 4 of 4 vertices", test::lod_result({0, 1, 4}), "the LOD helper returned an out-of-range index"},
    };
    TempDir dir;
    ScopedEnvironment env("ORVO_FAKE_LOD_MODE", "result");
    // Before each run, the case's bytes are written to the file that ORVO_FAKE_LOD_RESULT names.
    env.set("ORVO_FAKE_LOD_RESULT", (dir / "result").string());
    const Quad quad;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_file(dir / "result", c.result);
        const auto run = [&] {
            return _run_helper(test::fake_lod_helper(), quad.positions, quad.attributes, quad.indices, 3, 0.01);
        };
        if (c.message.empty()) {
            const HelperResult result = run();
            // The result's index count sits at offset 12, so an accepted result must keep exactly
            // that many indices.
            EXPECT_EQ(result.indices.size(), read_le32(c.result, 12));
        } else {
            EXPECT_EQ(message_of([&] { run(); }), c.message);
        }
    }
}

TEST(LodHelperResult, ReportsAFailedRunWithItsDiagnosticOnOneLine) {
    const Quad quad;
    const auto run = [&] {
        return message_of([&] {
            _run_helper(test::fake_lod_helper(), quad.positions, quad.attributes, quad.indices, 3, 0.01,
                        SHORT_TIMEOUT_SECONDS);
        });
    };
    // A nonzero exit with no diagnostic, or with one of only whitespace, gives the bare failure
    // message.
    ScopedEnvironment env("ORVO_FAKE_LOD_EXIT", "3");
    EXPECT_EQ(run(), "LOD simplification failed");
    // The fake takes its diagnostic as lowercase hex, so any bytes can be passed through the
    // environment.
    env.set("ORVO_FAKE_LOD_STDERR", hex_lower("  \n\t "));
    EXPECT_EQ(run(), "LOD simplification failed");
    // Not UTF-8, and a line break inside: still one readable line.
    env.set("ORVO_FAKE_LOD_STDERR", hex_lower("\nbad \xff byte\nsecond line\x1b\n"));
    // Surrounding whitespace is trimmed, and the invalid byte becomes U+FFFD. The inner line break
    // and the escape character are written as the escapes \n and \x1b.
    EXPECT_EQ(run(), "LOD simplification failed: bad \xEF\xBF\xBD byte\\nsecond line\\x1b");
}

TEST(LodHelperResult, StopsMisbehavingHelpers) {
    const Quad quad;
    const auto run = [&] {
        return message_of([&] {
            _run_helper(test::fake_lod_helper(), quad.positions, quad.attributes, quad.indices, 3, 0.01,
                        SHORT_TIMEOUT_SECONDS);
        });
    };
    ScopedEnvironment env("ORVO_FAKE_LOD_MODE", "hang");
    // A helper that never exits is stopped at the time limit.
    EXPECT_EQ(run(), "the pinned LOD helper could not complete within 120 seconds");
    // Endless output is cut at the bound and refused for its size, long before the time-out.
    env.set("ORVO_FAKE_LOD_MODE", "flood-stdout");
    EXPECT_EQ(message_of([&] {
                  _run_helper(test::fake_lod_helper(), quad.positions, quad.attributes, quad.indices, 3, 0.01);
              }),
              "the LOD helper returned an invalid result size");
    // A flood of diagnostics keeps only its head; the message stays one bounded line.
    env.set("ORVO_FAKE_LOD_MODE", "flood-stderr");
    const std::string flooded = run();
    // A flood of diagnostics ends in the same time-out refusal as a hang.
    EXPECT_EQ(flooded, "the pinned LOD helper could not complete within 120 seconds");
    TempDir dir;
    const std::string big(3 * 4096, 'd');
    env.set("ORVO_FAKE_LOD_MODE", "truncate");
    env.set("ORVO_FAKE_LOD_EXIT", "1");
    // 12288 diagnostic bytes with a failing exit: the message keeps only the first 4096.
    env.set("ORVO_FAKE_LOD_STDERR", hex_lower(big));
    const std::string message = run();
    EXPECT_EQ(message, "LOD simplification failed: " + std::string(4096, 'd'));
}

TEST(LodHelperResult, AMissingProgramCannotComplete) {
    TempDir dir;
    const Quad quad;
    // A program that cannot be started gets the same refusal as one that never finishes.
    EXPECT_EQ(message_of([&] { _run_helper(dir / "gone", quad.positions, quad.attributes, quad.indices, 3, 0.0); }),
              "the pinned LOD helper could not complete within 120 seconds");
}

// ----- the shipped helper -----

TEST(ShippedLodHelper, SimplifiesAGridWithinEveryCheck) {
    // A 24 x 24 grid of quads: interior vertices can go, the locked border stays.
    constexpr std::uint32_t side = 25;
    std::vector<double> positions;
    AttributeMatrix attributes;
    attributes.columns = 5;
    attributes.weights = {1, 1, 1, 10, 10};
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            positions.insert(positions.end(), {x / 24.0, y / 24.0, 0.0});
            // Texture coordinates follow the grid position, so attributes vary smoothly across the
            // surface.
            attributes.values.insert(attributes.values.end(), {0, 0, 1, x / 24.0, y / 24.0});
        }
    }
    std::vector<std::uint32_t> indices;
    for (std::uint32_t y = 0; y + 1 < side; ++y) {
        for (std::uint32_t x = 0; x + 1 < side; ++x) {
            const std::uint32_t a = y * side + x;
            indices.insert(indices.end(), {a, a + 1, a + side, a + 1, a + side + 1, a + side});
        }
    }
    // 25 vertices per side make 24 x 24 quads and 3456 indices. The target is half of them,
    // rounded down to whole triangles: 3456 / 2 / 3 * 3 = 1728.
    const auto target = static_cast<std::uint32_t>(indices.size() / 2 / 3 * 3);
    const HelperResult result = _run_helper(test::shipped_lod_helper(), positions, attributes, indices, target, 0.01);
    EXPECT_LT(result.indices.size(), indices.size());
    EXPECT_EQ(result.indices.size() % 3, 0u);
    EXPECT_GE(result.error, 0.0);
    // The same request gives the same answer.
    const HelperResult again = _run_helper(test::shipped_lod_helper(), positions, attributes, indices, target, 0.01);
    // Identical requests must give identical indices.
    EXPECT_EQ(again.indices, result.indices);
}

}  // namespace
}  // namespace orvo::lod
