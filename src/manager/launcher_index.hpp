// Where a launcher index may be written: only at its one fixed name directly inside the character directory.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvo::manager {

// The index file inside `resolved_directory` (from _prepare_directory). The path the launcher passed must
// have a parent that, with links resolved, is that directory, and exactly `file_name`; otherwise
// ManagerError with `refusal`. Callers check this before they touch their input.
std::filesystem::path _launcher_index_destination(const std::filesystem::path& resolved_directory,
                                                  const std::filesystem::path& index_path, std::string_view file_name,
                                                  std::string_view refusal);

}  // namespace orvo::manager
