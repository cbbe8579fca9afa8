/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in one call or piece by piece through
 * Sha256Stream, and CRC-32 through zlib. Both SHA-256 paths yield 32 raw bytes, and the hex forms
 * pass those bytes to hex_lower. Any library failure, or a digest length other than 32, becomes
 * the same runtime_error. Sha256Stream keeps its EVP context behind a private Context: the
 * constructor initialises it, update feeds it, and raw_digest or hex_digest finalises it.
 */
#include "foundation/digest.hpp"

#include <openssl/evp.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

#include "foundation/text.hpp"

namespace orvo {
namespace {

// Any step of the digest that the library refuses (allocation, initialisation, update, final).
[[noreturn]] void sha256_failed() {
    throw std::runtime_error("SHA-256 computation failed");
}

}  // namespace

std::array<std::uint8_t, 32> sha256_raw(std::string_view bytes) {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32) {
        sha256_failed();
    }
    return out;
}

std::string _sha256(std::string_view bytes) {
    auto raw = sha256_raw(bytes);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

struct Sha256Stream::Context {
    // Freed by EVP_MD_CTX_free when the stream is destroyed; a null from EVP_MD_CTX_new is refused
    // in the constructor.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
    if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1) {
        sha256_failed();
    }
}

// Defined here, where Context is complete, because unique_ptr<Context> needs the complete type to
// destroy it.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) != 1) {
        sha256_failed();
    }
}

std::array<std::uint8_t, 32> Sha256Stream::raw_digest() {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md.get(), out.data(), &length) != 1 || length != 32) {
        sha256_failed();
    }
    return out;
}

std::string Sha256Stream::hex_digest() {
    const auto out = raw_digest();
    return hex_lower(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

bool is_sha256_hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::uint32_t crc32(std::string_view bytes, std::uint32_t start) {
    uLong crc = start;
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t remaining = bytes.size();
    // zlib takes lengths as uInt; feed large inputs in slices.
    while (remaining > 0) {
        // 2^30 fits in uInt. Feeding the running value back in chains the slices, so a 3 GiB input
        // takes three calls and gives the same CRC as one call.
        auto slice = static_cast<uInt>(std::min<std::size_t>(remaining, 1u << 30));
        crc = ::crc32(crc, data, slice);
        data += slice;
        remaining -= slice;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace orvo
