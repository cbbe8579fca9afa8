// Recovery of removal quarantines left behind by runs that failed or died: an "armed" quarantine is moved
// back, a "retired" one deleted. A quarantine that cannot be dealt with safely is never touched: it is
// reported as pending until a person looks at it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::manager {

inline constexpr std::size_t MAX_REMOVAL_QUARANTINES = 256;

struct RecoveryResult {
    std::vector<std::string> restored;  // names moved back from armed quarantines
    std::vector<std::string> retired;   // names deleted from retired quarantines
    std::vector<std::string> pending;   // quarantines that could not be dealt with
};

// Recovers every quarantine of the character directory, in name order; must be called with the lock held.
// More than MAX_REMOVAL_QUARANTINES fails the whole call before anything is touched.
RecoveryResult _recover_removal_quarantines(const std::filesystem::path& resolved_directory);

// Moves back only the armed quarantines of `operation` and leaves the files of every other quarantine where
// they are (only inert leftovers go: journal staging files, empty quarantines); the same bound applies. A removal calls
// it first, so that files a killed run of it left armed are removed with the rest instead of coming back after a later
// removal succeeded.
RecoveryResult recover_armed_quarantines_of(const std::filesystem::path& resolved_directory,
                                            std::string_view operation);

}  // namespace orvo::manager
