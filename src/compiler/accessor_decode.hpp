// Decoding of single glTF accessor components, shared by the whole-accessor reads and the on-demand
// views. Callers have proven that every byte read lies inside the declared buffer.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "probe/constants.hpp"

namespace orvo::compiler::accessor_decode {

inline std::uint64_t read_le(const unsigned char* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
}

// One raw component as a double (floats exactly, integers as their value).
inline double byte_component(const unsigned char* bytes) {
    return static_cast<std::int8_t>(bytes[0]);
}
inline double unsigned_byte_component(const unsigned char* bytes) {
    return bytes[0];
}
inline double short_component(const unsigned char* bytes) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(read_le(bytes, 2)));
}
inline double unsigned_short_component(const unsigned char* bytes) {
    return static_cast<double>(read_le(bytes, 2));
}
inline double unsigned_int_component(const unsigned char* bytes) {
    return static_cast<double>(read_le(bytes, 4));
}
inline double float_component(const unsigned char* bytes) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(read_le(bytes, 4)));
}

inline double component(const unsigned char* bytes, std::int64_t component_type) {
    switch (component_type) {
        case probe::GLTF_BYTE: return byte_component(bytes);
        case probe::GLTF_UNSIGNED_BYTE: return unsigned_byte_component(bytes);
        case probe::GLTF_SHORT: return short_component(bytes);
        case probe::GLTF_UNSIGNED_SHORT: return unsigned_short_component(bytes);
        case probe::GLTF_UNSIGNED_INT: return unsigned_int_component(bytes);
        default: return float_component(bytes);
    }
}

// Normalized integers map onto [-1, 1] (signed, the most negative value clamped) or [0, 1].
inline double normalized_value(double raw, std::int64_t component_type) {
    switch (component_type) {
        case probe::GLTF_BYTE: return std::max(raw / 127.0, -1.0);
        case probe::GLTF_UNSIGNED_BYTE: return raw / 255.0;
        case probe::GLTF_SHORT: return std::max(raw / 32767.0, -1.0);
        case probe::GLTF_UNSIGNED_SHORT: return raw / 65535.0;
        case probe::GLTF_UNSIGNED_INT: return raw / 4294967295.0;
        default: return raw;
    }
}

// Truncation toward zero that saturates instead of overflowing; NaN becomes the most negative value,
// which every index and joint range check refuses.
inline std::int64_t truncated(double value) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isnan(value)) return std::numeric_limits<std::int64_t>::min();
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace orvo::compiler::accessor_decode
