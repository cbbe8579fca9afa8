// Creating files: exclusive creation with private permissions, synced before the write counts, and the
// removal of exactly the file one created.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/file_descriptor.hpp"
#include "foundation/file_identity.hpp"

namespace orvo {

// Permissions of every file and directory the tool creates; the file-creation mask can only narrow them.
inline constexpr mode_t PRIVATE_FILE_MODE = 0600;
inline constexpr mode_t PRIVATE_DIRECTORY_MODE = 0700;

// Writes all bytes, retrying short writes and EINTR; operating-system errors name `path`.
void write_all(const FileDescriptor& file, std::string_view bytes, const std::filesystem::path& path);

// Both creators below: create-new (any existing entry, a link included, fails with EEXIST), permissions
// 0600, write the bytes, close, and return the new file's identity. On any failure after the creation the
// partial file is removed (only while it is still the file the call created) and the failure propagates
// as an operating-system error. Neither is for a final name in a lasting directory: a kill could leave a
// partial file there. Those go through staged_file.hpp.

// The staging half of a staged publication: the bytes are synced before it returns. StagedFile calls it.
FileIdentity write_staging_file(const std::filesystem::path& path, std::string_view bytes);

// A scratch file inside a private temporary directory, read back and removed within the same run: it is
// not synced, since no later run ever sees it.
FileIdentity write_scratch_file(const std::filesystem::path& path, std::string_view bytes);

// Removes `path` only while it is still the regular file with `identity` (not a link to it, not a file
// that replaced it) and, when given, still holds bytes with that SHA-256 hex digest (hashed in chunks).
// Best effort: any operating-system failure ends the attempt silently.
void remove_created_file(const std::filesystem::path& path, const FileIdentity& identity,
                         const std::optional<std::string>& sha256_hex = std::nullopt) noexcept;

}  // namespace orvo
