// Which names directly inside the character directory belong to the directory's own layout.
//
// Writers that take a file name from the command line and replace it without the lock (the front end's result
// file) ask this first: replacing one of these entries would destroy an installed cache, a retained source, a
// provenance record, another run's lock or a removal in progress.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::manager {

inline constexpr std::string_view CACHE_SUFFIX = ".orcc";
inline constexpr std::string_view DISABLED_CACHE_SUFFIX = ".orcc.disabled";
inline constexpr std::string_view RETAINED_SOURCE_SUFFIX = ".orvochar";
inline constexpr std::string_view PROVENANCE_SUFFIX = ".json";
inline constexpr std::string_view LAUNCHER_INDEX_PREFIX = ".launcher-character-";
inline constexpr std::string_view LAUNCHER_INDEX_SUFFIX = ".tsv";
inline constexpr std::string_view QUARANTINE_PREFIX = ".remove-";
inline constexpr std::string_view STAGING_SUFFIX = ".tmp";

// True when `name` (one bare file name) is, or has the form of, an entry of the directory's layout: a cache
// "{id}.orcc" or "{id}.orcc.disabled"; a retained source "{id}.{sha256}.orvochar" or its provenance record
// "{id}.{sha256}.json"; a launcher index ".launcher-character-*.tsv"; a removal quarantine ".remove-*"; a
// staging file ".{name}.{pid}.tmp"; or one of the fixed names (lock file, failed-import directory, removal
// journal, raw intake candidate). Ids follow the package id pattern; digests are 64 lowercase hex digits.
bool belongs_to_directory_layout(std::string_view name);

// Whether `name` is exactly the id, a dot, 64 lowercase hex digits and `suffix`. The digit rule keeps other
// characters' files out: for the ids "abc" and "abc.x", "abc.*" also matches abc.x's files, whose middle part
// is not a digest.
bool _owned_provenance_name(std::string_view name, std::string_view id, std::string_view suffix);

// Whether a provenance record read from the top-level file `file_name` is one of the directory's own: its
// "id" matches the package id pattern, its "source_sha256" is 64 lowercase hex digits, its file name is
// "{id}.{source_sha256}.json" and its "source_file" is "{id}.{source_sha256}.orvochar". A launcher result
// file or any other JSON that merely carries the install schema is never owned.
bool is_owned_provenance_record(std::string_view file_name, const JsonValue& record);

// The entry a staging name ".{name}.{pid}.tmp" stands for ({name}); nothing for any other name.
std::optional<std::string_view> staged_entry_name(std::string_view name);

// Refuses an id that does not match the package id pattern with "invalid package id", before any file name
// is formed from it.
void require_package_id(std::string_view id);

}  // namespace orvo::manager
