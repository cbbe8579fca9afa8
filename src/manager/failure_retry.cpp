// Retrying a failed import: the recorded source, unchanged, inspected again under the lock.
#include <algorithm>

#include "manager/contract_failure.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/failed_imports.hpp"
#include "manager/failure_store.hpp"
#include "manager/retry_inspections.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// The inspection failed again: the record counts the attempt, keeps the new message and, when the failure
// carries a validation record, that record as its report (otherwise the earlier report stays).
void record_retry_failure(const fs::path& failures, FailureRecord& record, const std::exception& failure,
                          const std::string& message) {
    record.attempts = std::min(record.attempts + 1, MAX_FAILURE_ATTEMPTS);
    record.last_failed_unix = failure_clock_now();
    record.error = _bounded_failure_text(message, MAX_FAILURE_TEXT_BYTES, "failed-import retry error");
    const auto* validation_failure = dynamic_cast<const ImportValidationError*>(&failure);
    const JsonValue* validation =
        validation_failure != nullptr && validation_failure->validation ? &*validation_failure->validation : nullptr;
    save_failure_record(failures, record, validation);
}

JsonValue retry_locked(const fs::path& resolved, const std::string& id) {
    const fs::path failures = _failure_directory(resolved, false);
    FailureRecord record = _read_failure_record(failures / failure_record_name(id));

    const auto [available, changed] = _failure_source_state(record, true);
    if (!available) throw ManagerError("failed-import source is missing; locate it and start a new import");
    if (!record.source_sha256) throw ManagerError("failed-import source was never safely hashable; start a new import");
    if (changed) throw ManagerError("failed-import source changed; inspect the new bytes as a new import");

    const RetryKind& kind = retry_kind(record.retry_kind);
    if (kind.needs_output && !record.output_path) throw ManagerError("failed conversion recovery has no output path");
    std::optional<fs::path> output;
    if (record.output_path) output = fs::path(*record.output_path);

    JsonValue result;
    try {
        result = kind.inspection(record.source_path, output);
    } catch (const std::exception& failure) {
        const std::optional<std::string> message = contract_failure_message(failure);
        // An internal fault of the tool says nothing about the source: the record stays as it was.
        if (!message) throw;
        record_retry_failure(failures, record, failure, *message);
        throw;
    }

    JsonValue removed = JsonValue::array();
    for (auto& name : _remove_failure_record(resolved, id)) removed.push_back(std::move(name));
    return JsonValue::object({
        {"schema", FAILURE_INDEX_SCHEMA},
        {"action", "retry-failed-import"},
        {"record_id", id},
        {"resolved", true},
        {"removed", std::move(removed)},
        {"result", std::move(result)},
    });
}

}  // namespace

JsonValue retry_failed_import(const std::string& record_id, const fs::path& directory) {
    const std::string id = _canonical_failure_id(record_id);
    const fs::path resolved = _prepare_directory(directory);
    return _locked(resolved, [&] { return retry_locked(resolved, id); });
}

}  // namespace orvo::manager
