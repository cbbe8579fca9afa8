// Rules shared by the launcher's index files: where one may be written and how free text is written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvo::manager {

// The index's path in the prepared directory `resolved_directory`, when `index_path` has a parent that, with
// links resolved, is that directory and exactly the file name `index_name`; otherwise ManagerError `refusal`.
// Checked before the operation inspects anything else.
std::filesystem::path _launcher_index_path(const std::filesystem::path& resolved_directory,
                                           const std::filesystem::path& index_path, std::string_view index_name,
                                           std::string_view refusal);

// Free text of an index field: the lowercase hex of its UTF-8 bytes, or "-" when it is empty.
std::string _hex_or_dash(std::string_view text);

}  // namespace orvo::manager
