// The failed-import directory and the files in it: records, kept validator reports and their leftovers.
// Every function here runs under the directory lock.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json_value.hpp"
#include "manager/failure_record.hpp"

namespace orvo::manager {

// ".failed-character-imports" in the resolved character directory: created (0700) when missing and `create`
// is set, else "failed-import recovery record does not exist"; a link or non-directory is refused.
std::filesystem::path _failure_directory(const std::filesystem::path& resolved_directory, bool create = true);

// The names of the record files in the failed-import directory ("*.json" but not "*.validation.json"), in name
// order; more than MAX_FAILURE_RECORDS is refused.
std::vector<std::string> failure_record_names(const std::filesystem::path& failure_directory);

// (source available, source changed). Without `exact` only the metadata is compared; with it the source is
// read and hashed.
std::pair<bool, bool> _failure_source_state(const FailureRecord& record, bool exact = false);

// Whether the record's validator report is there to be read: a regular file, not a link, within its bound.
bool failure_report_available(const std::filesystem::path& failure_directory, const FailureRecord& record);

// Removes "{record_id}.validation.json.tmp" left by a run killed while storing a report: while it exists no
// report of that id can be stored. Only a regular file is removed, never a link.
void remove_stale_report_transaction(const std::filesystem::path& failure_directory, std::string_view record_id);

// Writes the record by atomic replacement. With `validation`, that record is first stored as the record's
// validator report and named in it. The record is measured before anything is written ("failed-import
// recovery metadata exceeds its bound" above 64 KiB), so a refused record leaves every file as it was.
void save_failure_record(const std::filesystem::path& failure_directory, FailureRecord& record,
                         const JsonValue* validation);

// Deletes the validator report of `record_id`, if any (a link of that name included), and its leftover
// transaction. Called only once a record that no longer names the report has been written.
void delete_failure_report(const std::filesystem::path& failure_directory, std::string_view record_id);

// Deletes the record of `record_id` and the validator report it names (report first); returns the deleted
// names in that order.
std::vector<std::string> _remove_failure_record(const std::filesystem::path& resolved_directory,
                                                std::string_view record_id);

}  // namespace orvo::manager
