#include "validator/digest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "foundation/digest.hpp"
#include "validator/constants.hpp"
#include "validator/posix_file.hpp"

namespace orvo::validator {

std::string sha256_bytes(std::string_view payload) {
    return _sha256(payload);
}

std::string sha256_file(const std::filesystem::path& path) {
    FileDescriptor file = open_for_reading(path);
    Sha256Stream hash;
    std::vector<char> chunk(HASH_CHUNK_BYTES);
    while (true) {
        std::size_t got = read_some(file, path, chunk.data(), chunk.size());
        if (got == 0) break;
        hash.update(std::string_view(chunk.data(), got));
    }
    return hash.hex_digest();
}

}  // namespace orvo::validator
