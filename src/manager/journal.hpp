// The removal journal: the one file inside a removal quarantine that says what the quarantine holds and
// whether its removal was committed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::manager {

inline constexpr std::string_view REMOVAL_JOURNAL_SCHEMA = "orvo-character-removal-journal-v1";
inline constexpr std::string_view PHASE_ARMED = "armed";
inline constexpr std::string_view PHASE_RETIRED = "retired";
inline constexpr std::string_view CLEAN_OPERATION = "clean";
inline constexpr std::size_t MAX_JOURNAL_OPERATION_CHARS = 128;
inline constexpr std::size_t MAX_JOURNAL_FILES = 1024;
inline constexpr std::size_t MAX_JOURNAL_NAME_CHARS = 255;

// "remove:{id}", the operation of a removal of one character.
std::string removal_operation(std::string_view id);

// The journal's bytes: the compact canonical form (keys sorted, "," and ":", non-ASCII as \u escapes, one
// trailing line feed).
std::string _removal_journal(std::string_view operation, std::string_view phase, const std::vector<std::string>& names);

// Whether a journal of these names stays within what its reader accepts: 1 to MAX_JOURNAL_FILES unique bare
// names and at most MAX_REPORT_BYTES in either phase. A removal checks this before anything moves, since a
// journal its own reader refuses could never be recovered after a crash.
bool journal_within_bounds(std::string_view operation, const std::vector<std::string>& names);

struct RemovalJournal {
    std::string operation;
    std::string phase;
    std::vector<std::string> files;
};

// Reads and checks the journal of `quarantine` against the quarantine's entries. Each refusal is a
// ManagerError; recovery reports the quarantine as pending instead of showing it.
RemovalJournal _read_removal_journal(const std::filesystem::path& quarantine);

}  // namespace orvo::manager
