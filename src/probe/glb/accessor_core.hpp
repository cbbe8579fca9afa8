// The accessor core: where the elements of a glTF accessor lie and how their components decode.
//
// Both the GLB inspection (storage and usage rules) and the compiler's accessor reader judge layouts
// and read values through this one header, so that a model the inspection accepts is read by the
// compiler from exactly the bytes, and as exactly the values, that the inspection checked.
//
// Safe to use for untrusted input. The layout arithmetic takes sizes straight from the document
// (integers beyond 64 bits saturated to UINT64_MAX by the caller, which no real size reaches) and never
// wraps: an extent or end that does not fit 64 bits is nothing, and a range test given one fails. The
// decoders read at offsets the caller has proven to lie inside the bytes (AccessorSpan::within); they
// assemble little-endian values byte by byte through the foundation's readers, so neither alignment nor
// the host's byte order matters. They are inline templates per component type: a scan decides the type
// once (with_component_type) and its inner loop then decodes without any dispatch.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "foundation/byte_order.hpp"
#include "foundation/json_value.hpp"
#include "probe/constants.hpp"

namespace orvo::probe {

// ----- layout -----

// byteStride bounds of a buffer view (inclusive, in steps of 4).
inline constexpr std::int64_t GLTF_MIN_BYTE_STRIDE = 4;
inline constexpr std::int64_t GLTF_MAX_BYTE_STRIDE = 252;
inline constexpr std::int64_t GLTF_BYTE_STRIDE_ALIGNMENT = 4;

// Byte offsets are tested for component alignment through their residues modulo this value. Every
// component size (1, 2 or 4 bytes) divides it, so a residue decides alignment exactly, even for an
// offset too large for 64 bits.
inline constexpr std::uint32_t ACCESSOR_RESIDUE_MODULUS = 4;

// The residue of a byte offset (a non-negative JSON integer of any size) modulo ACCESSOR_RESIDUE_MODULUS.
std::uint32_t byte_offset_residue(const JsonValue& offset);

// True when the accessor's own offset and its absolute offset (view offset + accessor offset) are both
// multiples of the component size, judged from the two offsets' residues.
constexpr bool component_aligned(std::uint32_t accessor_residue, std::uint32_t view_residue,
                                 std::uint32_t component_bytes) {
    return accessor_residue % component_bytes == 0 && (view_residue + accessor_residue) % component_bytes == 0;
}

// A buffer view's declared byteStride when it is one a view may declare: an integer (never a Boolean or a
// real) that is a multiple of 4 from 4 to 252; else nothing.
std::optional<std::uint64_t> declared_byte_stride(const JsonValue& stride);

// The distance between consecutive elements: the view's byteStride when it declares one, else the
// element size (tightly packed).
constexpr std::uint64_t effective_stride(std::optional<std::uint64_t> byte_stride, std::uint64_t element_bytes) {
    return byte_stride.value_or(element_bytes);
}

// True when elements `stride` bytes apart neither overlap nor leave their components misaligned.
constexpr bool stride_holds_element(std::uint64_t stride, std::uint64_t element_bytes, std::uint32_t component_bytes) {
    return stride >= element_bytes && stride % component_bytes == 0;
}

// Where the elements of an accessor lie: element i occupies `element_bytes` bytes from
// offset + i * stride. The offset is counted from wherever the caller counts (the start of the view, of
// the binary chunk).
struct AccessorSpan {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    std::uint64_t stride = 0;
    std::uint64_t element_bytes = 0;

    // Bytes from the start of the first element to the end of the last: (count - 1) * stride +
    // element_bytes, since the stride's gap after the last element is not part of the accessor; 0 without
    // elements; nothing when the extent does not fit 64 bits.
    std::optional<std::uint64_t> extent() const {
        if (count == 0) return 0;
        const auto steps = checked_mul(count - 1, stride);
        if (!steps) return std::nullopt;
        return checked_add(*steps, element_bytes);
    }
    // offset + extent(); nothing when it does not fit 64 bits.
    std::optional<std::uint64_t> end() const {
        const auto bytes = extent();
        if (!bytes) return std::nullopt;
        return checked_add(offset, *bytes);
    }
    // True when every element lies inside the first `size` bytes.
    bool within(std::uint64_t size) const {
        const auto last = end();
        return last && *last <= size;
    }
    // Where element i starts. Requires within() for the bytes read, so nothing here can wrap.
    std::uint64_t element_offset(std::uint64_t i) const { return offset + i * stride; }
};

// ----- decoding -----

// The value of one component of type ComponentType stored at `offset` of `bytes`, exactly: integers as
// themselves, FLOAT as the stored binary32 value (NaN and infinities included).
template <std::uint32_t ComponentType>
inline double stored_component(std::string_view bytes, std::uint64_t offset) {
    if constexpr (ComponentType == GLTF_BYTE) {
        return static_cast<std::int8_t>(byte_at(bytes, offset));
    } else if constexpr (ComponentType == GLTF_UNSIGNED_BYTE) {
        return byte_at(bytes, offset);
    } else if constexpr (ComponentType == GLTF_SHORT) {
        return static_cast<std::int16_t>(read_le16(bytes, offset));
    } else if constexpr (ComponentType == GLTF_UNSIGNED_SHORT) {
        return read_le16(bytes, offset);
    } else if constexpr (ComponentType == GLTF_UNSIGNED_INT) {
        return read_le32(bytes, offset);
    } else {
        static_assert(ComponentType == GLTF_FLOAT, "not a glTF component type");
        return static_cast<double>(std::bit_cast<float>(read_le32(bytes, offset)));
    }
}

// The divisor of a normalized component type: its largest value, 2^bits - 1 when unsigned and
// 2^(bits - 1) - 1 when signed; 1 for FLOAT, which is never normalized.
constexpr double normalization_divisor(std::uint32_t component_type) {
    switch (component_type) {
        case GLTF_BYTE: return static_cast<double>(std::numeric_limits<std::int8_t>::max());
        case GLTF_UNSIGNED_BYTE: return static_cast<double>(std::numeric_limits<std::uint8_t>::max());
        case GLTF_SHORT: return static_cast<double>(std::numeric_limits<std::int16_t>::max());
        case GLTF_UNSIGNED_SHORT: return static_cast<double>(std::numeric_limits<std::uint16_t>::max());
        case GLTF_UNSIGNED_INT: return static_cast<double>(std::numeric_limits<std::uint32_t>::max());
        default: return 1.0;
    }
}

// A stored value read as normalized, as the glTF 2.0 specification maps normalized integers: unsigned
// integers onto [0, 1]; signed integers onto [-1, 1], the most negative value clamped, so that -128 and
// -127 both read as -1; FLOAT unchanged.
template <std::uint32_t ComponentType>
inline double normalized_component(double stored) {
    if constexpr (ComponentType == GLTF_FLOAT) {
        return stored;
    } else if constexpr (ComponentType == GLTF_BYTE || ComponentType == GLTF_SHORT) {
        return std::max(stored / normalization_divisor(ComponentType), -1.0);
    } else {
        return stored / normalization_divisor(ComponentType);
    }
}

// A stored value read as an integer: integer components exactly (every one fits), FLOAT truncated
// toward zero and saturated to the int64 range. NaN becomes the most negative value, which any range
// check of an index refuses.
template <std::uint32_t ComponentType>
inline std::int64_t integer_component(double stored) {
    if constexpr (ComponentType == GLTF_FLOAT) {
        constexpr double limit = 9223372036854775808.0;  // 2^63
        if (std::isnan(stored)) return std::numeric_limits<std::int64_t>::min();
        if (stored >= limit) return std::numeric_limits<std::int64_t>::max();
        if (stored <= -limit) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(stored);
    } else {
        return static_cast<std::int64_t>(stored);
    }
}

// How components are read: as stored, as normalized, or as integers.
enum class ComponentReading { stored, normalized, integer };

template <std::uint32_t ComponentType, ComponentReading Reading>
inline auto read_component(std::string_view bytes, std::uint64_t offset) {
    const double stored = stored_component<ComponentType>(bytes, offset);
    if constexpr (Reading == ComponentReading::normalized) {
        return normalized_component<ComponentType>(stored);
    } else if constexpr (Reading == ComponentReading::integer) {
        return integer_component<ComponentType>(stored);
    } else {
        return stored;
    }
}

// The `components` consecutive components of the element that starts at `offset`, read into `out`.
template <std::uint32_t ComponentType, ComponentReading Reading, typename Value>
inline void read_element(std::string_view bytes, std::uint64_t offset, std::uint32_t components, Value* out) {
    constexpr std::uint64_t width = GLTF_COMPONENT_BYTES(ComponentType);
    for (std::uint32_t k = 0; k < components; ++k)
        out[k] = read_component<ComponentType, Reading>(bytes, offset + k * width);
}

// Calls `body` once with std::integral_constant<std::uint32_t, T> for the component type T, so that the
// loops inside `body` decode with a type known at compile time. Returns false, calling nothing, for a
// code outside the component table.
template <typename Body>
inline bool with_component_type(std::uint32_t component_type, Body&& body) {
    switch (component_type) {
        case GLTF_BYTE: body(std::integral_constant<std::uint32_t, GLTF_BYTE>{}); return true;
        case GLTF_UNSIGNED_BYTE: body(std::integral_constant<std::uint32_t, GLTF_UNSIGNED_BYTE>{}); return true;
        case GLTF_SHORT: body(std::integral_constant<std::uint32_t, GLTF_SHORT>{}); return true;
        case GLTF_UNSIGNED_SHORT: body(std::integral_constant<std::uint32_t, GLTF_UNSIGNED_SHORT>{}); return true;
        case GLTF_UNSIGNED_INT: body(std::integral_constant<std::uint32_t, GLTF_UNSIGNED_INT>{}); return true;
        case GLTF_FLOAT: body(std::integral_constant<std::uint32_t, GLTF_FLOAT>{}); return true;
        default: return false;
    }
}

// One component whose type is known only at run time, for single values read on demand (scans use
// with_component_type and read_element instead). A code outside the component table reads as zero.
template <ComponentReading Reading>
inline auto read_component(std::uint32_t component_type, std::string_view bytes, std::uint64_t offset) {
    decltype(read_component<GLTF_FLOAT, Reading>(bytes, offset)) value{};
    with_component_type(component_type,
                        [&](auto type) { value = read_component<decltype(type)::value, Reading>(bytes, offset); });
    return value;
}

}  // namespace orvo::probe
