// Explicit byte-order reads and overflow-checked size arithmetic for untrusted binary formats.
//
// Every reader takes a view and an offset that the caller has already proven to leave enough bytes
// (offset + width <= size); the readers assemble values byte by byte, so neither alignment nor the
// host's byte order matters. The checked helpers give nothing instead of wrapping, so a hostile size
// can never turn into a small one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

inline std::uint8_t byte_at(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint8_t>(bytes[offset]);
}

// The readers assemble their bytes through one pointer so that the compiler recognises the pattern and
// emits a single load (plus a byte swap on a big-endian host): decoders run them over every vertex.
inline const unsigned char* bytes_at(std::string_view bytes, std::size_t offset) {
    return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

inline std::uint16_t read_le16(std::string_view bytes, std::size_t offset) {
    const unsigned char* at = bytes_at(bytes, offset);
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline std::uint32_t read_le32(std::string_view bytes, std::size_t offset) {
    const unsigned char* at = bytes_at(bytes, offset);
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

inline std::uint64_t read_le64(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint64_t>(read_le32(bytes, offset)) |
           (static_cast<std::uint64_t>(read_le32(bytes, offset + 4)) << 32);
}

inline std::uint32_t read_be32(std::string_view bytes, std::size_t offset) {
    const unsigned char* at = bytes_at(bytes, offset);
    return (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
           (static_cast<std::uint32_t>(at[2]) << 8) | static_cast<std::uint32_t>(at[3]);
}

// Appends `value` as four big-endian bytes (PNG lengths, sizes and checksums).
inline void append_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFFU));
}

// Appends `value` as 4 little-endian bytes (binary formats written for other programs: GLB, helper requests).
inline void append_le32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

// a + b, or nothing when the sum does not fit.
inline std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

// a * b, or nothing when the product does not fit.
inline std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return product;
}

// True when [offset, offset + length) lies inside a region of `size` bytes; never wraps.
inline bool range_within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace orvo
