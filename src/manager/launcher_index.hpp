// Where a launcher index may be written: only at its one fixed name directly inside the character directory.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvo::manager {

// The index's path in the prepared directory `resolved_directory`, when `index_path` has a parent that, with
// links resolved, is that directory and exactly the file name `index_name`; otherwise ManagerError `refusal`.
// Checked before the operation inspects anything else.
std::filesystem::path _launcher_index_path(const std::filesystem::path& resolved_directory,
                                           const std::filesystem::path& index_path, std::string_view index_name,
                                           std::string_view refusal);

}  // namespace orvo::manager
