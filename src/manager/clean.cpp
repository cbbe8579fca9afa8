#include "manager/clean.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/directory_entries.hpp"
#include "foundation/errors.hpp"
#include "foundation/file_read.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/installed_cache.hpp"
#include "manager/journal.hpp"
#include "manager/owned_records.hpp"
#include "manager/package_source.hpp"
#include "manager/quarantine.hpp"
#include "manager/recovery.hpp"
#include "probe/constants.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// Whether the retained source could have built a cache with `digest` under the current compiler or a legacy
// one: the only way back to a valid cache whose rebuild was interrupted after its record was rewritten. A
// source that is not a readable package built nothing; a failure to read it at all propagates, and the
// caller keeps the revision.
bool source_builds(const fs::path& source, const std::string& digest) {
    const RegularFileRead read = read_regular_file(source, probe::MAX_INPUT_BYTES, Links::refuse);
    if (read.refusal != RegularFileRead::Refusal::none) return false;
    try {
        return _compatible_source_digests(PackageSource(read.bytes)).contains(digest);
    } catch (const ContractError&) {
        return false;
    }
}

// One stale revision: its record and, when present, the source it names; retired together.
struct StaleRevision {
    std::vector<OwnedFile> files;
};

struct Survey {
    std::vector<StaleRevision> stale;
    std::vector<std::string> unsafe;
};

// Finds the stale revisions. Any failure with one record skips that record and keeps its files.
Survey survey(const fs::path& resolved_directory) {
    Survey found;
    InstalledCaches caches(resolved_directory);
    for_each_owned_record(resolved_directory, [&](const std::string& name, const JsonValue& record) {
        const std::string& id = record.find("id")->as_string();
        // Both caches, an unsafe cache, or one that fails the integrity test: the id's revisions are the only
        // way back to a working cache, so none of them is retired.
        if (!caches.readable(id)) return;
        const std::optional<CacheView>& cache = caches.installed(id);
        if (cache && !cache->valid) return;
        const JsonValue* recorded = record.find("cache_source_digest");
        if (recorded != nullptr && !recorded->is_string()) return;
        const fs::path source = resolved_directory / record.find("source_file")->as_string();
        if (cache) {
            if (recorded != nullptr && recorded->as_string() == cache->digest) return;
            if (entry_exists(source) && source_builds(source, cache->digest)) return;
        }

        StaleRevision revision;
        std::vector<std::string> unsafe;
        for (const fs::path& path : {resolved_directory / name, source}) {
            if (path == source && !entry_exists(source)) continue;
            if (auto file = regular_owned_file(path)) {
                revision.files.push_back(*file);
            } else {
                unsafe.push_back(path.filename().string());
            }
        }
        if (unsafe.empty()) {
            found.stale.push_back(std::move(revision));
        } else {
            found.unsafe.insert(found.unsafe.end(), unsafe.begin(), unsafe.end());
        }
    });
    return found;
}

// Splits the stale revisions into batches whose journals stay within their bounds, a record and its source
// always in the same batch; each batch is in name order.
std::vector<std::vector<OwnedFile>> batches_of(std::vector<StaleRevision> stale) {
    const auto by_name = [](const OwnedFile& a, const OwnedFile& b) { return a.path.filename() < b.path.filename(); };
    for (StaleRevision& revision : stale) std::sort(revision.files.begin(), revision.files.end(), by_name);
    std::sort(stale.begin(), stale.end(), [&](const StaleRevision& a, const StaleRevision& b) {
        return by_name(a.files.front(), b.files.front());
    });
    std::vector<std::vector<OwnedFile>> batches;
    std::vector<OwnedFile> batch;
    for (const StaleRevision& revision : stale) {
        std::vector<OwnedFile> grown = batch;
        grown.insert(grown.end(), revision.files.begin(), revision.files.end());
        std::sort(grown.begin(), grown.end(), by_name);
        if (!batch.empty() && !journal_within_bounds(CLEAN_OPERATION, owned_names(grown))) {
            batches.push_back(std::move(batch));
            batch = revision.files;
        } else {
            batch = std::move(grown);
        }
    }
    if (!batch.empty()) batches.push_back(std::move(batch));
    return batches;
}

JsonValue text_array(const std::vector<std::string>& names) {
    JsonValue array = JsonValue::array();
    for (const std::string& name : names) array.push_back(name);
    return array;
}

void append(JsonValue& array, const JsonValue* more) {
    if (more == nullptr) return;
    for (const JsonValue& item : more->as_array()) array.push_back(item);
}

}  // namespace

JsonValue clean(const fs::path& directory) {
    const fs::path resolved = _prepare_directory(directory);
    return _locked(resolved, [&] {
        const RecoveryResult recovery = _recover_removal_quarantines(resolved);
        const Survey found = survey(resolved);
        if (!found.unsafe.empty()) {
            throw ManagerError("clean made no changes because stale owned entries were unsafe: " +
                               first_names(found.unsafe));
        }
        JsonValue removed = JsonValue::array();
        JsonValue pending_files = JsonValue::array();
        std::optional<std::string> pending_quarantine;
        for (const std::vector<OwnedFile>& batch : batches_of(found.stale)) {
            JsonValue retired;
            try {
                retired = _retire_file_set(resolved, CLEAN_OPERATION, batch);
            } catch (const ManagerError& error) {
                if (removed.as_array().empty()) throw;
                // Earlier batches stand: say so rather than that nothing changed.
                throw ManagerError("clean retired " + std::to_string(removed.as_array().size()) +
                                   " stale files before it stopped: " + error.what());
            }
            append(removed, retired.find("removed"));
            append(pending_files, retired.find("cleanup_pending_files"));
            if (const JsonValue* quarantine = retired.find("cleanup_quarantine"); quarantine && !pending_quarantine) {
                pending_quarantine = quarantine->as_string();
            }
        }
        JsonValue result = JsonValue::object({
            {"removed", std::move(removed)},
            {"cleanup_pending", pending_quarantine.has_value()},
            {"recovered_files", text_array(recovery.restored)},
            {"retired_cleanup_files", text_array(recovery.retired)},
            {"recovery_pending", text_array(recovery.pending)},
        });
        if (pending_quarantine) {
            result.set("cleanup_pending_files", std::move(pending_files));
            result.set("cleanup_quarantine", *pending_quarantine);
        }
        return result;
    });
}

}  // namespace orvo::manager
