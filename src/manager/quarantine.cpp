#include "manager/quarantine.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "foundation/directory_entries.hpp"
#include "foundation/directory_sync.hpp"
#include "foundation/exclusive_rename.hpp"
#include "foundation/os_error.hpp"
#include "foundation/staged_file.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/journal.hpp"
#include "manager/layout_names.hpp"
#include "manager/test_hooks.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// Whether `path` is still the regular file with `identity`, looked at without following links.
bool still_the_file(const fs::path& path, const FileIdentity& identity) {
    const auto status = lstat_if_present(path);
    return status && S_ISREG(status->st_mode) && identity_of(*status) == identity;
}

// Creates a fresh quarantine directory (0700) directly inside the character directory, exclusively.
fs::path create_quarantine(const fs::path& resolved_directory) {
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, QUARANTINE_NAME_ALPHABET.size() - 1);
    for (int attempt = 0; attempt < MAX_QUARANTINE_NAME_ATTEMPTS; ++attempt) {
        std::string name(QUARANTINE_PREFIX);
        for (std::size_t i = 0; i < QUARANTINE_RANDOM_CHARS; ++i) name += QUARANTINE_NAME_ALPHABET[pick(random)];
        const fs::path quarantine = resolved_directory / name;
        if (::mkdir(quarantine.c_str(), PRIVATE_DIRECTORY_MODE) != 0) {
            if (errno == EEXIST) continue;
            throw_os_error(errno, quarantine, "mkdir");
        }
        const auto status = lstat_if_present(quarantine);
        if (!status || !S_ISDIR(status->st_mode) || fs::canonical(quarantine).parent_path() != resolved_directory) {
            throw ManagerError("could not create a private removal quarantine");
        }
        return quarantine;
    }
    throw ManagerError("could not create a private removal quarantine");
}

// Moves the retired files back in reverse order; returns the names that could not be moved back.
std::vector<std::string> roll_back(const fs::path& quarantine, const std::vector<OwnedFile>& retired) {
    std::vector<std::string> failed;
    for (auto file = retired.rbegin(); file != retired.rend(); ++file) {
        const std::string name = file->path.filename().string();
        try {
            if (entry_exists(file->path) || !still_the_file(quarantine / name, file->identity) ||
                !rename_without_replacing(quarantine / name, file->path)) {
                failed.push_back(name);
            }
        } catch (const std::system_error&) {
            failed.push_back(name);
        }
    }
    return failed;
}

void remove_quietly(const fs::path& quarantine) {
    ::unlink((quarantine / REMOVAL_JOURNAL_NAME).c_str());
    ::rmdir(quarantine.c_str());
}

}  // namespace

std::optional<OwnedFile> regular_owned_file(const fs::path& path) {
    const auto status = lstat_if_present(path);
    if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
    return OwnedFile{path, identity_of(*status)};
}

std::vector<std::string> owned_names(const std::vector<OwnedFile>& files) {
    std::vector<std::string> names;
    for (const OwnedFile& file : files) names.push_back(file.path.filename().string());
    return names;
}

std::string first_names(const std::vector<std::string>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size() && i < MAX_QUOTED_NAMES; ++i) {
        if (i > 0) joined += ", ";
        joined += names[i];
    }
    return joined;
}

void _retire_owned_file(const fs::path& source, const fs::path& quarantined) {
    if (!rename_without_replacing(source, quarantined)) throw_os_error(EEXIST, quarantined, "rename");
}

void _delete_retired_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_os_error(errno, path, "unlink");
}

JsonValue _retire_file_set(const fs::path& resolved_directory, std::string_view operation,
                           const std::vector<OwnedFile>& files) {
    const std::vector<std::string> names = owned_names(files);
    // A journal its own reader would refuse could never be recovered after a crash: callers keep within the
    // bounds, and nothing is created when they did not.
    if (!journal_within_bounds(operation, names)) {
        throw ManagerError("removal made no changes: the removal journal would exceed its bounds");
    }
    const fs::path quarantine = create_quarantine(resolved_directory);
    test_hook_point("quarantine-created");
    const fs::path journal = quarantine / REMOVAL_JOURNAL_NAME;
    try {
        _write_exclusive(journal, _removal_journal(operation, PHASE_ARMED, names));
    } catch (const std::system_error&) {
        ::rmdir(quarantine.c_str());
        throw;
    }
    test_hook_point("journal-written");

    std::vector<OwnedFile> retired;
    std::optional<std::string> stopped;  // why the moves or the commit stopped
    try {
        for (const OwnedFile& file : files) {
            const std::string name = file.path.filename().string();
            if (!still_the_file(file.path, file.identity)) {
                throw ManagerError(name + " changed while removal was being prepared");
            }
            _retire_owned_file(file.path, quarantine / name);
            retired.push_back(file);
            if (!still_the_file(quarantine / name, file.identity)) {
                throw ManagerError(name + " changed while entering quarantine");
            }
            test_hook_point("file-moved-" + std::to_string(retired.size()));
        }
        // The commit: the journal is replaced whole, so it reads either "armed" or "retired".
        StagedFile staged(journal, _removal_journal(operation, PHASE_RETIRED, names));
        test_hook_point("journal-staged");
        staged.replace();
        // The replacement synced the quarantine; the moves out of the character directory must be as durable
        // as the commit before anything is deleted, or a power loss could bring them back.
        sync_directory(resolved_directory);
    } catch (const ManagerError& error) {
        stopped = error.what();
    } catch (const std::system_error& error) {
        stopped = describe_os_error(error);
    }
    if (stopped) {
        const std::vector<std::string> failed = roll_back(quarantine, retired);
        if (failed.empty()) {
            remove_quietly(quarantine);
            throw ManagerError("removal made no changes: " + *stopped);
        }
        // The files left behind must be moved back by the next clean, never deleted: should the failure have
        // come after the commit's rename, the journal is set back to "armed".
        try {
            _write_atomic(journal, _removal_journal(operation, PHASE_ARMED, names));
        } catch (const std::system_error&) {
        }
        throw ManagerError("removal was interrupted and automatic recovery was not complete for: " +
                           first_names(failed) + "; retained files remain in " + quarantine.filename().string());
    }
    test_hook_point("journal-replaced");

    JsonValue pending = JsonValue::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        try {
            _delete_retired_file(quarantine / names[i]);
        } catch (const std::system_error&) {
            pending.push_back(names[i]);
        }
        test_hook_point("file-deleted-" + std::to_string(i + 1));
    }
    if (pending.as_array().empty()) {
        const bool journal_gone = ::unlink(journal.c_str()) == 0;
        if (!journal_gone || ::rmdir(quarantine.c_str()) != 0) pending.push_back("private quarantine metadata");
    }

    JsonValue removed = JsonValue::array();
    for (const std::string& name : names) removed.push_back(name);
    JsonValue result = JsonValue::object({{"removed", std::move(removed)}, {"cleanup_pending", false}});
    if (!pending.as_array().empty()) {
        result.set("cleanup_pending", true);
        result.set("cleanup_pending_files", std::move(pending));
        result.set("cleanup_quarantine", quarantine.filename().string());
    }
    return result;
}

}  // namespace orvo::manager
