// SHA-256 and CRC-32.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvo::probe {

// Incremental SHA-256 for inputs read in chunks.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    // Finishes the digest; the object is spent afterwards.
    std::string hex_digest();

private:
    void* context_;
};

// SHA-256 as 64 lowercase hexadecimal characters.
std::string _sha256(std::string_view bytes);
// Raw 32-byte SHA-256.
std::array<std::uint8_t, 32> sha256_raw(std::string_view bytes);
// True for exactly 64 lowercase hexadecimal characters.
bool is_sha256_hex(std::string_view text);
// CRC-32 with the ZIP and PNG polynomial.
std::uint32_t crc32(std::string_view bytes, std::uint32_t start = 0);

}  // namespace orvo::probe
