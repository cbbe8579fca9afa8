/*
 * Moves one installed character's cache between its enabled and disabled names under the directory
 * lock. The id is checked and the directory prepared before the lock is taken. Inside the lock the
 * current cache is located, compared with the requested state, reread without following links,
 * validated, renamed without replacing any entry, and the directory is synced before the result is
 * built.
 */
#include "manager/enable.hpp"

#include <string>

#include "foundation/directory_sync.hpp"
#include "foundation/exclusive_rename.hpp"
#include "foundation/file_read.hpp"
#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/installed_cache.hpp"
#include "manager/layout_names.hpp"
#include "manager/test_hooks.hpp"
#include "probe/constants.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

JsonValue set_enabled(std::string_view id, const fs::path& directory, bool enabled) {
    require_package_id(id);
    const fs::path resolved = _prepare_directory(directory);
    const std::string quoted_id = quoted(id);
    return _locked(resolved, [&] {
        const InstalledCache installed = _installed_cache_path(resolved, id);
        // Asking for the state already held is refused rather than reported as success, so nothing
        // is renamed.
        if (installed.enabled == enabled) {
            throw ManagerError("character " + quoted_id + (enabled ? " is already enabled" : " is already disabled"));
        }
        // Read without following a link and without blocking: a pipe swapped in after the check is refused.
        const RegularFileRead cache = read_regular_file(*installed.path, probe::MAX_INPUT_BYTES, Links::refuse);
        if (cache.refusal == RegularFileRead::Refusal::not_regular_file) {
            throw ManagerError("installed cache for " + quoted_id + " is unsafe");
        }
        // Every other refusal, such as a cache above probe::MAX_INPUT_BYTES, counts as invalid
        // just like bytes that fail _cache_valid; only a non-regular entry is called unsafe.
        if (cache.refusal != RegularFileRead::Refusal::none || !_cache_valid(cache.bytes)) {
            throw ManagerError("installed cache for " + quoted_id + " is invalid");
        }
        const fs::path destination = enabled ? enabled_cache_path(resolved, id) : disabled_cache_path(resolved, id);
        // Never over an existing entry, a dangling link included: the check and the rename are one step.
        test_hook_point("cache-rename");
        if (!rename_without_replacing(*installed.path, destination)) {
            throw ManagerError("destination cache state already exists");
        }
        test_hook_point("cache-renamed");
        // The sync makes the rename durable before the result reports the new state.
        sync_directory(resolved);
        return JsonValue::object({
            {"id", id},
            {"enabled", enabled},
            {"cache_file", destination.filename().string()},
            {"retained_source_history", true},
        });
    });
}

}  // namespace orvo::manager
