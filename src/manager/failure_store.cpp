/*
 * Keeps the failed-import directory and the files in it: it finds or makes the private directory,
 * lists record names, compares a recorded source with the file now on disk, and saves or removes a
 * record together with its validator report. Every entry is examined with lstat, so links are seen
 * rather than followed. All of these calls are made under the directory lock, which is why stale
 * report staging files can be removed without a check for a concurrent writer.
 */
#include "manager/failure_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "foundation/digest.hpp"
#include "foundation/file_write.hpp"
#include "foundation/os_error.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/test_hooks.hpp"
#include "validator/constants.hpp"
#include "validator/record_store.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// The validator report writer stages a report under its name with this suffix.
constexpr std::string_view REPORT_TRANSACTION_SUFFIX = ".tmp";

// The entry's metadata without following a link; nothing when there is no entry of that name.
std::optional<struct stat> entry_status(const fs::path& path) {
    struct stat status {};
    // Only ENOENT counts as absent; any other lstat error is raised as an OS error.
    if (::lstat(path.c_str(), &status) == 0) return status;
    if (errno == ENOENT) return std::nullopt;
    throw_os_error(errno, path, "lstat");
}

void unlink_entry(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) throw_os_error(errno, path, "unlink");
}

}  // namespace

fs::path _failure_directory(const fs::path& resolved_directory, bool create) {
    const fs::path path = resolved_directory / FAILURE_DIRECTORY_NAME;
    auto status = entry_status(path);
    if (!status) {
        if (!create) throw ManagerError("failed-import recovery record does not exist");
        // EEXIST is tolerated and the entry is examined again below, so whatever now holds the
        // name must still pass the real-directory check.
        if (::mkdir(path.c_str(), PRIVATE_DIRECTORY_MODE) != 0 && errno != EEXIST) throw_os_error(errno, path, "mkdir");
        status = entry_status(path);
    }
    // S_ISDIR alone would already reject a link seen by lstat; the link test gives the same
    // refusal.
    if (!status || S_ISLNK(status->st_mode) || !S_ISDIR(status->st_mode)) {
        throw ManagerError("failed-import recovery directory must be a real directory");
    }
    fs::path resolved = fs::canonical(path);
    // The check holds only when resolved_directory is itself canonical, as the lock code's
    // prepared directory is expected to be.
    if (resolved.parent_path() != resolved_directory) {
        throw ManagerError("failed-import recovery directory escaped character storage");
    }
    return resolved;
}

std::vector<std::string> failure_record_names(const fs::path& failure_directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(failure_directory)) {
        std::string name = entry.path().filename().string();
        // Report files also end in ".json" and are excluded; a staged ".validation.json.tmp"
        // matches neither suffix and is skipped.
        if (name.ends_with(FAILURE_RECORD_SUFFIX) && !name.ends_with(FAILURE_REPORT_SUFFIX)) {
            names.push_back(std::move(name));
            // Nothing more is needed to refuse: the directory may hold any number of entries.
            if (names.size() > MAX_FAILURE_RECORDS) {
                throw ManagerError("failed-import recovery contains more than " + std::to_string(MAX_FAILURE_RECORDS) +
                                   " records");
            }
        }
    }
    // Names are sorted so the order is the same from run to run, whatever order the directory
    // iterator yields.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns {available, changed}. A missing or non-regular source is {false, false}; a size unlike
// the recorded size is changed without reading; with exact false an equal size counts as
// unchanged.
std::pair<bool, bool> _failure_source_state(const FailureRecord& record, bool exact) {
    struct stat status {};
    if (::lstat(record.source_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {false, false};
    // A source that could not be hashed can never be confirmed unchanged.
    if (!record.source_sha256) return {true, true};
    if (static_cast<std::uint64_t>(status.st_size) != record.source_bytes) return {true, true};
    if (!exact) return {true, false};
    std::string bytes;
    try {
        bytes = _bounded_authoring_input(record.source_path, MAX_FAILURE_SOURCE_BYTES, "failed-import source");
    } catch (const ManagerError&) {
        // A source that can no longer be read within the bound cannot be confirmed, so it counts
        // as changed.
        return {true, true};
    }
    return {true, _sha256(bytes) != *record.source_sha256};
}

bool failure_report_available(const fs::path& failure_directory, const FailureRecord& record) {
    if (!record.validation_report_file) return false;
    struct stat status {};
    if (::lstat((failure_directory / *record.validation_report_file).c_str(), &status) != 0) return false;
    // A report above the validator's read bound is treated as absent rather than offered for
    // export.
    return S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) <= validator::MAX_REPORT_BYTES;
}

void remove_stale_report_transaction(const fs::path& failure_directory, std::string_view record_id) {
    const fs::path transaction =
        failure_directory / (failure_report_name(record_id) + std::string(REPORT_TRANSACTION_SUFFIX));
    auto status = entry_status(transaction);
    // Under the lock no other run is storing this report: a regular file here is a killed run's leftover. A
    // link is not the writer's own and stays, so the store refuses it as before.
    if (status && S_ISREG(status->st_mode) && ::unlink(transaction.c_str()) != 0 && errno != ENOENT) {
        throw_os_error(errno, transaction, "unlink");
    }
}

void save_failure_record(const fs::path& failure_directory, FailureRecord& record, const JsonValue* validation) {
    // This sets the caller's record, so the serialised text below names the report; with no
    // validation, an earlier report name is kept unchanged.
    if (validation != nullptr) record.validation_report_file = failure_report_name(record.record_id);
    const std::string text = serialise_failure_record(record);
    if (validation != nullptr) {
        remove_stale_report_transaction(failure_directory, record.record_id);
        // The report is stored before the record, so a record naming a new report is written only
        // once that report exists; a run killed in between leaves the earlier record in place.
        validator::write_report(failure_directory / *record.validation_report_file, *validation);
        test_hook_point("failure-report-stored");
    }
    _write_atomic(failure_directory / failure_record_name(record.record_id), text);
}

void delete_failure_report(const fs::path& failure_directory, std::string_view record_id) {
    // A missing report is not an error, so this call can be made whether or not a report exists.
    remove_stale_report_transaction(failure_directory, record_id);
    const fs::path report = failure_directory / failure_report_name(record_id);
    if (::unlink(report.c_str()) != 0 && errno != ENOENT) throw_os_error(errno, report, "unlink");
}

std::vector<std::string> _remove_failure_record(const fs::path& resolved_directory, std::string_view record_id) {
    const fs::path directory = _failure_directory(resolved_directory, false);
    const std::string record_name = failure_record_name(record_id);
    // The record is read and checked first, so an invalid record refuses removal with its message
    // and nothing is unlinked.
    const FailureRecord record = _read_failure_record(directory / record_name);
    remove_stale_report_transaction(directory, record_id);
    std::vector<std::string> removed;
    if (record.validation_report_file) {
        const fs::path report = directory / *record.validation_report_file;
        auto status = entry_status(report);
        if (status && S_ISLNK(status->st_mode)) throw ManagerError("failed-import validation report is linked");
        if (status) {
            // The report goes before the record; a run stopped between the two leaves a record
            // that names a missing report, which failure_report_available then shows as absent.
            unlink_entry(report);
            removed.push_back(*record.validation_report_file);
            test_hook_point("failure-report-removed");
        }
    }
    unlink_entry(directory / record_name);
    removed.push_back(record_name);
    // Names are listed in removal order, report first, for the command's "removed" array.
    return removed;
}

}  // namespace orvo::manager
