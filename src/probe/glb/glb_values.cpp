/*
 * Number and lookup helpers that judge JSON values by glTF rules without trusting their range.
 * Integers beyond 64 bits saturate, or are compared and reduced through their decimal text. FLOAT
 * values are checked by rounding to binary32. Missing or mistyped members give an empty array or
 * null instead of throwing.
 */
#include "probe/glb/glb_values.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "foundation/byte_order.hpp"
#include "probe/constants.hpp"

namespace orvo::probe {

namespace {

// The smallest magnitude that rounds (ties to even) to binary32 infinity: the midpoint between the
// largest finite binary32 value and 2^128. Values from FLT_MAX up to it round down to FLT_MAX.
constexpr double FLOAT32_OVERFLOW_MIDPOINT = 0x1.ffffffp+127;  // 2^128 - 2^103
constexpr double FLOAT32_MAX = static_cast<double>(std::numeric_limits<float>::max());

// Has static lifetime, so _array can return a reference to it when a member is absent.
const JsonValue::Array EMPTY_ARRAY;

}  // namespace

bool _gltf_integer(const JsonValue& value, std::int64_t minimum) {
    return value.is_integer() && compare_integer(value, minimum) != std::strong_ordering::less;
}

bool _gltf_number(const JsonValue& value) {
    return value.is_number() && std::isfinite(value.as_double());
}

std::optional<double> _gltf_float32(const JsonValue& value) {
    if (!_gltf_number(value)) return std::nullopt;
    return float32_value(value.as_double());
}

std::optional<double> float32_value(double wide) {
    if (!std::isfinite(wide)) return std::nullopt;
    const double magnitude = std::fabs(wide);
    // A value like 1e39 reaches this and gives nothing.
    if (magnitude >= FLOAT32_OVERFLOW_MIDPOINT) return std::nullopt;
    // Above FLT_MAX but below the midpoint the nearest binary32 value is FLT_MAX; converting such a
    // value directly would leave the float range, which the language does not define.
    if (magnitude > FLOAT32_MAX) return std::copysign(FLOAT32_MAX, wide);
    // Returns the rounded value, widened back: 0.1 becomes the binary32 value nearest to 0.1, not
    // 0.1 itself.
    return static_cast<double>(static_cast<float>(wide));
}

const JsonValue::Array& _array(const JsonValue& document, std::string_view name) {
    const JsonValue* member = document.find(name);
    // A missing member and a non-array member both read as an empty array.
    if (member == nullptr || !member->is_array()) return EMPTY_ARRAY;
    return member->as_array();
}

const JsonValue* _accessor(const JsonValue& document, std::size_t index) {
    const auto& accessors = _array(document, "accessors");
    // Gives null for an index out of range or an entry that is not an object.
    if (index >= accessors.size() || !accessors[index].is_object()) return nullptr;
    return &accessors[index];
}

std::optional<std::size_t> gltf_index(const JsonValue& value, std::size_t size) {
    // With size 3, the index 2 passes and 3 does not; size 0 rejects every index, as does any
    // value beyond int64.
    if (!value.is_integer() || value.integer_sign() < 0) return std::nullopt;
    auto exact = value.as_int64();
    if (!exact || static_cast<std::uint64_t>(*exact) >= size) return std::nullopt;
    return static_cast<std::size_t>(*exact);
}

std::optional<std::size_t> gltf_index(const JsonValue* value, std::size_t size) {
    if (value == nullptr) return std::nullopt;
    return gltf_index(*value, size);
}

std::uint64_t saturated_u64(const JsonValue& value) {
    auto exact = value.as_int64();
    // Any integer outside int64, of either sign, becomes UINT64_MAX; a negative value inside int64
    // becomes 0.
    if (!exact) return std::numeric_limits<std::uint64_t>::max();
    return *exact < 0 ? 0 : static_cast<std::uint64_t>(*exact);
}

std::uint32_t integer_residue(const JsonValue& value, std::uint32_t modulus) {
    std::uint64_t residue = 0;
    // Reduces the decimal text one digit at a time, so any length works: 1000000000000000000006
    // mod 4 gives 2. The result is the residue of the magnitude, since the sign is skipped.
    for (char digit : value.integer_decimal()) {
        if (digit < '0' || digit > '9') continue;  // the sign
        residue = (residue * 10 + static_cast<std::uint64_t>(digit - '0')) % modulus;
    }
    return static_cast<std::uint32_t>(residue);
}

// Returns -1, 0 or 1. When either integer fits in int64 it is compared exactly against the other.
int compare_numbers(const JsonValue& a, const JsonValue& b) {
    if (a.is_integer() && b.is_integer()) {
        if (auto small = b.as_int64()) {
            auto order = compare_integer(a, *small);
            return (order > 0) - (order < 0);
        }
        if (auto small = a.as_int64()) {
            auto order = compare_integer(b, *small);
            return (order < 0) - (order > 0);
        }
        // Two integers beyond 64 bits: compare sign, then magnitude by digit count and text.
        const std::string x = a.integer_decimal();
        const std::string y = b.integer_decimal();
        const int sign_x = a.integer_sign();
        const int sign_y = b.integer_sign();
        if (sign_x != sign_y) return sign_x < sign_y ? -1 : 1;
        // Same-signed magnitudes compare first by digit count, then by text; for negatives the
        // order flips.
        int magnitude = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : (x < y ? -1 : (x > y ? 1 : 0));
        return sign_x < 0 ? -magnitude : magnitude;
    }
    // Any non-integer operand makes this a comparison of doubles.
    const double x = a.as_double();
    const double y = b.as_double();
    return (x > y) - (x < y);
}

bool numeric_equals(const JsonValue& value, double listed) {
    // Exact comparison of doubles, so integer and decimal forms of the same value are equal.
    return value.is_number() && value.as_double() == listed;
}

bool numeric_in(const JsonValue& value, std::initializer_list<double> listed) {
    for (double item : listed) {
        if (numeric_equals(value, item)) return true;
    }
    return false;
}

std::uint32_t AccessorDescriptor::component_count() const {
    return GLTF_TYPE_COMPONENTS(type);
}
std::uint32_t AccessorDescriptor::component_bytes() const {
    return GLTF_COMPONENT_BYTES(componentType);
}

// Returns the table's own view, so the result does not depend on the input string's storage.
// Matching is case-sensitive, and an unknown name gives an empty view.
std::string_view accessor_type_name(std::string_view type) {
    static constexpr std::string_view names[] = {"SCALAR", "VEC2", "VEC3", "VEC4", "MAT2", "MAT3", "MAT4"};
    for (auto name : names) {
        if (name == type) return name;
    }
    return {};
}

}  // namespace orvo::probe
