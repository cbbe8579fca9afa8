#include "manager/revision_listing.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/launcher_index.hpp"
#include "manager/listing.hpp"
#include "manager/revision_support.hpp"
#include "manager/tool_info.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// The install time the listing sorts by: the stored integer, or 0 for anything else (absent, a boolean, a
// real, text). An integer beyond 64 bits sorts as the extreme on its side of zero.
std::int64_t sort_time(const JsonValue* installed_unix) {
    if (installed_unix == nullptr || !installed_unix->is_integer()) return 0;
    if (auto value = installed_unix->as_int64()) return *value;
    return installed_unix->integer_sign() < 0 ? std::numeric_limits<std::int64_t>::min()
                                              : std::numeric_limits<std::int64_t>::max();
}

// The install time the index shows: a non-negative stored integer in decimal, 0 for anything else (a negative
// value included: the launcher reads the field as a time since the epoch).
std::string index_time(const JsonValue* installed_unix) {
    if (installed_unix == nullptr || !installed_unix->is_integer() || installed_unix->integer_sign() < 0) return "0";
    return installed_unix->integer_decimal();
}

bool flag_of(const JsonValue& entry, std::string_view key) {
    const JsonValue* value = entry.find(key);
    return value != nullptr && value->is_bool() && value->as_bool();
}

std::string flag(bool value) {
    return value ? "1" : "0";
}

}  // namespace

JsonValue list_revisions(std::string_view id, const fs::path& directory) {
    require_package_id(id);
    JsonValue listing = list_installed(directory);
    std::vector<JsonValue> entries;
    for (JsonValue& entry : listing.find("entries")->as_array()) {
        const std::string* entry_id = text_member(entry, "id");
        if (entry_id != nullptr && *entry_id == id) entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const JsonValue& a, const JsonValue& b) {
        if (flag_of(a, "active") != flag_of(b, "active")) return flag_of(a, "active");
        const std::int64_t time_a = sort_time(a.find("installed_unix"));
        const std::int64_t time_b = sort_time(b.find("installed_unix"));
        if (time_a != time_b) return time_a > time_b;
        return a.find("source_sha256")->as_string() < b.find("source_sha256")->as_string();
    });
    if (entries.empty()) throw ManagerError("no valid retained revisions exist for " + quoted(id));
    const bool enabled = flag_of(entries.front(), "enabled");
    return JsonValue::object({
        {"schema", MANAGER_SCHEMA},
        {"id", id},
        {"enabled", enabled},
        {"revisions", JsonValue::array(std::move(entries))},
    });
}

JsonValue write_revision_index(std::string_view id, const fs::path& directory, const fs::path& index_path) {
    const fs::path index =
        _launcher_index_path(_prepare_directory(directory), index_path, REVISION_INDEX_NAME,
                             "revision index must use the launcher's exact file inside the character directory");
    const JsonValue listing = list_revisions(id, directory);
    const JsonValue::Array& revisions = listing.find("revisions")->as_array();
    const std::size_t rows = std::min(revisions.size(), MAX_UI_REVISIONS);
    const std::string enabled = flag(flag_of(listing, "enabled"));
    std::string text = std::string(REVISION_INDEX_SCHEMA) + "\t" + std::to_string(revisions.size()) + "\t" +
                       std::to_string(rows) + "\n";
    for (std::size_t row = 0; row < rows; ++row) {
        const JsonValue& revision = revisions[row];
        // Owned records only reach the listing, so the digest is 64 hex digits and never breaks a line.
        text += join_lines({revision.find("source_sha256")->as_string(), flag(flag_of(revision, "active")), enabled,
                            index_time(revision.find("installed_unix"))},
                           "\t") +
                "\n";
    }
    _write_atomic(index, text);
    return JsonValue::object({
        {"id", id},
        {"total_revisions", revisions.size()},
        {"indexed_revisions", rows},
        {"truncated", rows < revisions.size()},
    });
}

}  // namespace orvo::manager
