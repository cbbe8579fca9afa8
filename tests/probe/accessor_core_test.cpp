/*
 * Checks the accessor core's byte arithmetic and decoders on hand-made spans and byte strings.
 * Spans report extent, end and containment, and return no value where a 64-bit product or sum
 * would wrap, so containment is never judged on a wrapped number. Declared byteStride, effective
 * stride and offset residues decide layout and alignment. Every component type is decoded through
 * typed templates and through run-time dispatch, as stored, normalized and integer readings. The
 * bytes are framed by guard bytes so that a wrong offset or width shows.
 */
#include "probe/glb/accessor_core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/inspection.hpp"

namespace orvo::probe {
namespace {

using testing::parse;

// Extremes used to build spans whose arithmetic reaches or passes 64 bits, and the saturation
// values of integer readings.
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

// Each int is truncated to one char, so values of 0x80 and above become raw high bytes.
std::string bytes_of(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

// Judging by the cases, a span lists offset, count, stride and element size. Extent is 0 when
// there are no elements and otherwise (count - 1) * stride + element; end is offset + extent;
// within(size) holds when end <= size. For example {0, 3, 16, 12} gives 2 * 16 + 12 = 44, with no
// stride gap counted after the last element.
TEST(AccessorCore, SpanExtentEndAndContainmentNeverWrap) {
    struct Case {
        const char* name;
        AccessorSpan span;
        std::optional<std::uint64_t> extent;
        std::optional<std::uint64_t> end;
        std::uint64_t size;
        bool within;
    };
    // Overflow rows: {0, U64_MAX, 2, 1} needs (2^64 - 2) * 2, and 2^63 + 1 elements at stride 2
    // need 2^63 * 2 = 2^64. {0, 2, U64_MAX - 3, 4} needs U64_MAX - 3 + 4, and {U64_MAX, 1, 4, 1}
    // has extent 1 but an end of U64_MAX + 1. Each exceeds 64 bits, so the value is absent and
    // within is false. {U64_MAX - 4, 1, 4, 4} ends exactly at U64_MAX and still fits.
    const Case cases[] = {
        {"no element", {8, 0, 12, 12}, 0, 8, 8, true},
        {"no element past the end", {9, 0, 12, 12}, 0, 9, 8, false},
        {"one element ignores the stride", {0, 1, 252, 12}, 12, 12, 12, true},
        {"one element at the end of the buffer", {116, 1, 12, 4}, 4, 120, 120, true},
        {"one element one byte past the buffer", {117, 1, 12, 4}, 4, 121, 120, false},
        {"tight elements fill a view exactly", {0, 10, 12, 12}, 120, 120, 120, true},
        {"tight elements one byte past a view", {0, 10, 12, 12}, 120, 120, 119, false},
        {"the gap after the last element is not needed", {0, 3, 16, 12}, 44, 44, 44, true},
        {"a stride below the element still measures", {0, 2, 2, 4}, 6, 6, 6, true},
        {"offset and extent end at the buffer's end", {8, 10, 12, 12}, 120, 128, 128, true},
        {"offset and extent one byte past the buffer", {9, 10, 12, 12}, 120, 129, 128, false},
        {"saturated count fits 64 bits but no buffer", {0, U64_MAX, 1, 1}, U64_MAX, U64_MAX, U64_MAX - 1, false},
        {"count times stride wraps", {0, U64_MAX, 2, 1}, std::nullopt, std::nullopt, U64_MAX, false},
        {"count just past 2^63 with stride 2 wraps",
         {0, (U64_MAX >> 1) + 2, 2, 2},
         std::nullopt,
         std::nullopt,
         U64_MAX,
         false},
        {"steps fit but the element wraps", {0, 2, U64_MAX - 3, 4}, std::nullopt, std::nullopt, U64_MAX, false},
        {"offset plus extent wraps", {U64_MAX, 1, 4, 1}, 1, std::nullopt, U64_MAX, false},
        {"offset plus extent ends at the largest value", {U64_MAX - 4, 1, 4, 4}, 4, U64_MAX, U64_MAX, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.span.extent(), c.extent) << c.name;
        EXPECT_EQ(c.span.end(), c.end) << c.name;
        EXPECT_EQ(c.span.within(c.size), c.within) << c.name;
    }
    // element_offset(i) is offset + i * stride, so the third element is at 8 + 2 * 16 = 40.
    const AccessorSpan strided{8, 3, 16, 12};
    EXPECT_EQ(strided.element_offset(0), 8u);
    EXPECT_EQ(strided.element_offset(2), 40u);
}

TEST(AccessorCore, StrideAndAlignmentRules) {
    // Stride: a stride below the element overlaps; one that is not a multiple of the component size
    // misaligns every other element.
    EXPECT_EQ(effective_stride(std::nullopt, 6), 6u);
    // A declared stride is used as given, even when it is larger than the element.
    EXPECT_EQ(effective_stride(16, 6), 16u);
    struct StrideCase {
        std::uint64_t stride, element;
        std::uint32_t component;
        bool holds;
    };
    // A stride holds an element when it is at least the element size and a multiple of the
    // component size. 8 is below 12, 14 is not a multiple of 4 and 7 is not a multiple of 2. A
    // 1-byte component allows any stride, such as 5.
    for (const auto& c : {StrideCase{12, 12, 4, true}, StrideCase{16, 12, 4, true}, StrideCase{8, 12, 4, false},
                          StrideCase{14, 12, 4, false}, StrideCase{6, 6, 2, true}, StrideCase{7, 6, 2, false},
                          StrideCase{5, 3, 1, true}}) {
        EXPECT_EQ(stride_holds_element(c.stride, c.element, c.component), c.holds) << c.stride << " " << c.element;
    }

    // Declarable byteStride: an integer multiple of 4 from 4 to 252.
    struct DeclaredCase {
        const char* json;
        std::optional<std::uint64_t> stride;
    };
    // Only JSON integers count, so "8.0" is refused although its value would be valid. Booleans,
    // null, negatives, values outside 4 to 252, non-multiples of 4 and a number too large for 64
    // bits are refused as well.
    for (const auto& c :
         {DeclaredCase{"4", 4}, DeclaredCase{"252", 252}, DeclaredCase{"0", std::nullopt},
          DeclaredCase{"2", std::nullopt}, DeclaredCase{"6", std::nullopt}, DeclaredCase{"254", std::nullopt},
          DeclaredCase{"256", std::nullopt}, DeclaredCase{"-4", std::nullopt}, DeclaredCase{"8.0", std::nullopt},
          DeclaredCase{"true", std::nullopt}, DeclaredCase{"null", std::nullopt},
          DeclaredCase{"100000000000000000000000000000000000000", std::nullopt}}) {
        EXPECT_EQ(declared_byte_stride(parse(c.json)), c.stride) << c.json;
    }

    // Residues decide alignment exactly, also for offsets beyond 64 bits.
    struct ResidueCase {
        std::string offset;
        std::uint32_t residue;
    };
    // Residues are offsets modulo 4, taken from the full decimal value. 6 gives 2, 2^64 - 1 gives
    // 3 and 10^40 gives 0. Forty nines give 3, since only the last two digits, 99, decide a
    // remainder modulo 4.
    for (const auto& c : {ResidueCase{"0", 0}, ResidueCase{"6", 2}, ResidueCase{"18446744073709551615", 3},
                          ResidueCase{"1" + std::string(40, '0'), 0}, ResidueCase{std::string(40, '9'), 3}}) {
        EXPECT_EQ(byte_offset_residue(JsonValue::integer_from_decimal(c.offset)), c.residue) << c.offset;
    }
    // Residues of the accessor's own offset and of its view's offset: both the own and the absolute
    // offset must be aligned, so 2 + 2 fails for 4-byte components although the sum is aligned.
    struct AlignCase {
        std::uint32_t accessor, view, component;
        bool aligned;
    };
    // Takes the accessor's and the view's residues and requires each to be a multiple of the
    // component size. {1, 3, 2} fails although 1 + 3 = 4 is even, and 1-byte components accept any
    // residues.
    for (const auto& c :
         {AlignCase{0, 0, 4, true}, AlignCase{2, 0, 4, false}, AlignCase{0, 2, 4, false}, AlignCase{2, 2, 4, false},
          AlignCase{2, 2, 2, true}, AlignCase{1, 3, 2, false}, AlignCase{3, 1, 1, true}, AlignCase{1, 1, 2, false}}) {
        EXPECT_EQ(component_aligned(c.accessor, c.view, c.component), c.aligned)
            << c.accessor << " " << c.view << " " << c.component;
    }
}

// Each row gives one little-endian component and its expected readings. Normalized signed values
// divide by the type's maximum and clamp at -1, so -128 and -127 both read -1.0; unsigned values
// divide by their maximum, so 51 reads 51 / 255 = 0.2. Floats read the same stored and normalized.
// Their integer reading truncates toward zero (-2.5 becomes -2) and saturates: 1e30 and infinity
// read the int64 maximum, -1e30 and NaN the minimum.
TEST(AccessorCore, EveryComponentTypeDecodesLittleEndianStoredNormalizedAndAsInteger) {
    struct Case {
        std::uint32_t component_type;
        std::string bytes;  // one component, least significant byte first
        double stored;
        double normalized;
        std::int64_t integer;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {GLTF_BYTE, bytes_of({0x80}), -128.0, -1.0, -128},
        {GLTF_BYTE, bytes_of({0x81}), -127.0, -1.0, -127},
        {GLTF_BYTE, bytes_of({0x7F}), 127.0, 1.0, 127},
        {GLTF_BYTE, bytes_of({0x00}), 0.0, 0.0, 0},
        {GLTF_UNSIGNED_BYTE, bytes_of({0xFF}), 255.0, 1.0, 255},
        {GLTF_UNSIGNED_BYTE, bytes_of({0x33}), 51.0, 0.2, 51},
        {GLTF_SHORT, bytes_of({0x00, 0x80}), -32768.0, -1.0, -32768},
        {GLTF_SHORT, bytes_of({0x01, 0x80}), -32767.0, -1.0, -32767},
        {GLTF_SHORT, bytes_of({0xFF, 0x7F}), 32767.0, 1.0, 32767},
        {GLTF_SHORT, bytes_of({0x34, 0x12}), 4660.0, 4660.0 / 32767.0, 4660},
        {GLTF_UNSIGNED_SHORT, bytes_of({0xFF, 0xFF}), 65535.0, 1.0, 65535},
        {GLTF_UNSIGNED_SHORT, bytes_of({0x34, 0x12}), 4660.0, 4660.0 / 65535.0, 4660},
        {GLTF_UNSIGNED_INT, bytes_of({0xFF, 0xFF, 0xFF, 0xFF}), 4294967295.0, 1.0, 4294967295},
        {GLTF_UNSIGNED_INT, bytes_of({0x78, 0x56, 0x34, 0x12}), 305419896.0, 305419896.0 / 4294967295.0, 305419896},
        {GLTF_FLOAT, bytes_of({0x00, 0x00, 0x20, 0xC0}), -2.5, -2.5, -2},
        {GLTF_FLOAT, bytes_of({0xCD, 0xCC, 0xCC, 0x3D}), static_cast<double>(0.1f), static_cast<double>(0.1f), 0},
        {GLTF_FLOAT, bytes_of({0xCA, 0xF2, 0x49, 0x71}), static_cast<double>(1e30f), static_cast<double>(1e30f),
         I64_MAX},
        {GLTF_FLOAT, bytes_of({0xCA, 0xF2, 0x49, 0xF1}), static_cast<double>(-1e30f), static_cast<double>(-1e30f),
         I64_MIN},
        {GLTF_FLOAT, bytes_of({0x00, 0x00, 0x80, 0x7F}), std::numeric_limits<double>::infinity(),
         std::numeric_limits<double>::infinity(), I64_MAX},
        {GLTF_FLOAT, bytes_of({0x00, 0x00, 0xC0, 0x7F}), nan, nan, I64_MIN},
    };
    // NaN never equals itself, so a NaN expectation only asks that the reading be NaN too.
    auto same = [](double actual, double expected) {
        return std::isnan(expected) ? std::isnan(actual) : actual == expected;
    };
    for (const auto& c : cases) {
        // The component sits after one unrelated byte and before another, so a read at the wrong
        // offset or of the wrong width shows.
        const std::string bytes = "\xAA" + c.bytes + "\xBB";
        // Pairs the code with the stored value so that a failing row can be told apart.
        const std::string label = std::to_string(c.component_type) + " " + std::to_string(c.stored);
        // Calls the generic lambda with a tag whose ::value is the code, which makes the code a
        // compile-time argument of the typed decoders. The return value tells whether the code was
        // found.
        const bool known = with_component_type(c.component_type, [&](auto type) {
            constexpr std::uint32_t T = decltype(type)::value;
            EXPECT_TRUE(same(stored_component<T>(bytes, 1), c.stored)) << label;
            EXPECT_TRUE(same(read_component<T, ComponentReading::normalized>(bytes, 1), c.normalized)) << label;
            EXPECT_EQ((read_component<T, ComponentReading::integer>(bytes, 1)), c.integer) << label;
        });
        // Every row's code must be in the dispatch table.
        EXPECT_TRUE(known) << label;
        // The run-time dispatch reads the same values as the typed decoders.
        EXPECT_TRUE(same(read_component<ComponentReading::stored>(c.component_type, bytes, 1), c.stored)) << label;
        EXPECT_TRUE(same(read_component<ComponentReading::normalized>(c.component_type, bytes, 1), c.normalized))
            << label;
        EXPECT_EQ(read_component<ComponentReading::integer>(c.component_type, bytes, 1), c.integer) << label;
    }
    // A code outside the component table dispatches nothing and reads as zero.
    bool called = false;
    // A code absent from the rows' table: the callback must not run, and the run-time reader
    // returns 0 even though four bytes are available.
    EXPECT_FALSE(with_component_type(5124, [&](auto) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(read_component<ComponentReading::stored>(5124, "\x01\x02\x03\x04", 0), 0.0);
}

TEST(AccessorCore, StridedElementsSkipTheBytesBetweenThem) {
    // Three SHORT VEC2 elements (4 bytes) 8 bytes apart from offset 2; the gaps hold 0xEE, which any
    // stray read would turn into -4370.
    const std::string bytes = bytes_of({0xEE, 0xEE, 0x01, 0x00, 0xFF, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE, 0x00,
                                        0x80, 0xFF, 0x7F, 0xEE, 0xEE, 0xEE, 0xEE, 0x02, 0x00, 0x03, 0x00});
    // element_offset gives 2, 10 and 18. The last element ends at 2 + 2 * 8 + 4 = 22, the string's
    // length, so the span fits exactly, while a span starting at 3 would end at 23 and does not.
    const AccessorSpan span{2, 3, 8, 4};
    ASSERT_TRUE(span.within(bytes.size()));
    ASSERT_FALSE((AccessorSpan{3, 3, 8, 4}.within(bytes.size())));
    std::vector<double> stored, normalized;
    std::vector<std::int64_t> integers;
    // Each element is read three ways from the same offset into two-slot arrays, matching the
    // component count of 2 passed to read_element.
    for (std::uint64_t i = 0; i < span.count; ++i) {
        double element[2];
        std::int64_t whole[2];
        read_element<GLTF_SHORT, ComponentReading::stored>(bytes, span.element_offset(i), 2, element);
        stored.insert(stored.end(), element, element + 2);
        read_element<GLTF_SHORT, ComponentReading::normalized>(bytes, span.element_offset(i), 2, element);
        normalized.insert(normalized.end(), element, element + 2);
        read_element<GLTF_SHORT, ComponentReading::integer>(bytes, span.element_offset(i), 2, whole);
        integers.insert(integers.end(), whole, whole + 2);
    }
    EXPECT_EQ(stored, (std::vector<double>{1, -1, -32768, 32767, 2, 3}));
    // Normalized shorts divide by 32767 and clamp, so -32768 reads -1.0 exactly as 32767 reads
    // 1.0.
    EXPECT_EQ(normalized, (std::vector<double>{1 / 32767.0, -1 / 32767.0, -1.0, 1.0, 2 / 32767.0, 3 / 32767.0}));
    EXPECT_EQ(integers, (std::vector<std::int64_t>{1, -1, -32768, 32767, 2, 3}));
}

}  // namespace
}  // namespace orvo::probe
