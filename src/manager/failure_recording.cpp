/*
 * Builds or updates the failed-import record for a failed command in the locked character
 * directory. _failure_source_for_command picks out the source, source_facts hashes and sizes it,
 * and failure_record_id derives the record's file from command and digest. An existing record of
 * that id keeps its first-failure time and counts one more attempt; a new record is refused once
 * the directory is full. The record and any carried validation report are saved through the store,
 * and a short summary is returned to the hook.
 */
#include "manager/failure_recording.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "foundation/digest.hpp"
#include "manager/contract_failure.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/failure_record.hpp"
#include "manager/failure_source.hpp"
#include "manager/failure_store.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// The source's digest and size: of the bytes when it can be read; otherwise the digest of the model whose
// validation failed, if the failure carries one, and the size its metadata gives a regular file.
struct SourceFacts {
    std::optional<std::string> sha256;
    std::uint64_t bytes = 0;
};

// Reading the bytes is tried first; only when that throws ManagerError do the fallbacks apply: a
// digest from the validation record, and a size from lstat.
SourceFacts source_facts(const fs::path& source, const JsonValue* validation) {
    SourceFacts facts;
    try {
        const std::string bytes = _bounded_authoring_input(source, MAX_FAILURE_SOURCE_BYTES, "failed-import source");
        facts.sha256 = _sha256(bytes);
        facts.bytes = bytes.size();
        return facts;
    } catch (const ManagerError&) {
        // Unreadable, oversized or not a file: the record is kept without the source's bytes.
    }
    if (validation != nullptr) {
        const JsonValue* digest = validation->find("source_sha256");
        if (digest != nullptr && digest->is_string() && is_sha256_hex(digest->as_string())) {
            // Only a well-formed lowercase hex digest is taken from the validation record;
            // anything else leaves the digest absent, and the record then falls back to path
            // identity.
            facts.sha256 = digest->as_string();
        }
    }
    struct stat status {};
    // lstat does not follow links, so a linked or missing source keeps size 0.
    if (::lstat(source.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        facts.bytes = static_cast<std::uint64_t>(status.st_size);
    }
    return facts;
}

const JsonValue* carried_validation(const std::exception& failure) {
    const auto* validation_failure = dynamic_cast<const ImportValidationError*>(&failure);
    // The pointer aims into the exception's own optional and stays valid only while `failure`
    // lives, which covers the whole of _record_import_failure.
    return validation_failure != nullptr && validation_failure->validation ? &*validation_failure->validation : nullptr;
}

bool entry_exists(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

fs::path failure_absolute_path(const fs::path& path) {
    // A relative path is joined to the working directory at the time of the call; nothing is
    // resolved, so ".." and links stay in the text.
    return path.is_absolute() ? path : fs::current_path() / path;
}

std::optional<JsonValue> _record_import_failure(const fs::path& resolved_directory, const Invocation& invocation,
                                                const std::exception& failure) {
    const std::optional<FailureSource> source = _failure_source_for_command(invocation);
    if (!source) return std::nullopt;
    const JsonValue* validation = carried_validation(failure);

    FailureRecord record;
    record.command = invocation.command->name;
    record.retry_kind = source->retry_kind;
    // Bounded before the id is derived, because the id hashes this same text when no digest
    // exists.
    record.source_path = _bounded_failure_text(failure_absolute_path(source->source_path).string(),
                                               MAX_FAILURE_PATH_BYTES, "failed-import source path");
    const SourceFacts facts = source_facts(source->source_path, validation);
    record.source_sha256 = facts.sha256;
    record.source_bytes = facts.bytes;
    record.record_id = failure_record_id(record.command, record.source_sha256, record.source_path);

    const fs::path directory = _failure_directory(resolved_directory);
    const std::uint64_t now = failure_clock_now();
    const fs::path record_path = directory / failure_record_name(record.record_id);
    // Updating reads the earlier record strictly, so an invalid earlier record makes the recording
    // fail with that record's message.
    if (entry_exists(record_path)) {
        const FailureRecord earlier = _read_failure_record(record_path);
        // Saturates at MAX_FAILURE_ATTEMPTS so the count stays within the range the reader
        // accepts.
        record.attempts = std::min(earlier.attempts + 1, MAX_FAILURE_ATTEMPTS);
        record.first_failed_unix = earlier.first_failed_unix;
    } else {
        // Listing refuses more records than this, and a record the launcher cannot list cannot be forgotten.
        if (failure_record_names(directory).size() >= MAX_FAILURE_RECORDS) {
            throw ManagerError("failed-import recovery already holds " + std::to_string(MAX_FAILURE_RECORDS) +
                               " records; forget some before new failures can be recorded");
        }
        record.attempts = 1;
        record.first_failed_unix = now;
    }
    record.last_failed_unix = now;
    if (source->output_path) {
        record.output_path = _bounded_failure_text(failure_absolute_path(*source->output_path).string(),
                                                   MAX_FAILURE_PATH_BYTES, "failed-import output path");
    }
    const std::optional<std::string> message = contract_failure_message(failure);
    // A contract failure's own message is preferred; otherwise what() is used, bounded to
    // MAX_FAILURE_TEXT_BYTES so the record stays under its size limit.
    record.error = _bounded_failure_text(message ? *message : std::string(failure.what()), MAX_FAILURE_TEXT_BYTES,
                                         "failed-import error");

    save_failure_record(directory, record, validation);
    // An earlier report goes only once the record no longer names it.
    if (validation == nullptr) delete_failure_report(directory, record.record_id);

    return JsonValue::object({
        {"record_id", record.record_id},
        {"attempts", JsonValue::unsigned_integer(record.attempts)},
        {"source_sha256", record.source_sha256 ? JsonValue(*record.source_sha256) : JsonValue()},
        {"report_available", validation != nullptr},
    });
}

}  // namespace orvo::manager
