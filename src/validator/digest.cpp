/*
 * Thin wrappers that expose the foundation SHA-256 helpers for bytes and files in the validator
 * namespace.
 */
#include "validator/digest.hpp"

#include "foundation/digest.hpp"
#include "foundation/file_digest.hpp"

namespace orvo::validator {

std::string sha256_bytes(std::string_view payload) {
    return _sha256(payload);
}

std::string sha256_file(const std::filesystem::path& path) {
    return _sha256_file(path);
}

}  // namespace orvo::validator
