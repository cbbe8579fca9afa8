/*
 * Hashes a file by streaming its descriptor through Sha256Stream chunk by chunk; opening by path
 * follows links.
 */
#include "foundation/file_digest.hpp"

#include "foundation/digest.hpp"
#include "foundation/file_read.hpp"

namespace orvo {

std::string _sha256_file(const std::filesystem::path& path) {
    return _sha256_descriptor(open_for_reading(path, Links::follow), path);
}

std::string _sha256_descriptor(const FileDescriptor& file, const std::filesystem::path& path) {
    Sha256Stream hash;
    read_in_chunks(file, path, [&](std::string_view chunk) {
        hash.update(chunk);
        // Returning true never stops early, so everything left is hashed.
        return true;
    });
    return hash.hex_digest();
}

}  // namespace orvo
