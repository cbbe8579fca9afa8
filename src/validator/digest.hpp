// SHA-256 digests of byte strings and files, as 64 lowercase hexadecimal characters.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvo::validator {

std::string sha256_bytes(std::string_view payload);
// Reads the file in chunks of FILE_CHUNK_BYTES (foundation/file_read.hpp), never whole. Operating-system errors
// propagate as std::filesystem::filesystem_error.
std::string sha256_file(const std::filesystem::path& path);

}  // namespace orvo::validator
