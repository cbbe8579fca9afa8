#include "manager/remove.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "foundation/directory_entries.hpp"
#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/installed_cache.hpp"
#include "manager/journal.hpp"
#include "manager/layout_names.hpp"
#include "manager/quarantine.hpp"
#include "manager/recovery.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// The names that may belong to the id, in retirement order: both caches, then the retained sources and the
// provenance records, each by name. "{id}.*" also matches the files of an id such as "{id}.x", so only the
// names whose middle part is exactly a digest are the id's own.
std::vector<std::string> owned_candidates(const fs::path& resolved_directory, std::string_view id) {
    std::vector<std::string> candidates{enabled_cache_path(resolved_directory, id).filename().string(),
                                        disabled_cache_path(resolved_directory, id).filename().string()};
    const std::vector<std::string> names = directory_entry_names(resolved_directory);
    for (const std::string_view suffix : {RETAINED_SOURCE_SUFFIX, PROVENANCE_SUFFIX}) {
        for (const std::string& name : names) {
            if (_owned_provenance_name(name, id, suffix)) candidates.push_back(name);
        }
    }
    return candidates;
}

}  // namespace

JsonValue remove(std::string_view id, const fs::path& directory) {
    require_package_id(id);
    const fs::path resolved = _prepare_directory(directory);
    const std::string operation = removal_operation(id);
    return _locked(resolved, [&] {
        // Files a killed removal of this id left armed come back first and are removed with the rest; left
        // alone, a later clean would restore them after this removal succeeded.
        recover_armed_quarantines_of(resolved, operation);

        std::vector<OwnedFile> files;
        std::vector<std::string> unsafe;
        for (const std::string& name : owned_candidates(resolved, id)) {
            const fs::path path = resolved / name;
            try {
                if (!entry_exists(path)) continue;
                if (auto file = regular_owned_file(path)) {
                    files.push_back(*file);
                    continue;
                }
            } catch (const std::system_error&) {
                // An entry that cannot be examined is as unsafe as a link.
            }
            unsafe.push_back(name);
        }
        if (!unsafe.empty()) {
            std::string message =
                "removal made no changes because owned-looking entries were not real regular files: " +
                first_names(unsafe);
            if (unsafe.size() > MAX_QUOTED_NAMES) {
                message += ", and " + std::to_string(unsafe.size() - MAX_QUOTED_NAMES) + " more";
            }
            throw ManagerError(message);
        }
        if (files.empty()) throw ManagerError("no regular installed files matched that character id");
        const std::vector<std::string> names = owned_names(files);
        if (!journal_within_bounds(operation, names)) {
            throw ManagerError("removal made no changes because character " + orvo::quoted(id) + " has " +
                               std::to_string(names.size()) +
                               " files, more than one removal can journal; run clean first to retire its inactive "
                               "revisions");
        }
        JsonValue result = _retire_file_set(resolved, operation, files);
        result.set("id", id);
        return result;
    });
}

}  // namespace orvo::manager
