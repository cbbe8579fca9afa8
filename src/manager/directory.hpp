// The character directory: its fixed names and the file primitives through which every command touches it.
//
// Every file written into the directory is written exclusively (never over an existing entry) or by atomic
// replacement through a staging file, and is synced before the write counts. Files get 0600, directories 0700.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/file_identity.hpp"
#include "foundation/file_write.hpp"
#include "foundation/json_value.hpp"

namespace orvo::manager {

inline constexpr std::string_view LOCK_NAME = ".character-import.lock";
inline constexpr std::string_view FAILURE_DIRECTORY_NAME = ".failed-character-imports";
inline constexpr std::string_view FAILURE_INDEX_NAME = ".launcher-character-failures.tsv";
inline constexpr std::string_view RAW_INTAKE_INDEX_NAME = ".launcher-character-glb-intake.tsv";
inline constexpr std::string_view RAW_INTAKE_CANDIDATE_NAME = ".launcher-character-raw-candidate.orvochar";
inline constexpr std::string_view ADAPTER_OUTPUT_INDEX_NAME = ".launcher-character-adapter-output.tsv";
inline constexpr std::string_view REMOVAL_JOURNAL_NAME = ".removal-journal.json";

inline constexpr std::uint64_t MAX_REPORT_BYTES = 65536;

inline constexpr std::string_view LOCK_HELD_MESSAGE =
    "another character import is active (remove the lock only after confirming no importer is running)";

bool _same_file_identity(const struct stat& a, const struct stat& b);

// Creates the directory (and missing parents; the directory itself 0700), refuses a link or a non-directory
// with "character directory must be a real directory", and returns the absolute path with links resolved.
std::filesystem::path _prepare_directory(const std::filesystem::path& directory);

// Holds the directory lock while alive. Never waits: a lock file already present fails at once.
class DirectoryLock {
   public:
    explicit DirectoryLock(const std::filesystem::path& resolved_directory);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

   private:
    std::filesystem::path lock_path_;
};

// Runs `section` while holding the lock of `resolved_directory`; the lock file is removed however it ends.
template <class Section>
decltype(auto) _locked(const std::filesystem::path& resolved_directory, Section&& section) {
    DirectoryLock lock(resolved_directory);
    return std::forward<Section>(section)();
}

// Creates `path` (0600) with `bytes`, never over an existing entry (a link included): the bytes are staged
// and synced beside it, then published without replacing, so the name only ever holds the complete file. An
// existing entry fails with the operating system's file-exists error (EEXIST) for the caller to word.
FileIdentity _write_exclusive(const std::filesystem::path& path, std::string_view bytes);

// Replaces `path` atomically through ".{name}.{pid}.tmp" in the same directory, and syncs the directory
// after the rename.
void _write_atomic(const std::filesystem::path& path, std::string_view bytes);

// Removes `path` only if it is still the regular file with `identity` (and, when given, the SHA-256 digest,
// hashed in chunks). Best effort: every failure ends the attempt silently.
void _unlink_created_exact(const std::filesystem::path& path, const FileIdentity& identity,
                           const std::optional<std::string>& sha256_hex = std::nullopt);

// Reads an install provenance record (a regular file of at most 64 KiB holding a JSON object).
JsonValue _read_report(const std::filesystem::path& path);

// Reads an author draft: a regular file of at most `maximum` bytes holding a JSON object.
JsonValue _read_bounded_json_object(const std::filesystem::path& path, std::uint64_t maximum,
                                    std::string_view description);

// Reads an author file named on the command line (links followed; pipes and devices refused without waiting).
std::string _bounded_authoring_input(const std::filesystem::path& path, std::uint64_t maximum, std::string_view label);

}  // namespace orvo::manager
