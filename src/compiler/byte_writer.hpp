// Little-endian writers for the packed binary records of the runtime cache.
//
// Every multi-byte value is written byte by byte, so the output does not depend on the host's byte
// order. Single-precision fields take a double and store its nearest binary32 value (ties to even):
// the compiler computes in double precision and rounds only here.
#pragma once

#include <cstdint>
#include <string>

namespace orvo::compiler {

class ByteWriter {
   public:
    explicit ByteWriter(std::string& out) : out_(out) {}

    void u16(std::uint16_t value) { put(value, 2); }
    void u32(std::uint32_t value) { put(value, 4); }
    void i32(std::int32_t value) { put(static_cast<std::uint32_t>(value), 4); }
    void u64(std::uint64_t value) { put(value, 8); }
    // Throws CompileError when the value is not finite or rounds beyond the binary32 range.
    void f32(double value);

   private:
    // Assembled in a small buffer and appended at once: a cache holds millions of these values.
    void put(std::uint64_t value, int width) {
        char bytes[8];
        for (int i = 0; i < width; ++i) {
            bytes[i] = static_cast<char>(value & 0xFF);
            value >>= 8;
        }
        out_.append(bytes, static_cast<std::size_t>(width));
    }

    std::string& out_;
};

// The nearest binary32 value of a double, ties to even. Throws CompileError when the double is not
// finite or rounds to infinity: every value written has passed range checks, so this guards the
// arithmetic done after them.
float to_f32(double value);

}  // namespace orvo::compiler
