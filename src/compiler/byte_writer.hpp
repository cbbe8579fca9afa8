// Little-endian writers for the packed binary records of the runtime cache.
//
// Every multi-byte value is written byte by byte, so the output does not depend on the host's byte
// order. Single-precision fields take a double and store its nearest binary32 value (ties to even):
// the compiler computes in double precision and rounds only here.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvo::compiler {

[[noreturn]] void refuse_f32(double value);

// The nearest binary32 value of a double, ties to even. Throws CompileError when the double is not
// finite or rounds to infinity: every value written has passed range checks, so this guards the
// arithmetic done after them.
inline float to_f32(double value) {
    // Under IEEE 754 the conversion rounds to nearest, ties to even; NaN stays NaN and a value that
    // rounds past the largest binary32 becomes infinity. The cache holds neither.
    const auto rounded = static_cast<float>(value);
    if (!std::isfinite(rounded)) [[unlikely]]
        refuse_f32(value);
    return rounded;
}

// Writes into space the caller has already sized (records have fixed sizes, so every buffer is sized
// before it is written); `written()` tells how far it got.
class ByteWriter {
   public:
    explicit ByteWriter(char* out) : start_(out), cursor_(out) {}

    void u16(std::uint16_t value) { put(value, 2); }
    void u32(std::uint32_t value) { put(value, 4); }
    void i32(std::int32_t value) { put(static_cast<std::uint32_t>(value), 4); }
    void u64(std::uint64_t value) { put(value, 8); }
    void bytes(const void* data, std::size_t length);
    // Throws CompileError when the value is not finite or rounds beyond the binary32 range.
    void f32(double value) { u32(std::bit_cast<std::uint32_t>(to_f32(value))); }
    std::size_t written() const { return static_cast<std::size_t>(cursor_ - start_); }

   private:
    void put(std::uint64_t value, std::size_t width) {
        if constexpr (std::endian::native == std::endian::little) {
            // The low `width` bytes of the value in memory are already its little-endian encoding.
            std::memcpy(cursor_, &value, width);
            cursor_ += width;
        } else {
            for (std::size_t i = 0; i < width; ++i) {
                *cursor_++ = static_cast<char>(value & 0xFF);
                value >>= 8;
            }
        }
    }

    char* start_;
    char* cursor_;
};

}  // namespace orvo::compiler
