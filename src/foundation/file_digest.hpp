// SHA-256 of a file, read in chunks of FILE_CHUNK_BYTES and never whole.
#pragma once

#include <filesystem>
#include <string>

#include "foundation/file_descriptor.hpp"

namespace orvo {

// 64 lowercase hexadecimal characters. Links are followed; operating-system errors propagate as
// std::filesystem::filesystem_error.
std::string _sha256_file(const std::filesystem::path& path);
// The digest of what remains to be read from an open descriptor; `path` names it in errors.
std::string _sha256_descriptor(const FileDescriptor& file, const std::filesystem::path& path);

}  // namespace orvo
