#include "manager/listing.hpp"

#include <optional>
#include <string>

#include "foundation/directory_entries.hpp"
#include "manager/directory.hpp"
#include "manager/owned_records.hpp"
#include "manager/tool_info.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// A text member of the record: `fallback` when absent, nothing when present but not text.
std::optional<std::string> text_member(const JsonValue& record, std::string_view key, const std::string& fallback) {
    const JsonValue* value = record.find(key);
    if (value == nullptr) return fallback;
    if (!value->is_string()) return std::nullopt;
    return value->as_string();
}

// The listing entry of one owned record, or nothing when a member has the wrong type.
std::optional<JsonValue> listing_entry(const fs::path& directory, const std::string& file_name, const JsonValue& record,
                                       const CacheView& cache) {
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
        {"cache_file", cache.path.filename().string()},
        {"source_present", source.has_value() && S_ISREG(source->st_mode)},
        {"report_file", file_name},
    });
}

}  // namespace

JsonValue list_installed(const fs::path& directory) {
    const fs::path resolved = _prepare_directory(directory);
    JsonValue entries = JsonValue::array();
    InstalledCaches caches(resolved);
    for_each_owned_record(resolved, [&](const std::string& name, const JsonValue& record) {
        const std::string& id = record.find("id")->as_string();
        if (!caches.readable(id) || !caches.installed(id)) return;
        if (auto entry = listing_entry(resolved, name, record, *caches.installed(id))) {
            entries.push_back(std::move(*entry));
        }
    });
    JsonValue listing = JsonValue::object({{"schema", MANAGER_SCHEMA}, {"directory", resolved.string()}});
    // Set, not listed among the members above: an initializer list can only be copied from.
    listing.set("entries", std::move(entries));
    return listing;
}

}  // namespace orvo::manager
