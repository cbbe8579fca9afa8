/*
 * Wraps OpenSSL's EVP interface for SHA-256, both incrementally (construct, update any number of
 * times, then hex_digest, which finalises the context) and in one shot, and adds a lowercase-hex
 * check and zlib's CRC-32. Every OpenSSL failure becomes std::runtime_error.
 */
#include "probe/digest.hpp"

#include <openssl/evp.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

#include "probe/text.hpp"

namespace orvo::probe {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    // The destructor does not run when a constructor throws, so the context is freed here;
    // EVP_MD_CTX_free accepts a null pointer.
    if (context_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
        throw std::runtime_error("SHA-256 initialisation failed");
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 computation failed");
    }
}

std::string Sha256::hex_digest() {
    unsigned char out[32];
    unsigned int length = 0;
    // The length check guarantees that the 32-byte buffer was filled exactly.
    if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out, &length) != 1 || length != 32) {
        throw std::runtime_error("SHA-256 computation failed");
    }
    return hex_lower(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

std::array<std::uint8_t, 32> sha256_raw(std::string_view bytes) {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32) {
        throw std::runtime_error("SHA-256 computation failed");
    }
    return out;
}

std::string _sha256(std::string_view bytes) {
    auto raw = sha256_raw(bytes);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

bool is_sha256_hex(std::string_view text) {
    // Only lowercase digits pass, matching what hex_lower produces; an uppercase digest is
    // rejected.
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// start seeds a running value, so crc32(b, crc32(a, s)) equals the CRC of a followed by b.
std::uint32_t crc32(std::string_view bytes, std::uint32_t start) {
    uLong crc = start;
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t remaining = bytes.size();
    // zlib takes lengths as uInt; feed large inputs in slices.
    while (remaining > 0) {
        // Slices of 2^30 bytes keep each length within uInt; a 3 GiB input takes three calls.
        auto slice = static_cast<uInt>(std::min<std::size_t>(remaining, 1u << 30));
        crc = ::crc32(crc, data, slice);
        data += slice;
        remaining -= slice;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace orvo::probe
