// The revisions of one installed character, for the launcher: the listing and its tab-separated index.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// Rows the revision index holds at most; the listing itself is not limited.
inline constexpr std::size_t MAX_UI_REVISIONS = 256;
inline constexpr std::string_view REVISION_INDEX_NAME = ".launcher-character-revisions.tsv";
inline constexpr std::string_view REVISION_INDEX_SCHEMA = "orvo-character-revisions-v1";

// The listing entries of `id` (takes no lock): active first, then newest "installed_unix" first (a value that is
// not an integer counts as 0), then source SHA-256 ascending. "no valid retained revisions exist for '{id}'"
// when there is none.
JsonValue list_revisions(std::string_view id, const std::filesystem::path& directory);

// Writes the first MAX_UI_REVISIONS revisions of the listing to the launcher's revision index, by atomic
// replacement.
JsonValue write_revision_index(std::string_view id, const std::filesystem::path& directory,
                               const std::filesystem::path& index_path);

}  // namespace orvo::manager
