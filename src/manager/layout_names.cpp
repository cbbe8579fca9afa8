/*
 * Classifies directory entry names by the manager's layout. belongs_to_directory_layout tries
 * fixed names, the index prefix and suffix, the quarantine prefix, then per-id and staging
 * patterns; content-addressed names take the form "{id}.{64 hex}{suffix}". The provenance helpers
 * check that a record's id and source digest agree with its own file name and with the retained
 * source it names. staged_entry_name extracts the name from a staging entry.
 */
#include "manager/layout_names.hpp"

#include <algorithm>
#include <array>

#include "foundation/digest.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "probe/patterns.hpp"

namespace orvo::manager {
namespace {

// Every fixed name of the layout. The launcher index names are also covered by their pattern; listing them
// keeps the rule right should an index ever be renamed out of it.
constexpr std::array FIXED_LAYOUT_NAMES = {
    LOCK_NAME,
    FAILURE_DIRECTORY_NAME,
    FAILURE_INDEX_NAME,
    RAW_INTAKE_INDEX_NAME,
    RAW_INTAKE_CANDIDATE_NAME,
    ADAPTER_OUTPUT_INDEX_NAME,
    REMOVAL_JOURNAL_NAME,
};

// "{id}{suffix}".
bool is_id_with_suffix(std::string_view name, std::string_view suffix) {
    if (!name.ends_with(suffix)) return false;
    name.remove_suffix(suffix.size());
    return probe::matches_id(name);
}

// "{id}.{sha256}{suffix}": a content-addressed revision file.
bool is_revision_file(std::string_view name, std::string_view suffix) {
    if (!name.ends_with(suffix)) return false;
    name.remove_suffix(suffix.size());
    // The split is at the last dot before the suffix; everything before that dot must match the id
    // pattern.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    return is_sha256_hex(name.substr(dot + 1)) && probe::matches_id(name.substr(0, dot));
}

}  // namespace

bool belongs_to_directory_layout(std::string_view name) {
    if (std::find(FIXED_LAYOUT_NAMES.begin(), FIXED_LAYOUT_NAMES.end(), name) != FIXED_LAYOUT_NAMES.end()) {
        return true;
    }
    if (name.starts_with(LAUNCHER_INDEX_PREFIX) && name.ends_with(LAUNCHER_INDEX_SUFFIX)) return true;
    // Any name with the quarantine prefix counts, whatever follows it.
    if (name.starts_with(QUARANTINE_PREFIX)) return true;
    return is_id_with_suffix(name, CACHE_SUFFIX) || is_id_with_suffix(name, DISABLED_CACHE_SUFFIX) ||
           is_revision_file(name, RETAINED_SOURCE_SUFFIX) || is_revision_file(name, PROVENANCE_SUFFIX) ||
           staged_entry_name(name).has_value();
}

bool _owned_provenance_name(std::string_view name, std::string_view id, std::string_view suffix) {
    constexpr std::size_t DIGEST_DIGITS = 64;
    // The length test comes first (id, one dot, 64 digits, suffix), so each part is then tested at
    // its exact offset.
    if (name.size() != id.size() + 1 + DIGEST_DIGITS + suffix.size()) return false;
    return name.starts_with(id) && name[id.size()] == '.' && name.ends_with(suffix) &&
           is_sha256_hex(name.substr(id.size() + 1, DIGEST_DIGITS));
}

// Accepts a record only if its file name is "{id}.{source_sha256}" plus the provenance suffix and
// its source_file is the same stem plus the retained source suffix, matching how install names
// both files.
bool is_owned_provenance_record(std::string_view file_name, const JsonValue& record) {
    if (!record.is_object()) return false;
    const JsonValue* id = record.find("id");
    const JsonValue* digest = record.find("source_sha256");
    const JsonValue* source_file = record.find("source_file");
    if (id == nullptr || digest == nullptr || source_file == nullptr) return false;
    if (!id->is_string() || !digest->is_string() || !source_file->is_string()) return false;
    if (!probe::matches_id(id->as_string()) || !is_sha256_hex(digest->as_string())) return false;
    const std::string stem = id->as_string() + "." + digest->as_string();
    return file_name == stem + std::string(PROVENANCE_SUFFIX) &&
           source_file->as_string() == stem + std::string(RETAINED_SOURCE_SUFFIX);
}

std::optional<std::string_view> staged_entry_name(std::string_view name) {
    // Example: ".alpha.123" followed by STAGING_SUFFIX yields "alpha". The segment after the last
    // dot must be non-empty decimal digits.
    if (!name.starts_with('.') || !name.ends_with(STAGING_SUFFIX)) return std::nullopt;
    name.remove_prefix(1);
    if (name.size() < STAGING_SUFFIX.size()) return std::nullopt;  // the leading dot was the suffix's own
    name.remove_suffix(STAGING_SUFFIX.size());
    const std::size_t dot = name.rfind('.');
    // A dot at 0 leaves nothing before the digits, so it is refused.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view pid = name.substr(dot + 1);
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return name.substr(0, dot);
}

void require_package_id(std::string_view id) {
    // The only check is the id pattern; callers rely on the throw to stop before any path is built
    // from the id.
    if (!probe::matches_id(id)) throw ManagerError("invalid package id");
}

}  // namespace orvo::manager
