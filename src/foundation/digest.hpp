// SHA-256 and CRC-32.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvo {

// SHA-256 as 64 lowercase hexadecimal characters.
std::string _sha256(std::string_view bytes);
// Raw 32-byte SHA-256.
std::array<std::uint8_t, 32> sha256_raw(std::string_view bytes);
// True for exactly 64 lowercase hexadecimal characters.
bool is_sha256_hex(std::string_view text);
// SHA-256 of data that arrives in pieces (a file read in chunks). Feed with update(), then take
// hex_digest() once; the object is spent afterwards.
class Sha256Stream {
   public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void update(std::string_view bytes);
    std::string hex_digest();
    // The same digest as 32 raw bytes (instead of hex_digest, not after it).
    std::array<std::uint8_t, 32> raw_digest();

   private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// CRC-32 with the ZIP and PNG polynomial.
std::uint32_t crc32(std::string_view bytes, std::uint32_t start = 0);

}  // namespace orvo
