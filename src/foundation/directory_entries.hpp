// Looking at the entries of a directory without following links: a link, a pipe or a directory put where a
// file was expected is seen for what it is, never opened.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvo {

// The metadata of the entry itself (a link is not followed); nothing when no entry of that name exists.
// Any other failure propagates as an operating-system error.
std::optional<struct stat> lstat_if_present(const std::filesystem::path& path);

// Whether an entry of that name exists, a dangling link included.
bool entry_exists(const std::filesystem::path& path);

// The names of every entry directly inside `directory` (hidden names included, "." and ".." not), in
// ascending byte order, which for UTF-8 names is code point order.
std::vector<std::string> directory_entry_names(const std::filesystem::path& directory);

}  // namespace orvo
