/*
 * Writes and reads the removal journal. _removal_journal serialises the operation, phase and file
 * names. journal_within_bounds checks, before a removal, that such a journal would pass the
 * reader's limits. _read_removal_journal is the reader: it checks the file, the exact four keys
 * and their values, then requires every other quarantine entry to be a journalled regular file.
 * Name and operation limits count code points, not bytes.
 */
#include "manager/journal.hpp"

#include <algorithm>
#include <set>

#include "foundation/directory_entries.hpp"
#include "foundation/file_read.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/layout_names.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// Length in characters (code points) of valid UTF-8 text; nothing for invalid bytes.
std::optional<std::size_t> character_count(std::string_view text) {
    // Limits count characters, so "é" (two bytes) counts as one towards MAX_JOURNAL_NAME_CHARS.
    const auto decoded = decode_utf8(text);
    if (!decoded) return std::nullopt;
    return decoded->size();
}

// A bare name is valid UTF-8, 1 to 255 code points, not "." or "..", without slash or NUL, and not
// the journal's own name, so a journal can never list itself.
bool is_bare_file_name(std::string_view name) {
    const auto length = character_count(name);
    return length && *length >= 1 && *length <= MAX_JOURNAL_NAME_CHARS && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name != REMOVAL_JOURNAL_NAME;
}

// Fails on the first unsafe name or the first duplicate. The set holds views into names, which
// outlives it.
bool names_safe(const std::vector<std::string>& names) {
    std::set<std::string_view> seen;
    for (const std::string& name : names) {
        if (!is_bare_file_name(name) || !seen.insert(name).second) return false;
    }
    return true;
}

[[noreturn]] void malformed() {
    throw ManagerError("removal quarantine journal is malformed");
}

}  // namespace

std::string removal_operation(std::string_view id) {
    return "remove:" + std::string(id);
}

std::string _removal_journal(std::string_view operation, std::string_view phase,
                             const std::vector<std::string>& names) {
    JsonValue files = JsonValue::array();
    // Names keep the caller's order; only the object keys are canonicalised.
    for (const std::string& name : names) files.push_back(name);
    return _json_bytes(JsonValue::object({
        {"schema", REMOVAL_JOURNAL_SCHEMA},
        {"operation", operation},
        {"phase", phase},
        {"files", std::move(files)},
    }));
}

// Short-circuiting leaves the full serialisation, the costliest test, for last.
bool journal_within_bounds(std::string_view operation, const std::vector<std::string>& names) {
    // "retired" is the longer phase: a journal that fits with it fits with "armed" too.
    return !names.empty() && names.size() <= MAX_JOURNAL_FILES && names_safe(names) &&
           _removal_journal(operation, PHASE_RETIRED, names).size() <= MAX_REPORT_BYTES;
}

RemovalJournal _read_removal_journal(const fs::path& quarantine) {
    const fs::path path = quarantine / REMOVAL_JOURNAL_NAME;
    // lstat refuses a missing journal or any non-regular one, symlinks included, before opening.
    // The read itself may still report not_regular_file, which gets the same message.
    const auto status = lstat_if_present(path);
    if (!status || !S_ISREG(status->st_mode)) throw ManagerError("removal quarantine has no regular journal");
    RegularFileRead read = read_regular_file(path, MAX_REPORT_BYTES, Links::refuse);
    if (read.refusal == RegularFileRead::Refusal::not_regular_file) {
        throw ManagerError("removal quarantine has no regular journal");
    }
    if (read.refusal == RegularFileRead::Refusal::too_large) {
        throw ManagerError("removal quarantine journal exceeds its bound");
    }
    const JsonValue value = json_loads_strict(read.bytes, "removal quarantine journal");

    // Exactly four members, and all four looked up below must exist, so no other key can be
    // present.
    if (!value.is_object() || value.as_object().size() != 4) malformed();
    const JsonValue* schema = value.find("schema");
    const JsonValue* operation = value.find("operation");
    const JsonValue* phase = value.find("phase");
    const JsonValue* files = value.find("files");
    if (schema == nullptr || operation == nullptr || phase == nullptr || files == nullptr) malformed();
    if (!schema->is_string() || schema->as_string() != REMOVAL_JOURNAL_SCHEMA) malformed();
    if (!phase->is_string() || (phase->as_string() != PHASE_ARMED && phase->as_string() != PHASE_RETIRED)) {
        malformed();
    }
    if (!operation->is_string()) malformed();
    const auto operation_length = character_count(operation->as_string());
    // The operation must be 1 to MAX_JOURNAL_OPERATION_CHARS code points, for example "remove:"
    // followed by an id.
    if (!operation_length || *operation_length < 1 || *operation_length > MAX_JOURNAL_OPERATION_CHARS) malformed();
    if (!files->is_array() || files->as_array().empty() || files->as_array().size() > MAX_JOURNAL_FILES) malformed();

    RemovalJournal journal{operation->as_string(), phase->as_string(), {}};
    for (const JsonValue& name : files->as_array()) {
        // A non-string name is reported as an unsafe name rather than as a malformed journal.
        if (!name.is_string()) throw ManagerError("removal quarantine journal has unsafe file names");
        journal.files.push_back(name.as_string());
    }
    if (!names_safe(journal.files)) throw ManagerError("removal quarantine journal has unsafe file names");

    // Every entry besides the journal must be journalled. The reverse is not required: a
    // journalled name may be absent from the quarantine.
    const std::set<std::string_view> journalled(journal.files.begin(), journal.files.end());
    std::vector<std::string> present = directory_entry_names(quarantine);
    std::erase(present, REMOVAL_JOURNAL_NAME);
    for (const std::string& entry : present) {
        if (!journalled.contains(entry)) throw ManagerError("removal quarantine contains an unjournalled entry");
    }
    // Only the names the quarantine holds are looked at: a journalled name longer than any file name the system
    // allows (255 characters can be 1,020 bytes) is simply absent, not an error of the operating system.
    for (const std::string& name : present) {
        // An entry that vanished between listing and lstat yields nothing and is skipped.
        const auto entry = lstat_if_present(quarantine / name);
        if (entry && !S_ISREG(entry->st_mode)) throw ManagerError("removal quarantine contains a non-regular entry");
    }
    return journal;
}

}  // namespace orvo::manager
