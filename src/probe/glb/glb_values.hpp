// Value predicates and storage records shared by every GLB rule.
//
// Everything here reads JSON values from an untrusted document and never throws. Integers are compared
// without wrapping: a JSON integer too large for 64 bits saturates to UINT64_MAX (see saturated_u64),
// which is above every limit of the system, so it is refused by the same check as any other value
// above the limit. Component reads take a binary view and an offset the caller has bounded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/json_value.hpp"
#include "probe/constants.hpp"
#include "probe/glb/accessor_core.hpp"

namespace orvo::probe {

// An integer (never a Boolean or a real) not below `minimum`.
bool _gltf_integer(const JsonValue& value, std::int64_t minimum = 0);
// An integer or real (never a Boolean) whose binary64 value is finite.
bool _gltf_number(const JsonValue& value);
// The number rounded to the nearest binary32 value (ties to even) and widened back; nothing for a
// non-number or when the rounding overflows to infinity. A "finite profile value" is one that gives
// a result.
std::optional<double> _gltf_float32(const JsonValue& value);
// The binary64 value rounded to binary32 and widened back; nothing when not finite or when the rounding
// overflows to infinity (the core of _gltf_float32 for computed values).
std::optional<double> float32_value(double wide);
// The member `name` of `document` when it is an array, else an empty array.
const JsonValue::Array& _array(const JsonValue& document, std::string_view name);
// The entry of `accessors` at an index the caller has resolved (gltf_index), when it is an object.
const JsonValue* _accessor(const JsonValue& document, std::size_t index);

// `value` as an index below `size`: an integer (never a Boolean) from 0 to size - 1.
std::optional<std::size_t> gltf_index(const JsonValue& value, std::size_t size);
// `value` (possibly absent) as an index below `size`.
std::optional<std::size_t> gltf_index(const JsonValue* value, std::size_t size);
// A non-negative integer as uint64; integers beyond 64 bits saturate to UINT64_MAX. Requires
// _gltf_integer(value).
std::uint64_t saturated_u64(const JsonValue& value);
// The exact remainder of a non-negative integer divided by `modulus` (any size of integer).
std::uint32_t integer_residue(const JsonValue& value, std::uint32_t modulus);
// Three-way comparison of two numbers: exact for integers of any size, binary64 otherwise.
int compare_numbers(const JsonValue& a, const JsonValue& b);
// True when `value` is a number equal to `listed` (34962.0 matches 34962; Booleans match nothing).
bool numeric_equals(const JsonValue& value, double listed);
// True when `value` is a number equal to one of `listed`.
bool numeric_in(const JsonValue& value, std::initializer_list<double> listed);

// One valid buffer view (storage checks passed).
struct BufferViewRecord {
    std::uint64_t offset = 0;             // from the start of the binary chunk
    std::uint64_t length = 0;             // at least 1
    std::optional<std::uint64_t> stride;  // byteStride when present (4..252, multiple of 4)
    std::uint32_t offset_residue = 0;     // exact byteOffset modulo ACCESSOR_RESIDUE_MODULUS
};

// One valid accessor whose range lies inside its view, and inside the binary chunk whenever the
// buffer length was established. Element i starts at absoluteOffset + i * stride.
struct AccessorDescriptor {
    std::uint32_t componentType = 0;  // one of the GLTF_* component codes
    std::string_view type;            // static accessor type name ("SCALAR" ... "MAT4")
    std::uint64_t count = 0;          // at least 1
    bool normalized = false;
    std::size_t view = 0;              // index into bufferViews
    std::uint64_t offset = 0;          // the accessor's own byteOffset
    std::uint64_t absoluteOffset = 0;  // view offset + accessor offset
    std::uint32_t elementBytes = 0;    // component bytes * component count
    std::uint64_t stride = 0;          // view byteStride, else elementBytes

    std::uint32_t component_count() const;
    std::uint32_t component_bytes() const;
    // Where the elements lie in the binary chunk.
    AccessorSpan span() const { return {absoluteOffset, count, stride, elementBytes}; }
};

// Elements of an accessor decoded one at a time: FLOAT as the exact binary32 value, integers as
// their value, each into a buffer of 16 doubles (MAT4 is the largest element). `visit(values)`
// returns false to stop. Elements first, first + step, ... below count are visited. The caller has
// checked descriptor.span().within(binary.size()), so every read stays inside `binary`. The component
// type is dispatched once per scan, not per value: scans run over every vertex of a model.
using ElementValues = std::array<double, 16>;

template <std::uint32_t ComponentType, typename Visit>
void scan_elements(std::string_view binary, AccessorSpan span, std::uint32_t components, Visit& visit,
                   std::uint64_t first, std::uint64_t step) {
    ElementValues values{};
    for (std::uint64_t i = first; i < span.count; i += step) {
        read_element<ComponentType, ComponentReading::stored>(binary, span.element_offset(i), components,
                                                              values.data());
        if (!visit(static_cast<const ElementValues&>(values))) return;
    }
}

template <typename Visit>
void for_each_element(std::string_view binary, const AccessorDescriptor& descriptor, Visit&& visit,
                      std::uint64_t first = 0, std::uint64_t step = 1) {
    with_component_type(descriptor.componentType, [&](auto type) {
        scan_elements<decltype(type)::value>(binary, descriptor.span(), descriptor.component_count(), visit, first,
                                             step);
    });
}

// True when every component of a FLOAT accessor is finite. Tests the binary32 exponent bits directly
// (all ones: infinity or NaN) and walks tightly packed data as one run of words.
inline bool float_components_finite(std::string_view binary, const AccessorDescriptor& descriptor) {
    constexpr std::uint32_t exponent = 0x7F800000;
    constexpr std::uint64_t word_bytes = 4;
    const AccessorSpan span = descriptor.span();
    const std::uint32_t components = descriptor.component_count();
    const bool packed = span.stride == span.element_bytes;
    const std::uint64_t runs = packed ? 1 : span.count;
    const std::uint64_t words = packed ? span.count * components : components;
    for (std::uint64_t run = 0; run < runs; ++run) {
        const std::uint64_t at = span.element_offset(run);
        std::uint32_t bad = 0;
        for (std::uint64_t k = 0; k < words; ++k)
            bad |= static_cast<std::uint32_t>((read_le32(binary, at + word_bytes * k) & exponent) == exponent);
        if (bad != 0) return false;
    }
    return true;
}

// The static name for a valid accessor type text, or an empty view.
std::string_view accessor_type_name(std::string_view type);

}  // namespace orvo::probe
