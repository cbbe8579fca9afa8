// Small steps every revision command shares: the id check, the retained entries of an id, and the install of
// a revision's bytes from a private copy.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "manager/candidate.hpp"

namespace orvo::manager {

// ManagerError "invalid package id" unless `id` matches the package id pattern; checked before any file name
// is formed from it.
void require_package_id(std::string_view id);

// The names directly in `resolved_directory` that are "{id}.{64 lowercase hex}{suffix}", in ascending order.
// Another id's files never match, even where "{id}.*" would (the ids "abc" and "abc.x").
std::vector<std::string> owned_revision_names(const std::filesystem::path& resolved_directory, std::string_view id,
                                              std::string_view suffix);

// The text member `key` of a record, or nothing when it is absent or not text.
const std::string* text_member(const JsonValue& record, std::string_view key);

// Writes `package_bytes` as `file_name` into a fresh private temporary directory named with `temp_prefix` and
// installs that copy with `base_digest` as the expected installed digest.
JsonValue install_revision_bytes(std::string_view package_bytes, std::string_view temp_prefix,
                                 std::string_view file_name, const std::filesystem::path& directory,
                                 const std::string& base_digest, EmbeddedCache embedded_cache);

}  // namespace orvo::manager
