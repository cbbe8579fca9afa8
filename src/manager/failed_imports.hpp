// The commands on failed-import records: list, launcher index, retry, forget and diagnostic export. Each
// runs under the directory lock; one invalid record makes listing, indexing and forgetting it fail with
// that record's message until it is removed by hand.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/json_value.hpp"
#include "manager/failure_record.hpp"

namespace orvo::manager {

// Every record, newest failure first (ties: record id descending); none when the failed-import directory
// was never made.
std::vector<FailureRecord> _failure_records(const std::filesystem::path& resolved_directory);

// The listing: each record's thirteen members with "source_available", "source_changed" and
// "validation_report_available".
JsonValue _list_failed_imports(const std::filesystem::path& resolved_directory);

JsonValue list_failed_imports(const std::filesystem::path& directory);

// Writes ".launcher-character-failures.tsv": a header with the totals, then up to MAX_UI_FAILURES rows in
// listing order within the index's character budget.
JsonValue write_failure_index(const std::filesystem::path& directory, const std::filesystem::path& index_path);

JsonValue forget_failed_import(const std::string& record_id, const std::filesystem::path& directory);

// Runs the inspection of the record's retry kind on its unchanged source, holding the lock throughout. A
// pass removes the record; a failure updates it and is the command's failure.
JsonValue retry_failed_import(const std::string& record_id, const std::filesystem::path& directory);

// Writes the record and its parsed validator report as one new JSON file outside the character directory.
JsonValue export_failed_import_report(const std::string& record_id, const std::filesystem::path& directory,
                                      const std::filesystem::path& output_path);

}  // namespace orvo::manager
