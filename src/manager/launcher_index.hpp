// The one place a launcher index may be written: its fixed name directly inside the character directory.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvo::manager {

// Whether `index_path`'s parent, links resolved, is the prepared `resolved_directory` and its name is exactly
// `index_name`. A parent that cannot be resolved is not the directory.
bool is_launcher_index_path(const std::filesystem::path& resolved_directory, const std::filesystem::path& index_path,
                            std::string_view index_name);

}  // namespace orvo::manager
