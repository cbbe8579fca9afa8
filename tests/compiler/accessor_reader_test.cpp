/*
 * Exercises AccessorReader on small glTF documents built in memory with GltfBuilder. Most tests
 * edit one field of the first accessor, view or buffer. They then compare either the number of
 * rows read or the exact CompileError text. read_result wraps construction and reading so that a
 * success and a refusal both come back as strings, which lets one table hold every layout case.
 * The later tests cover stride limits, the mapping of normalized integers, and the conversion of
 * float components to integers. They also check that whole-accessor reads and the in-place
 * AccessorView give identical numbers.
 */
#include "compiler/accessor_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "compiler/errors.hpp"
#include "support/gltf_builder.hpp"

namespace orvo::compiler {
namespace {

using test::GltfBuilder;

// Keeps the JSON document and the BIN chunk apart, so a case can edit the JSON or pad the chunk
// without rebuilding the other; read_result passes both to AccessorReader.
struct Fixture {
    JsonValue document;
    std::string binary;
};

// Two FLOAT VEC3 elements (24 bytes) in view 0 of a 24-byte buffer.
Fixture vec3_fixture() {
    GltfBuilder gltf;
    gltf.add_floats("VEC3", {1, 2, 3, 4, 5, 6});
    // A braced list evaluates its elements left to right, so finish() runs before binary() is
    // taken.
    return {gltf.finish(), gltf.binary()};
}

// Returns a reference into the document so case lambdas edit the accessor in place; it assumes an
// "accessors" array with at least one entry.
JsonValue& accessor0(JsonValue& document) {
    return document.find("accessors")->as_array()[0];
}
JsonValue& view0(JsonValue& document) {
    return document.find("bufferViews")->as_array()[0];
}

// The index is a JsonValue passed by pointer, so callers can hand the reader booleans, strings or
// negative numbers as well as valid indices. Only CompileError is turned into text; any other
// exception escapes and fails the test.
std::string read_result(const Fixture& fixture, const JsonValue& index = JsonValue(0)) {
    try {
        const AccessorReader reader(fixture.document, fixture.binary);
        const Rows rows = reader.values(&index);
        return "rows " + std::to_string(rows.size());
    } catch (const CompileError& error) {
        return error.what();
    }
}

// Every case starts from the same 24-byte VEC3 fixture. For example, "elements past the view" asks
// for 3 elements of 12 bytes, which is 36 bytes against a 24-byte view. "stride below the element"
// gives 8, which is under the 12-byte element.
TEST(AccessorReader, RefusesEveryUnsafeLayoutWithItsMessage) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"valid", [](Fixture&) {}, "rows 2"},
        {"two buffers", [](Fixture& f) { f.document.find("buffers")->push_back(JsonValue::object()); },
         "compiler requires exactly one embedded GLB buffer"},
        {"external buffer", [](Fixture& f) { f.document.find("buffers")->as_array()[0].set("uri", "a.bin"); },
         "compiler requires exactly one embedded GLB buffer"},
        {"buffer longer than the chunk",
         [](Fixture& f) { f.document.find("buffers")->as_array()[0].set("byteLength", 25); },
         "GLB buffer byteLength exceeds the BIN chunk"},
        {"zero-length buffer", [](Fixture& f) { f.document.find("buffers")->as_array()[0].set("byteLength", 0); },
         "GLB buffer byteLength exceeds the BIN chunk"},
        {"Boolean buffer length", [](Fixture& f) { f.document.find("buffers")->as_array()[0].set("byteLength", true); },
         "GLB buffer byteLength exceeds the BIN chunk"},
        {"sparse", [](Fixture& f) { accessor0(f.document).set("sparse", JsonValue::object()); },
         "accessor[0] uses sparse storage; normalize it before import"},
        {"MAT3", [](Fixture& f) { accessor0(f.document).set("type", "MAT3"); },
         "accessor[0] has an unsupported component/type"},
        {"component type 5124", [](Fixture& f) { accessor0(f.document).set("componentType", 5124); },
         "accessor[0] has an unsupported component/type"},
        {"count 0", [](Fixture& f) { accessor0(f.document).set("count", 0); }, "accessor[0] has an invalid count"},
        {"count 2.0", [](Fixture& f) { accessor0(f.document).set("count", 2.0); }, "accessor[0] has an invalid count"},
        {"no view", [](Fixture& f) { accessor0(f.document).erase("bufferView"); },
         "accessor[0] has no bufferView; normalize it before import"},
        {"view index 3", [](Fixture& f) { accessor0(f.document).set("bufferView", 3); }, "invalid bufferView index 3"},
        {"view buffer 1", [](Fixture& f) { view0(f.document).set("buffer", 1); },
         "accessor[0] references a non-GLB buffer"},
        {"view buffer false", [](Fixture& f) { view0(f.document).set("buffer", false); },
         "accessor[0] references a non-GLB buffer"},
        {"negative view offset", [](Fixture& f) { view0(f.document).set("byteOffset", -4); },
         "accessor[0] has invalid byte bounds"},
        {"zero view length", [](Fixture& f) { view0(f.document).set("byteLength", 0); },
         "accessor[0] has invalid byte bounds"},
        {"stride below the element", [](Fixture& f) { view0(f.document).set("byteStride", 8); },
         "accessor[0] has an invalid byteStride"},
        {"stride not a multiple of 4", [](Fixture& f) { view0(f.document).set("byteStride", 14); },
         "accessor[0] has an invalid byteStride"},
        {"stride 256", [](Fixture& f) { view0(f.document).set("byteStride", 256); },
         "accessor[0] has an invalid byteStride"},
        {"null stride", [](Fixture& f) { view0(f.document).set("byteStride", nullptr); },
         "accessor[0] has an invalid byteStride"},
        {"misaligned accessor offset", [](Fixture& f) { accessor0(f.document).set("byteOffset", 2); },
         "accessor[0] is not component-size aligned"},
        {"huge misaligned offset",
         [](Fixture& f) {
             // Forty nines is an odd number, so it fails alignment. It also lies far past the
             // view, yet the alignment message is expected, so alignment is checked before bounds.
             accessor0(f.document).set("byteOffset", JsonValue::integer_from_decimal(std::string(40, '9')));
         },
         "accessor[0] is not component-size aligned"},
        {"view past the buffer", [](Fixture& f) { view0(f.document).set("byteLength", 28); },
         "accessor[0] bufferView exceeds the declared buffer"},
        {"elements past the view", [](Fixture& f) { accessor0(f.document).set("count", 3); },
         "accessor[0] exceeds its bufferView"},
        {"huge aligned offset",
         [](Fixture& f) {
             // Ten to the fortieth is a multiple of 4, so it passes alignment and must then be
             // caught by the bounds check instead of wrapping around.
             accessor0(f.document).set("byteOffset", JsonValue::integer_from_decimal("1" + std::string(40, '0')));
         },
         "accessor[0] exceeds its bufferView"},
        {"huge count",
         [](Fixture& f) { accessor0(f.document).set("count", JsonValue::integer_from_decimal(std::string(30, '9'))); },
         "accessor[0] exceeds its bufferView"},
        {"normalized float", [](Fixture& f) { accessor0(f.document).set("normalized", true); },
         "accessor[0] has an invalid normalized flag"},
        {"normalized as a number", [](Fixture& f) { accessor0(f.document).set("normalized", 0); },
         "accessor[0] has an invalid normalized flag"},
    };
    // A fresh fixture per case keeps one case's edit from leaking into the next; the case name is
    // streamed so a failure names its row.
    for (const auto& c : cases) {
        Fixture fixture = vec3_fixture();
        c.change(fixture);
        EXPECT_EQ(read_result(fixture), c.expected) << c.name;
    }

    const Fixture fixture = vec3_fixture();
    // The fixture has a single accessor, so index 1 is out of range. The message echoes the JSON
    // value as written, with strings quoted and booleans spelled out.
    EXPECT_EQ(read_result(fixture, JsonValue(1)), "invalid accessor index 1");
    EXPECT_EQ(read_result(fixture, JsonValue(true)), "invalid accessor index true");
    EXPECT_EQ(read_result(fixture, JsonValue("0")), "invalid accessor index '0'");
    EXPECT_EQ(read_result(fixture, JsonValue(-1)), "invalid accessor index -1");
}

TEST(AccessorReader, ReadsNeverPassTheDeclaredBufferEvenWithChunkPadding) {
    // The chunk carries 4 bytes beyond the declared 24: an accessor reaching into them is refused.
    Fixture fixture = vec3_fixture();
    // The chunk grows to 28 bytes while the buffer still declares 24.
    fixture.binary += std::string(4, '\0');
    view0(fixture.document).set("byteLength", 28);
    // The view's 28 bytes fit the chunk but not the declared 24, and the declared length is the
    // one that counts.
    EXPECT_EQ(read_result(fixture), "accessor[0] bufferView exceeds the declared buffer");
    fixture.document.find("buffers")->as_array()[0].set("byteLength", 28);
    // Once the buffer declares 28, an offset of 4 plus two 12-byte elements ends exactly at 28, so
    // the read succeeds.
    accessor0(fixture.document).set("byteOffset", 4);
    EXPECT_EQ(read_result(fixture), "rows 2");
}

TEST(AccessorReader, StrideRulesAndTightPacking) {
    // Three UNSIGNED_SHORT components make a 6-byte element: read with stride 6 when none is given,
    // refused when 6 is declared (a declared stride must be a multiple of 4).
    GltfBuilder gltf;
    // Two VEC3 elements of 6 bytes each fill a 12-byte view with no stride declared.
    gltf.add_accessor(test::UNSIGNED_SHORT, "VEC3", 2, test::u16_bytes({1, 2, 3, 4, 5, 6}));
    Fixture fixture{gltf.finish(), gltf.binary()};
    const AccessorReader reader(fixture.document, fixture.binary);
    const Rows rows = reader.values(std::size_t{0});
    ASSERT_EQ(rows.size(), 2u);
    // With a tight packing of 6 bytes, the second element starts at byte 6 and holds 4, 5 and 6.
    EXPECT_EQ(rows[1][0], 4.0);
    EXPECT_EQ(rows[1][2], 6.0);
    view0(fixture.document).set("byteStride", 6);
    EXPECT_EQ(read_result(fixture), "accessor[0] has an invalid byteStride");

    // The largest stride allowed is 252.
    GltfBuilder wide;
    // A 264-byte view with stride 252 puts the second 12-byte element at 252..263, the last byte
    // of the view.
    wide.add_view(std::string(252 + 12, '\0'), 252);
    // The accessor is added by hand with no byteOffset, so reading starts at the start of the
    // view.
    wide.push("accessors",
              JsonValue::object({{"bufferView", 0}, {"componentType", test::FLOAT}, {"type", "VEC3"}, {"count", 2}}));
    EXPECT_EQ(read_result({wide.finish(), wide.binary()}), "rows 2");
}

// The expected values are compared exactly, so the conversion must match these divisions bit for
// bit.
TEST(AccessorReader, NormalizedIntegersMapOntoUnitRanges) {
    struct Case {
        std::uint32_t component_type;
        std::string bytes;
        std::vector<double> expected;
    };
    // BYTE -128 and SHORT -32768 land at -1.0 just like -127 and -32767. UNSIGNED_BYTE 51 maps to
    // 51/255 = 0.2. The maximum of each type maps to 1.0.
    const Case cases[] = {
        {test::BYTE, test::i8_bytes({-128, -127, 0, 127}), {-1.0, -1.0, 0.0, 1.0}},
        {test::UNSIGNED_BYTE, test::u8_bytes({0, 51, 255, 255}), {0.0, 0.2, 1.0, 1.0}},
        {test::SHORT, test::i16_bytes({-32768, -32767, 16384, 32767}), {-1.0, -1.0, 16384.0 / 32767.0, 1.0}},
        {test::UNSIGNED_SHORT, test::u16_bytes({0, 65535, 1, 32768}), {0.0, 1.0, 1.0 / 65535.0, 32768.0 / 65535.0}},
    };
    for (const auto& c : cases) {
        GltfBuilder gltf;
        // The trailing true marks the accessor as normalized.
        gltf.add_accessor(c.component_type, "VEC4", 1, c.bytes, true);
        const JsonValue document = gltf.finish();
        const AccessorReader reader(document, gltf.binary());
        const Rows rows = reader.values(std::size_t{0});
        const JsonValue first(0);
        const AccessorView view = reader.view(&first);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(rows[0][i], c.expected[i]) << c.component_type << " " << i;
            EXPECT_EQ(view.at(0, i), c.expected[i]) << "view " << c.component_type << " " << i;
        }
        // Without the flag the same components are their plain values.
        GltfBuilder plain;
        plain.add_accessor(c.component_type, "VEC4", 1, c.bytes);
        const JsonValue plain_document = plain.finish();
        // Without normalization the fourth component keeps its raw value: 127, 32767, 255, or
        // 32768 for UNSIGNED_SHORT.
        EXPECT_EQ(AccessorReader(plain_document, plain.binary()).values(std::size_t{0})[0][3],
                  c.component_type == test::BYTE            ? 127.0
                  : c.component_type == test::SHORT         ? 32767.0
                  : c.component_type == test::UNSIGNED_BYTE ? 255.0
                                                            : 32768.0);
    }
}

TEST(AccessorReader, IntegerReadsTruncateFloatsTowardZero) {
    GltfBuilder gltf;
    // 2.9 and -2.9 truncate to 2 and -2, and -0.5 truncates to 0. 1e30 lies beyond int64 and is
    // expected to saturate to INT64_MAX.
    gltf.add_floats("SCALAR", {2.9, -2.9, 1e30, -0.5});
    // 4294967295 is the largest UNSIGNED_INT. It must stay positive both as an int64 and as a
    // double.
    gltf.add_accessor(test::UNSIGNED_INT, "SCALAR", 2, test::u32_bytes({4294967295u, 7}));
    const JsonValue document = gltf.finish();
    const AccessorReader reader(document, gltf.binary());
    const JsonValue first(0), second(1);
    const IntegerRows floats = reader.integer_values(&first);
    EXPECT_THAT(floats.values, testing::ElementsAre(2, -2, INT64_MAX, 0));
    EXPECT_THAT(reader.integer_values(&second).values, testing::ElementsAre(4294967295LL, 7));
    EXPECT_EQ(reader.values(&second)[0][0], 4294967295.0);
    // The in-place view converts exactly as the whole reads do.
    const AccessorView view = reader.view(&first);
    ASSERT_EQ(view.size(), 4u);
    // Element by element, the view's integer_at must match the whole-accessor integer read,
    // including the saturated value.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(view.integer_at(i, 0), floats.values[i]) << i;
    EXPECT_EQ(reader.view(&second).integer_at(0, 0), 4294967295LL);
}

}  // namespace
}  // namespace orvo::compiler
