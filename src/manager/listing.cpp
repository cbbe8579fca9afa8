#include "manager/listing.hpp"

#include <map>
#include <optional>
#include <string>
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

// What the listing needs of an id's installed cache, read once however many revisions the id has.
struct CacheState {
    std::string file_name;
    bool enabled = true;
    bool valid = false;
    std::string digest;  // the header's cache source digest; empty when the cache is invalid
};

// The id's cache, or nothing when the id lists no entries: not installed, both caches, an entry that is not
// a regular file, or a cache that cannot be read. Opened without following a link and without blocking, so
// a pipe swapped in after the check is refused instead of stalling the listing.
std::optional<CacheState> read_cache_state(const fs::path& directory, const std::string& id) {
    try {
        const InstalledCache installed = _installed_cache_path(directory, id);
        RegularFileRead read = read_regular_file(*installed.path, probe::MAX_INPUT_BYTES, Links::refuse);
        if (read.refusal != RegularFileRead::Refusal::none) return std::nullopt;
        CacheState state;
        state.file_name = installed.path->filename().string();
        state.enabled = installed.enabled;
        state.valid = _cache_valid(read.bytes);
        if (state.valid) state.digest = cache_header_digest(read.bytes);
        return state;
    } catch (const ContractError&) {
        return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// A text member of the record: `fallback` when absent, nothing when present but not text.
std::optional<std::string> text_member(const JsonValue& record, std::string_view key, const std::string& fallback) {
    const JsonValue* value = record.find(key);
    if (value == nullptr) return fallback;
    if (!value->is_string()) return std::nullopt;
    return value->as_string();
}

// The listing entry of one owned record, or nothing when a member has the wrong type.
std::optional<JsonValue> listing_entry(const fs::path& directory, const std::string& file_name, const JsonValue& record,
                                       const CacheState& cache) {
    const std::string& id = record.find("id")->as_string();
    const auto display_name = text_member(record, "display_name", id);
    const auto compiler = text_member(record, "compiler", "");
    const auto cache_source_digest = text_member(record, "cache_source_digest", "");
    if (!display_name || !compiler || !cache_source_digest) return std::nullopt;
    const std::string& source_file = record.find("source_file")->as_string();
    const JsonValue* installed_unix = record.find("installed_unix");
    const auto source = lstat_if_present(directory / source_file);
    return JsonValue::object({
        {"id", id},
        {"display_name", *display_name},
        {"source_sha256", record.find("source_sha256")->as_string()},
        {"compiler", *compiler},
        {"active", cache.valid && cache.digest == *cache_source_digest},
        {"enabled", cache.enabled},
        {"installed_unix", installed_unix != nullptr ? *installed_unix : JsonValue()},
        {"cache_source_digest", *cache_source_digest},
        {"source_file", source_file},
        {"cache_file", cache.file_name},
        {"source_present", source.has_value() && S_ISREG(source->st_mode)},
        {"report_file", file_name},
    });
}

}  // namespace

JsonValue list_installed(const fs::path& directory) {
    const fs::path resolved = _prepare_directory(directory);
    JsonValue entries = JsonValue::array();
    // One read of each id's cache serves all of its revisions.
    std::map<std::string, std::optional<CacheState>, std::less<>> caches;
    for (const std::string& name : directory_entry_names(resolved)) {
        if (!name.ends_with(PROVENANCE_SUFFIX)) continue;
        try {
            const JsonValue record = _read_report(resolved / name);
            const JsonValue* schema = record.find("schema");
            if (schema == nullptr || !schema->is_string() || schema->as_string() != MANAGER_SCHEMA) continue;
            // Only the directory's own records: a launcher result file or other JSON that merely carries the
            // install schema is never taken for one.
            if (!is_owned_provenance_record(name, record)) continue;
            const std::string& id = record.find("id")->as_string();
            auto cache = caches.find(id);
            if (cache == caches.end()) cache = caches.emplace(id, read_cache_state(resolved, id)).first;
            if (!cache->second) continue;
            if (auto entry = listing_entry(resolved, name, record, *cache->second)) entries.push_back(*entry);
        } catch (const ContractError&) {
            continue;
        } catch (const std::system_error&) {
            continue;
        }
    }
    return JsonValue::object({
        {"schema", MANAGER_SCHEMA},
        {"directory", resolved.string()},
        {"entries", std::move(entries)},
    });
}

}  // namespace orvo::manager
