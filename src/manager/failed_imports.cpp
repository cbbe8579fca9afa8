// Listing, indexing, forgetting and exporting failed-import records.
#include "manager/failed_imports.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "foundation/file_read.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/failure_recording.hpp"
#include "manager/failure_store.hpp"
#include "manager/launcher_index.hpp"
#include "validator/constants.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// The index's rows stay within this many characters, so that with its header line it fits 64 KiB.
constexpr std::size_t FAILURE_INDEX_HEADER_ROOM = 128;
// MAX_REPORT_BYTES is 65536, so the rows together get 65536 - 128 = 65408 characters.
constexpr std::size_t MAX_FAILURE_INDEX_ROW_CHARACTERS = MAX_REPORT_BYTES - FAILURE_INDEX_HEADER_ROOM;
// A diagnostic export holds one record and one validator report.
constexpr std::uint64_t MAX_FAILURE_EXPORT_BYTES = validator::MAX_REPORT_BYTES + MAX_REPORT_BYTES;
constexpr std::string_view FAILURE_EXPORT_SUFFIX = ".json";
// The text written for an absent output path.
constexpr std::string_view ABSENT_INDEX_TEXT = "-";

// Index flags are the digits 1 and 0, not JSON booleans.
std::string flag(bool value) {
    return value ? "1" : "0";
}

// One tab-separated line per record. The three flags are read from the listing entry, so `entry`
// must be one built by list_records, which sets all three keys. An absent output path is written
// as "-".
std::string index_row(const JsonValue& entry, const FailureRecord& record) {
    const std::vector<std::string> fields = {
        record.record_id,
        std::to_string(record.last_failed_unix),
        std::to_string(record.attempts),
        flag(entry.find("source_available")->as_bool()),
        flag(entry.find("source_changed")->as_bool()),
        flag(entry.find("validation_report_available")->as_bool()),
        record.retry_kind,
        hex_lower(record.source_path),
        record.output_path ? hex_lower(*record.output_path) : std::string(ABSENT_INDEX_TEXT),
        hex_lower(record.error),
    };
    return join_lines(fields, "\t") + "\n";
}

// The listing and the records it was made from, in the same order.
struct Listing {
    // Parallel to the report's entries: entry i describes records[i], a pairing
    // write_failure_index relies on.
    std::vector<FailureRecord> records;
    JsonValue report;
};

Listing list_records(const fs::path& resolved_directory) {
    Listing listing{_failure_records(resolved_directory), JsonValue()};
    const fs::path failures = resolved_directory / FAILURE_DIRECTORY_NAME;
    JsonValue entries = JsonValue::array();
    for (const FailureRecord& record : listing.records) {
        JsonValue entry = record.to_json();
        // The source's availability and change state are computed for each record as the listing
        // is made, not stored in it.
        const auto [available, changed] = _failure_source_state(record);
        entry.set("source_available", available);
        entry.set("source_changed", changed);
        entry.set("validation_report_available", failure_report_available(failures, record));
        entries.push_back(std::move(entry));
    }
    // "count" always equals the number of entries, since each record adds one entry.
    listing.report = JsonValue::object(
        {{"schema", FAILURE_INDEX_SCHEMA}, {"entries", std::move(entries)}, {"count", listing.records.size()}});
    return listing;
}

// The validator report a record names, parsed; nothing when it names none.
std::optional<JsonValue> read_named_report(const fs::path& failures, const FailureRecord& record) {
    // A record naming no report gives nothing, and the export then holds a null validation.
    if (!record.validation_report_file) return std::nullopt;
    const std::string refused = "failed-import validation report is missing, linked, or oversized";
    RegularFileRead read;
    // Operating-system errors become the same message as a refusal, so a missing, linked or
    // oversized report all read alike.
    try {
        read = read_regular_file(failures / *record.validation_report_file, validator::MAX_REPORT_BYTES, Links::refuse);
    } catch (const std::system_error&) {
        throw ManagerError(refused);
    }
    if (read.refusal != RegularFileRead::Refusal::none) throw ManagerError(refused);
    // Strict parsing: a syntax error propagates as its own failure, not as the refusal message.
    return json_loads_strict(read.bytes, "failed-import validation report");
}

bool has_json_suffix(const fs::path& path) {
    std::string suffix = path.extension().string();
    // Only ASCII letters are lowered, so "Report.JSON" passes. extension() takes the last dot, so
    // "a.tar.json" passes, while a file named just ".json" has no extension and is refused.
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return suffix == FAILURE_EXPORT_SUFFIX;
}

// lstat, so a link to a directory is not accepted.
bool is_real_directory(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

// Records are sorted newest failure first, ties broken by record id descending; failure times 100
// and 200 list the 200 record first.
std::vector<FailureRecord> _failure_records(const fs::path& resolved_directory) {
    struct stat status {};
    // A missing failure directory means no records, and it is not created; any other lstat failure
    // falls through to _failure_directory.
    if (::lstat((resolved_directory / FAILURE_DIRECTORY_NAME).c_str(), &status) != 0 && errno == ENOENT) return {};
    const fs::path failures = _failure_directory(resolved_directory, false);
    std::vector<FailureRecord> records;
    for (const std::string& name : failure_record_names(failures)) {
        records.push_back(_read_failure_record(failures / name));
    }
    std::sort(records.begin(), records.end(), [](const FailureRecord& a, const FailureRecord& b) {
        if (a.last_failed_unix != b.last_failed_unix) return a.last_failed_unix > b.last_failed_unix;
        return a.record_id > b.record_id;
    });
    return records;
}

JsonValue _list_failed_imports(const fs::path& resolved_directory) {
    return list_records(resolved_directory).report;
}

// _list_failed_imports takes no lock itself; this wrapper prepares the directory and holds its
// lock around the listing.
JsonValue list_failed_imports(const fs::path& directory) {
    const fs::path resolved = _prepare_directory(directory);
    return _locked(resolved, [&] { return _list_failed_imports(resolved); });
}

JsonValue write_failure_index(const fs::path& directory, const fs::path& index_path) {
    const fs::path resolved = _prepare_directory(directory);
    // The index path is checked before the lock is taken, so a wrong path fails without touching
    // the lock.
    const fs::path index =
        _launcher_index_path(resolved, index_path, FAILURE_INDEX_NAME,
                             "failed-import index must use the launcher's exact file inside the character directory");
    return _locked(resolved, [&] {
        const Listing listing = list_records(resolved);
        const JsonValue::Array& entries = listing.report.find("entries")->as_array();
        std::string rows;
        std::size_t indexed = 0;
        // Stops at MAX_UI_FAILURES or at the first row that would overflow the row budget; later
        // shorter rows are not tried, so the index is always a prefix of the listing. With
        // 30000-character rows, two fit (60000) and the third would reach 90000, leaving indexed
        // at 2.
        for (; indexed < entries.size() && indexed < MAX_UI_FAILURES; ++indexed) {
            std::string row = index_row(entries[indexed], listing.records[indexed]);
            if (rows.size() + row.size() > MAX_FAILURE_INDEX_ROW_CHARACTERS) break;
            rows += row;
        }
        // The header carries the total and the indexed counts, so a reader can tell the index was
        // truncated.
        const std::string header = std::string(FAILURE_INDEX_SCHEMA) + "\t" + std::to_string(entries.size()) + "\t" +
                                   std::to_string(indexed) + "\n";
        _write_atomic(index, header + rows);
        return JsonValue::object({
            {"schema", FAILURE_INDEX_SCHEMA},
            {"total_failures", entries.size()},
            {"indexed_failures", indexed},
            {"truncated", indexed < entries.size()},
            {"index_file", FAILURE_INDEX_NAME},
        });
    });
}

JsonValue forget_failed_import(const std::string& record_id, const fs::path& directory) {
    const std::string id = _canonical_failure_id(record_id);
    const fs::path resolved = _prepare_directory(directory);
    // The record's files are removed under the lock; the names removed are returned in the result.
    std::vector<std::string> removed = _locked(resolved, [&] { return _remove_failure_record(resolved, id); });
    JsonValue names = JsonValue::array();
    for (auto& name : removed) names.push_back(std::move(name));
    return JsonValue::object({
        {"schema", FAILURE_INDEX_SCHEMA},
        {"action", "forget-failed-import"},
        {"record_id", id},
        {"removed", std::move(names)},
    });
}

JsonValue export_failed_import_report(const std::string& record_id, const fs::path& directory,
                                      const fs::path& output_path) {
    const std::string id = _canonical_failure_id(record_id);
    const fs::path resolved = _prepare_directory(directory);
    FailureRecord record;
    std::optional<JsonValue> report;
    // Only the reads happen under the lock; the destination checks and the write follow after it
    // is released.
    _locked(resolved, [&] {
        const fs::path failures = _failure_directory(resolved, false);
        record = _read_failure_record(failures / failure_record_name(id));
        report = read_named_report(failures, record);
    });

    const fs::path destination = failure_absolute_path(output_path);
    if (!has_json_suffix(destination)) throw ManagerError("failed-import export must use a .json suffix");
    // The parent is checked with lstat, so a linked parent directory is refused.
    if (!is_real_directory(destination.parent_path())) {
        throw ManagerError("failed-import export directory must be a real directory");
    }
    const std::string text = report_json_text(JsonValue::object({
        {"schema", FAILURE_EXPORT_SCHEMA},
        {"failure", record.to_json()},
        {"validation", report ? *report : JsonValue()},
    }));
    // The size is checked on the serialised text against the validator report bound plus 64 KiB.
    if (text.size() > MAX_FAILURE_EXPORT_BYTES) throw ManagerError("failed-import diagnostic export exceeds its bound");
    try {
        _write_exclusive(destination, text);
    } catch (const std::system_error& error) {
        // Only an existing destination gets this message; every other failure propagates
        // unchanged.
        if (error.code().value() == EEXIST) throw ManagerError("failed-import export destination already exists");
        throw;
    }
    return JsonValue::object({
        {"schema", FAILURE_INDEX_SCHEMA},
        {"action", "export-failed-import-report"},
        {"record_id", id},
        {"exported_file", destination.string()},
        {"bytes", text.size()},
        {"validation_included", report.has_value()},
    });
}

}  // namespace orvo::manager
