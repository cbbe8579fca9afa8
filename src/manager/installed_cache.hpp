// The installed cache of an id: its file (enabled or disabled), its integrity and its installed digest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::manager {

// The manager's own integrity test of a cache: magic, current version, header size, file size and the
// CRC-32 of the payload area. Safe for untrusted bytes.
bool _cache_valid(std::string_view cache_bytes);

struct InstalledCache {
    std::optional<std::filesystem::path> path;  // absent when the id is not installed
    bool enabled = true;                        // whether `path` is the enabled name
};

std::filesystem::path enabled_cache_path(const std::filesystem::path& directory, std::string_view id);
std::filesystem::path disabled_cache_path(const std::filesystem::path& directory, std::string_view id);

// Finds the id's cache; both names present, a missing cache (when required) or an unsafe entry fail.
InstalledCache _installed_cache_path(const std::filesystem::path& resolved_directory, std::string_view id,
                                     bool required = true);

// The cache source digest of the installed cache as 64 lowercase hex.
std::string _installed_cache_digest(const std::filesystem::path& resolved_directory, std::string_view id);

// The cache source digest stored in a valid cache's header, as 64 lowercase hex.
std::string cache_header_digest(std::string_view cache_bytes);

}  // namespace orvo::manager
