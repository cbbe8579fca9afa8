/*
 * Reads the installed state: InstalledCaches memoises each id's cache view on first lookup, and
 * for_each_owned_record walks the directory's provenance records and passes each owned one to a
 * visitor. Both turn read failures into skipped or unreadable entries rather than errors.
 */
#include "manager/owned_records.hpp"

#include <system_error>

#include "foundation/directory_entries.hpp"
#include "foundation/errors.hpp"
#include "foundation/file_read.hpp"
#include "manager/directory.hpp"
#include "manager/installed_cache.hpp"
#include "manager/layout_names.hpp"
#include "manager/tool_info.hpp"
#include "probe/constants.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// Nothing when the state is an error; an absent view when the id is not installed.
std::optional<std::optional<CacheView>> read_view(const fs::path& directory, const std::string& id) {
    try {
        const InstalledCache installed = _installed_cache_path(directory, id, false);
        // An empty inner optional means "not installed", as opposed to the empty outer optional
        // that means "state unreadable".
        if (!installed.path) return std::optional<CacheView>();
        const RegularFileRead read = read_regular_file(*installed.path, probe::MAX_INPUT_BYTES, Links::refuse);
        // A refused read, such as an entry that is not a regular file, is an error state, not "not
        // installed".
        if (read.refusal != RegularFileRead::Refusal::none) return std::nullopt;
        CacheView view{*installed.path, installed.enabled, _cache_valid(read.bytes), {}};
        // The digest stays empty unless the cache passes the integrity test.
        if (view.valid) view.digest = cache_header_digest(read.bytes);
        return std::optional<CacheView>(std::move(view));
    } catch (const ContractError&) {
        return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace

InstalledCaches::InstalledCaches(fs::path resolved_directory) : directory_(std::move(resolved_directory)) {}

const std::optional<std::optional<CacheView>>& InstalledCaches::lookup(const std::string& id) {
    auto found = views_.find(id);
    // Failures are cached too, so each id is read at most once per object; the returned reference
    // stays valid because std::map never moves its nodes.
    if (found == views_.end()) found = views_.emplace(id, read_view(directory_, id)).first;
    return found->second;
}

void for_each_owned_record(const fs::path& resolved_directory,
                           const std::function<void(const std::string& name, const JsonValue& record)>& visit) {
    for (const std::string& name : directory_entry_names(resolved_directory)) {
        // The cheap suffix test runs before any file is opened.
        if (!name.ends_with(PROVENANCE_SUFFIX)) continue;
        try {
            const JsonValue record = _read_report(resolved_directory / name);
            const JsonValue* schema = record.find("schema");
            // The schema must be a string exactly equal to MANAGER_SCHEMA; anything else is
            // skipped silently.
            if (schema == nullptr || !schema->is_string() || schema->as_string() != MANAGER_SCHEMA) continue;
            if (!is_owned_provenance_record(name, record)) continue;
            // The visitor runs inside the try, so a ContractError or system_error it throws skips
            // only this record, while any other exception propagates to the caller.
            visit(name, record);
        } catch (const ContractError&) {
            continue;
        } catch (const std::system_error&) {
            continue;
        }
    }
}

}  // namespace orvo::manager
