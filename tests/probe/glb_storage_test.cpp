/*
 * Tests the GLB storage validator, which reads a parsed glTF document together with an optional
 * BIN chunk, returns the accepted buffer length, bufferViews and accessors, and collects error
 * messages along the way. Each case builds a JSON text and runs it through run_storage with a
 * chunk of zero bytes of the chosen size. It then checks both the messages and which descriptor
 * entries came out empty. A rejected view leaves an accessor over it unset without a message of
 * its own. The last test covers the value predicates the validator relies on.
 */
#include "probe/glb/glb_storage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe/glb/glb_values.hpp"
#include "support/inspection.hpp"

namespace orvo::probe {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::parse;

// Result of one validation: the messages in the order they were reported, and the storage
// descriptors, whose entries are empty wherever validation refused them.
struct StorageRun {
    std::vector<std::string> errors;
    GlbStorage storage;
};

// An empty binary_size passes no chunk at all, while 0 passes a present but empty chunk, so "no
// BIN chunk" and "BIN chunk of length 0" stay distinct. The chunk's contents never matter here,
// only its length.
StorageRun run_storage(const std::string& json, std::optional<std::size_t> binary_size) {
    const std::string binary(binary_size.value_or(0), '\0');
    _BoundedDiagnostics errors;
    const JsonValue document = parse(json);
    StorageRun run;
    run.storage =
        _validate_glb_storage(document, binary_size ? std::optional<std::string_view>(binary) : std::nullopt, errors);
    run.errors = errors.finish();
    return run;
}

// One buffer of 256 bytes, one view over it, and the accessor given.
std::string one_accessor(const std::string& accessor, const std::string& view = R"({"buffer":0,"byteLength":256})") {
    // The default view covers the whole 256-byte buffer; tests that need a tighter bound pass
    // their own view, such as a 117-byte one.
    return R"({"buffers":[{"byteLength":256}],"bufferViews":[)" + view + R"(],"accessors":[)" + accessor + "]}";
}

// Each bad buffer declaration must produce its message and leave buffer_length unset. Padding is
// measured from the chunk side: a byteLength of 4 in an 8-byte chunk leaves 4 spare bytes and is
// refused, while 5 leaves 3 and is accepted. A 128-digit byteLength is compared as a number too
// large for the chunk rather than overflowing.
TEST(GlbStorage, BufferChecksReportTheFirstProblem) {
    const std::vector<std::tuple<std::string, std::optional<std::size_t>, std::string>> cases = {
        {R"({})", 8, "source GLB must declare exactly one embedded buffer"},
        {R"({"buffers":[{"byteLength":4},{"byteLength":4}]})", 8,
         "source GLB must declare exactly one embedded buffer"},
        {R"({"buffers":[1]})", 8, "buffers[0] must be an object"},
        {R"({"buffers":[{"byteLength":0}]})", 8, "buffers[0].byteLength must be a positive integer"},
        {R"({"buffers":[{"byteLength":4.0}]})", 8, "buffers[0].byteLength must be a positive integer"},
        {R"({"buffers":[{"byteLength":4}]})", std::nullopt, "source GLB declares a buffer but has no BIN chunk"},
        {R"({"buffers":[{"byteLength":9}]})", 8, "buffers[0].byteLength exceeds the GLB BIN chunk"},
        {R"({"buffers":[{"byteLength":)" + std::string(128, '9') + "}]}", 8,
         "buffers[0].byteLength exceeds the GLB BIN chunk"},
        {R"({"buffers":[{"byteLength":4}]})", 8, "GLB BIN chunk has more than three padding bytes"},
        {R"({"buffers":{}})", 8, "glTF buffers must be an array"},
    };
    for (const auto& [json, size, message] : cases) {
        const auto run = run_storage(json, size);
        // Contains rather than ElementsAre, because a case may raise further messages besides the
        // one under test.
        EXPECT_THAT(run.errors, ::testing::Contains(message)) << json;
        EXPECT_FALSE(run.storage.buffer_length.has_value());
    }
    const auto padded = run_storage(R"({"buffers":[{"byteLength":5}]})", 8);
    EXPECT_THAT(padded.errors, IsEmpty());
    EXPECT_EQ(padded.storage.buffer_length, 5u);
}

// Each view is checked alone inside a 256-byte buffer backed by a 256-byte chunk, and each bad
// view must yield exactly one message and no descriptor. The stride must be a multiple of 4 from 4
// to 252, so 2, 254, 256 and an explicit null all fail. The bound uses offset plus length: 250 + 7
// = 257 exceeds 256. A 100-digit offset is reported as exceeding the buffer, not as a malformed
// number.
TEST(GlbStorage, BufferViewRules) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(7)", "bufferViews[0] must be an object"},
        {R"({"buffer":1,"byteLength":4})", "bufferViews[0].buffer is invalid"},
        {R"({"buffer":true,"byteLength":4})", "bufferViews[0].buffer is invalid"},
        {R"({"buffer":0,"byteOffset":-4,"byteLength":4})", "bufferViews[0].byteOffset must be a non-negative integer"},
        {R"({"buffer":0,"byteLength":0})", "bufferViews[0].byteLength must be a positive integer"},
        {R"({"buffer":0})", "bufferViews[0].byteLength must be a positive integer"},
        {R"({"buffer":0,"byteLength":4,"byteStride":2})",
         "bufferViews[0].byteStride must be a 4-byte multiple from 4 to 252"},
        {R"({"buffer":0,"byteLength":4,"byteStride":254})",
         "bufferViews[0].byteStride must be a 4-byte multiple from 4 to 252"},
        {R"({"buffer":0,"byteLength":4,"byteStride":256})",
         "bufferViews[0].byteStride must be a 4-byte multiple from 4 to 252"},
        {R"({"buffer":0,"byteLength":4,"byteStride":null})",
         "bufferViews[0].byteStride must be a 4-byte multiple from 4 to 252"},
        {R"({"buffer":0,"byteLength":4,"target":1})", "bufferViews[0].target is unsupported"},
        {R"({"buffer":0,"byteLength":4,"target":true})", "bufferViews[0].target is unsupported"},
        {R"({"buffer":0,"byteOffset":250,"byteLength":7})", "bufferViews[0] exceeds buffers[0].byteLength"},
        {R"({"buffer":0,"byteOffset":)" + std::string(100, '9') + R"(,"byteLength":7})",
         "bufferViews[0] exceeds buffers[0].byteLength"},
    };
    for (const auto& [view, message] : cases) {
        const auto run = run_storage(R"({"buffers":[{"byteLength":256}],"bufferViews":[)" + view + "]}", 256);
        EXPECT_THAT(run.errors, ElementsAre(message)) << view;
        EXPECT_FALSE(run.storage.views[0].has_value());
    }
    // Every failed test of a view is reported, in order.
    EXPECT_THAT(
        run_storage(R"({"buffers":[{"byteLength":256}],"bufferViews":[{"byteOffset":-1,"target":0}]})", 256).errors,
        ElementsAre("bufferViews[0].buffer is invalid", "bufferViews[0].byteOffset must be a non-negative integer",
                    "bufferViews[0].byteLength must be a positive integer", "bufferViews[0].target is unsupported"));
    // Accepted views: both stride bounds, a target written as the real 34962.0, and a view whose
    // 252 + 4 = 256 bytes end exactly at the buffer's end.
    for (const std::string view : {R"({"buffer":0,"byteLength":4,"byteStride":4})",
                                   R"({"buffer":0,"byteLength":4,"byteStride":252,"target":34962.0})",
                                   R"({"buffer":0,"byteOffset":252,"byteLength":4,"target":34963})"}) {
        EXPECT_THAT(run_storage(R"({"buffers":[{"byteLength":256}],"bufferViews":[)" + view + "]}", 256).errors,
                    IsEmpty())
            << view;
    }
}

// With two buffers declared, the buffer length stays unknown, so view 0's offset of 1000 is
// measured against nothing and the view survives. View 1 still fails, because only buffer 0 may
// refer to the BIN chunk.
TEST(GlbStorage, UnknownBufferLengthSkipsTheViewBoundButNotTheBufferIndex) {
    const auto run = run_storage(R"({"buffers":[{"byteLength":4},{"byteLength":4}],"bufferViews":[
        {"buffer":0,"byteOffset":1000,"byteLength":4},{"buffer":1,"byteLength":4}]})",
                                 8);
    EXPECT_THAT(run.errors, ElementsAre("source GLB must declare exactly one embedded buffer",
                                        "bufferViews[1] references a non-GLB buffer"));
    EXPECT_TRUE(run.storage.views[0].has_value());
}

// Every accessor sits over a 117-byte view, and the baseline accessor is one FLOAT VEC3 needing 12
// bytes. Each case must give exactly one message and no descriptor. A count of 10 needs 120 bytes
// and exceeds 117. A byteOffset of 2 breaks 4-byte alignment, and so does a 128-digit offset
// ending in 02, whose remainder modulo 4 is 2.
TEST(GlbStorage, AccessorRules) {
    const std::string good = R"("bufferView":0,"componentType":5126,"type":"VEC3","count":1)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("x")", "accessors[0] must be an object"},
        {R"({"bufferView":0,"componentType":5124,"type":"VEC3","count":1})",
         "accessors[0].componentType is unsupported"},
        {R"({"bufferView":0,"componentType":5126.0,"type":"VEC3","count":1})",
         "accessors[0].componentType is unsupported"},
        {R"({"bufferView":0,"componentType":5126,"type":"VEC5","count":1})", "accessors[0].type is unsupported"},
        {R"({"bufferView":0,"componentType":5126,"type":"VEC3","count":2.0})",
         "accessors[0].count must be a positive integer"},
        {R"({"bufferView":0,"componentType":5126,"type":"VEC3","count":0})",
         "accessors[0].count must be a positive integer"},
        {"{" + good + R"(,"byteOffset":-4})", "accessors[0].byteOffset must be a non-negative integer"},
        {"{" + good + R"(,"normalized":1})", "accessors[0].normalized must be Boolean"},
        {"{" + good + R"(,"sparse":{}})", "accessors[0] uses sparse storage; normalize it before import"},
        {R"({"componentType":5126,"type":"VEC3","count":1})",
         "accessors[0].bufferView is required and must be valid for modern-skeletal-v1"},
        {R"({"bufferView":1,"componentType":5126,"type":"VEC3","count":1})",
         "accessors[0].bufferView is required and must be valid for modern-skeletal-v1"},
        {"{" + good + R"(,"normalized":true})", "accessors[0] cannot normalize FLOAT components"},
        {R"({"bufferView":0,"componentType":5123,"type":"MAT4","count":1})",
         "accessors[0] uses a packed integer matrix unsupported by modern-skeletal-v1"},
        {"{" + good + R"(,"min":[0,0]})", "accessors[0].min must contain one finite number per component"},
        {"{" + good + R"(,"max":[0,0,"0"]})", "accessors[0].max must contain one finite number per component"},
        {"{" + good + R"(,"max":{}})", "accessors[0].max must contain one finite number per component"},
        {"{" + good + R"(,"max":[0,0,1e39]})", "accessors[0].max contains a value outside FLOAT range"},
        {"{" + good + R"(,"min":[0,2,0],"max":[1,1,1]})", "accessors[0].min exceeds max"},
        {R"({"bufferView":0,"componentType":5126,"type":"VEC3","count":1,"byteOffset":2})",
         "accessors[0] is not component-size aligned"},
        {R"({"bufferView":0,"componentType":5126,"type":"VEC3","count":10})", "accessors[0] exceeds its bufferView"},
        {R"({"bufferView":0,"componentType":5126,"type":"VEC3","count":)" + std::string(128, '9') + "}",
         "accessors[0] exceeds its bufferView"},
        // A 128-digit offset divisible by four is judged by the range, not misjudged as unaligned.
        {"{" + good + R"(,"byteOffset":1)" + std::string(127, '0') + "}", "accessors[0] exceeds its bufferView"},
        {"{" + good + R"(,"byteOffset":1)" + std::string(126, '0') + "2}",
         "accessors[0] is not component-size aligned"},
    };
    for (const auto& [accessor, message] : cases) {
        const auto run = run_storage(one_accessor(accessor, R"({"buffer":0,"byteLength":117})"), 256);
        EXPECT_THAT(run.errors, ElementsAre(message)) << accessor;
        EXPECT_FALSE(run.storage.accessors[0].has_value()) << accessor;
    }
}

// An effective stride of 8 is shorter than the 12-byte element, so it is refused. In the fitting
// case the view starts at byte 8, giving absoluteOffset 8 + 0. Ten elements of stride 12 fill the
// 120-byte view exactly, and the same ten overrun a 117-byte view by 3 bytes.
TEST(GlbStorage, EffectiveStrideAndViewLength) {
    EXPECT_THAT(run_storage(one_accessor(R"({"bufferView":0,"componentType":5126,"type":"VEC3","count":2})",
                                         R"({"buffer":0,"byteLength":24,"byteStride":8})"),
                            256)
                    .errors,
                ElementsAre("accessors[0] has an invalid effective byte stride"));
    // count 10 with stride 12 needs 120 bytes.
    const auto fits = run_storage(
        one_accessor(R"({"bufferView":0,"componentType":5126,"type":"VEC3","count":10,"min":[0,0,0],"max":[1,1,1]})",
                     R"({"buffer":0,"byteOffset":8,"byteLength":120,"byteStride":12})"),
        256);
    ASSERT_THAT(fits.errors, IsEmpty());
    // The ASSERT above guarantees the descriptor is present before it is dereferenced here.
    const AccessorDescriptor& d = *fits.storage.accessors[0];
    EXPECT_EQ(d.componentType, 5126u);
    EXPECT_EQ(d.type, "VEC3");
    EXPECT_EQ(d.count, 10u);
    EXPECT_EQ(d.absoluteOffset, 8u);
    EXPECT_EQ(d.elementBytes, 12u);
    EXPECT_EQ(d.stride, 12u);
    const auto short_view =
        run_storage(one_accessor(R"({"bufferView":0,"componentType":5126,"type":"VEC3","count":10})",
                                 R"({"buffer":0,"byteLength":117})"),
                    256);
    EXPECT_THAT(short_view.errors, ElementsAre("accessors[0] exceeds its bufferView"));
    // An accessor over an invalid view is invalid without a message of its own.
    EXPECT_THAT(run_storage(one_accessor(R"({"bufferView":0,"componentType":5126,"type":"VEC3","count":1})",
                                         R"({"buffer":0,"byteLength":0})"),
                            256)
                    .errors,
                ElementsAre("bufferViews[0].byteLength must be a positive integer"));
}

// The second argument of _gltf_integer acts as a lower bound: a 128-digit positive passes 1, and a
// 128-digit negative fails -5. Reals and Booleans never count as integers, even 2.0.
TEST(GlbValues, Predicates) {
    EXPECT_TRUE(_gltf_integer(JsonValue(0)));
    EXPECT_FALSE(_gltf_integer(JsonValue(-1)));
    EXPECT_FALSE(_gltf_integer(JsonValue(2.0)));
    EXPECT_FALSE(_gltf_integer(JsonValue(true)));
    EXPECT_TRUE(_gltf_integer(JsonValue::integer_from_decimal(std::string(128, '9')), 1));
    EXPECT_FALSE(_gltf_integer(JsonValue::integer_from_decimal("-" + std::string(128, '9')), -5));
    EXPECT_TRUE(_gltf_number(JsonValue(1.5)));
    EXPECT_FALSE(_gltf_number(JsonValue(false)));
    // Values up to the midpoint below 2^128 round to the largest binary32; beyond it they overflow.
    EXPECT_EQ(_gltf_float32(JsonValue(3.4028235e38)), static_cast<double>(std::numeric_limits<float>::max()));
    EXPECT_EQ(_gltf_float32(JsonValue(0x1.fffffefp+127)), static_cast<double>(std::numeric_limits<float>::max()));
    // The exact midpoint between the largest binary32 and 2^128 already counts as overflow, and so
    // does -1e39 on the negative side.
    EXPECT_FALSE(_gltf_float32(JsonValue(0x1.ffffffp+127)).has_value());
    EXPECT_FALSE(_gltf_float32(JsonValue(-1e39)).has_value());
    // In-range values come back as the float-rounded double, so 0.1 yields the double of 0.1f, not
    // 0.1 itself.
    EXPECT_EQ(_gltf_float32(JsonValue(0.1)), static_cast<double>(0.1f));
    EXPECT_FALSE(_gltf_float32(JsonValue("1")).has_value());
    const JsonValue document = parse(R"({"accessors":[{},1],"meshes":{}})");
    // _accessor returns a pointer only for an in-range entry that is an object: entry 1 is a
    // number, and entry 2 does not exist.
    EXPECT_NE(_accessor(document, 0), nullptr);
    EXPECT_EQ(_accessor(document, 1), nullptr);
    EXPECT_FALSE(gltf_index(JsonValue(false), 2).has_value());
    EXPECT_EQ(_accessor(document, 2), nullptr);
    // _array yields an empty list when the member is not an array, as with the object stored under
    // meshes.
    EXPECT_TRUE(_array(document, "meshes").empty());
    EXPECT_EQ(_array(document, "accessors").size(), 2u);
    // numeric_equals accepts a real with an integral value, but never a Boolean, even against 1.
    EXPECT_TRUE(numeric_equals(JsonValue(34962.0), 34962));
    EXPECT_FALSE(numeric_equals(JsonValue(true), 1));
}

}  // namespace
}  // namespace orvo::probe
