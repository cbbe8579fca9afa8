// Rules shared by the launcher's index files: where one may be written and how free text is written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvo::manager {

// The index's path: `index_name` directly inside the prepared directory. The launcher's path must have a
// parent that resolves to that directory and exactly that name, or ManagerError `message`.
std::filesystem::path _launcher_index_destination(const std::filesystem::path& resolved_directory,
                                                  const std::filesystem::path& index_path, std::string_view index_name,
                                                  const std::string& message);

// Free text of an index field: the lowercase hex of its UTF-8 bytes, or "-" when it is empty.
std::string _hex_or_dash(std::string_view text);

}  // namespace orvo::manager
