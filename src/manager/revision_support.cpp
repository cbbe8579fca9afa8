/*
 * Helpers the revision commands share: checking a package id against the probe's id pattern,
 * filtering a directory listing down to one id's provenance files, reading an optional text member
 * of a JSON record, and installing package bytes through a throwaway private copy. None of them
 * keep state between calls.
 */
#include "manager/revision_support.hpp"

#include "foundation/directory_entries.hpp"
#include "foundation/file_write.hpp"
#include "foundation/private_temp.hpp"
#include "manager/errors.hpp"
#include "manager/layout_names.hpp"
#include "probe/patterns.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

void require_package_id(std::string_view id) {
    if (!probe::matches_id(id)) throw ManagerError("invalid package id");
}

std::vector<std::string> owned_revision_names(const fs::path& resolved_directory, std::string_view id,
                                              std::string_view suffix) {
    std::vector<std::string> names = directory_entry_names(resolved_directory);
    // erase_if keeps the surviving names in the order the listing gave them, so callers see the
    // same order as before filtering.
    std::erase_if(names, [&](const std::string& name) { return !_owned_provenance_name(name, id, suffix); });
    return names;
}

const std::string* text_member(const JsonValue& record, std::string_view key) {
    const JsonValue* value = record.find(key);
    // The returned pointer points into `record`, so it is valid only while that record lives
    // unchanged.
    return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

JsonValue install_revision_bytes(std::string_view package_bytes, std::string_view temp_prefix,
                                 std::string_view file_name, const fs::path& directory, const std::string& base_digest,
                                 EmbeddedCache embedded_cache) {
    // `copy` lives inside `temp`, which lasts until this function returns, so the install below
    // can still read it.
    PrivateTempDir temp(temp_prefix);
    const fs::path copy = temp.path() / file_name;
    // Read back by the install within this run and removed with its directory: not synced.
    write_scratch_file(copy, package_bytes);
    return install(copy, directory, base_digest, std::nullopt, embedded_cache);
}

}  // namespace orvo::manager
