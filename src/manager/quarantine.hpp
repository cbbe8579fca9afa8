// All-or-nothing removal of a set of files: each is moved into a private quarantine directory under a journal,
// and deleted only once the journal has been switched from "armed" to "retired". A run that fails before the
// switch moves everything back; a run that dies leaves a journal that tells the next clean what to do.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/file_identity.hpp"
#include "foundation/json_value.hpp"

namespace orvo::manager {

// Quarantine names: QUARANTINE_PREFIX and this many characters drawn from QUARANTINE_NAME_ALPHABET.
inline constexpr std::size_t QUARANTINE_RANDOM_CHARS = 8;
inline constexpr std::string_view QUARANTINE_NAME_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789_";
// Fresh names tried before creating a quarantine gives up.
inline constexpr int MAX_QUARANTINE_NAME_ATTEMPTS = 16;
// Names quoted in the message of an incomplete roll-back or of an unsafe entry; the rest are left out.
inline constexpr std::size_t MAX_QUOTED_NAMES = 8;

// One file directly in the character directory, with the identity it had when it was chosen.
struct OwnedFile {
    std::filesystem::path path;
    FileIdentity identity;
};

// The owned file at `path` when it is a regular file (looked at without following links); nothing otherwise.
std::optional<OwnedFile> regular_owned_file(const std::filesystem::path& path);

// The file names of the set, in order.
std::vector<std::string> owned_names(const std::vector<OwnedFile>& files);

// The first MAX_QUOTED_NAMES names joined with ", ".
std::string first_names(const std::vector<std::string>& names);

// Moves one file into the quarantine (a rename within one file system, never over an existing entry).
void _retire_owned_file(const std::filesystem::path& source, const std::filesystem::path& quarantined);

// Deletes one quarantined file; one already gone counts as deleted.
void _delete_retired_file(const std::filesystem::path& path);

// Retires the set in order under one journal; must be called with the directory lock held. Returns the
// retirement result: "removed", "cleanup_pending" and, when pending, "cleanup_pending_files" and
// "cleanup_quarantine".
JsonValue _retire_file_set(const std::filesystem::path& resolved_directory, std::string_view operation,
                           const std::vector<OwnedFile>& files);

}  // namespace orvo::manager
