#include "manager/recovery.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "foundation/directory_entries.hpp"
#include "foundation/errors.hpp"
#include "foundation/exclusive_rename.hpp"
#include "foundation/os_error.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/journal.hpp"
#include "manager/layout_names.hpp"
#include "manager/quarantine.hpp"
#include "manager/test_hooks.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> quarantines_of(const fs::path& resolved_directory) {
    std::vector<fs::path> quarantines;
    for (const std::string& name : directory_entry_names(resolved_directory)) {
        if (name.starts_with(QUARANTINE_PREFIX)) quarantines.push_back(resolved_directory / name);
    }
    if (quarantines.size() > MAX_REMOVAL_QUARANTINES) {
        throw ManagerError("more than " + std::to_string(MAX_REMOVAL_QUARANTINES) + " removal quarantines need review");
    }
    return quarantines;
}

void require_private_directory(const fs::path& resolved_directory, const fs::path& quarantine) {
    const auto status = lstat_if_present(quarantine);
    if (!status || !S_ISDIR(status->st_mode) || fs::canonical(quarantine).parent_path() != resolved_directory) {
        throw ManagerError("removal quarantine is not a private directory");
    }
}

// A run killed while replacing the journal leaves the replacement's staging file beside it; it is not one of
// the removed files, and the journal it did not replace still tells the truth.
void remove_journal_staging_leftovers(const fs::path& quarantine) {
    for (const std::string& name : directory_entry_names(quarantine)) {
        if (staged_entry_name(name) != REMOVAL_JOURNAL_NAME) continue;
        if (const auto file = regular_owned_file(quarantine / name)) _delete_retired_file(file->path);
    }
}

// Whether the quarantine holds nothing at all: what a run killed between creating it and publishing its
// journal leaves, or one killed between deleting the journal and the directory. Nothing was moved into it.
bool holds_nothing(const fs::path& quarantine) {
    return directory_entry_names(quarantine).empty();
}

// The journalled names the quarantine holds, in journal order. Found among its entries rather than looked up one
// by one, so that a journalled name longer than the system allows is simply absent, not an operating-system error.
std::vector<std::string> held_names(const fs::path& quarantine, const RemovalJournal& journal) {
    const std::vector<std::string> entries = directory_entry_names(quarantine);  // in ascending byte order
    std::vector<std::string> held;
    for (const std::string& name : journal.files) {
        if (std::binary_search(entries.begin(), entries.end(), name)) held.push_back(name);
    }
    return held;
}

void restore(const fs::path& resolved_directory, const fs::path& quarantine, const RemovalJournal& journal,
             RecoveryResult& result) {
    const std::vector<std::string> present = held_names(quarantine, journal);
    for (const std::string& name : present) {
        if (entry_exists(resolved_directory / name)) throw ManagerError("an original removal path was recreated");
    }
    std::vector<std::string> moved;
    try {
        for (const std::string& name : present) {
            if (!rename_without_replacing(quarantine / name, resolved_directory / name)) {
                throw ManagerError("an original removal path was recreated");
            }
            moved.push_back(name);
            test_hook_point("recovery-restored-" + std::to_string(result.restored.size() + moved.size()));
        }
    } catch (...) {
        for (auto name = moved.rbegin(); name != moved.rend(); ++name) {
            try {
                rename_without_replacing(resolved_directory / *name, quarantine / *name);
            } catch (const std::system_error&) {
            }
        }
        throw;
    }
    result.restored.insert(result.restored.end(), moved.begin(), moved.end());
}

void finish_deleting(const fs::path& quarantine, const RemovalJournal& journal, RecoveryResult& result) {
    for (const std::string& name : held_names(quarantine, journal)) {
        _delete_retired_file(quarantine / name);
        result.retired.push_back(name);
        test_hook_point("recovery-deleted-" + std::to_string(result.retired.size()));
    }
}

void remove_quarantine(const fs::path& quarantine) {
    _delete_retired_file(quarantine / REMOVAL_JOURNAL_NAME);
    if (::rmdir(quarantine.c_str()) != 0) throw_os_error(errno, quarantine, "rmdir");
}

// Recovers the quarantines that `wanted` selects; a failure with one of them makes it pending.
template <class Wanted>
RecoveryResult recover(const fs::path& resolved_directory, Wanted wanted) {
    RecoveryResult result;
    for (const fs::path& quarantine : quarantines_of(resolved_directory)) {
        try {
            require_private_directory(resolved_directory, quarantine);
            remove_journal_staging_leftovers(quarantine);
            if (holds_nothing(quarantine)) {
                if (::rmdir(quarantine.c_str()) != 0) throw_os_error(errno, quarantine, "rmdir");
                continue;
            }
            const RemovalJournal journal = _read_removal_journal(quarantine);
            if (!wanted(journal)) continue;
            if (journal.phase == PHASE_ARMED) {
                restore(resolved_directory, quarantine, journal, result);
            } else {
                finish_deleting(quarantine, journal, result);
            }
            remove_quarantine(quarantine);
        } catch (const ContractError&) {
            result.pending.push_back(quarantine.filename().string());
        } catch (const std::system_error&) {
            result.pending.push_back(quarantine.filename().string());
        }
    }
    return result;
}

}  // namespace

RecoveryResult _recover_removal_quarantines(const fs::path& resolved_directory) {
    return recover(resolved_directory, [](const RemovalJournal&) { return true; });
}

RecoveryResult recover_armed_quarantines_of(const fs::path& resolved_directory, std::string_view operation) {
    return recover(resolved_directory, [&](const RemovalJournal& journal) {
        return journal.phase == PHASE_ARMED && journal.operation == operation;
    });
}

}  // namespace orvo::manager
