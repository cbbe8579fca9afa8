// The failed-import recorder behind the front end's recording hook.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>

#include "foundation/json_value.hpp"
#include "manager/command_line.hpp"

namespace orvo::manager {

// Records the failure of `invocation` in the prepared, locked character directory and returns the record's
// summary ("record_id", "attempts", "source_sha256", "report_available"), or nothing when the command leaves
// no record. The same command failing again on the same source bytes updates one record; the validation
// record an ImportValidationError carries is kept beside it. Any failure of its own propagates, for the
// hook to report as "recovery_error".
std::optional<JsonValue> _record_import_failure(const std::filesystem::path& resolved_directory,
                                                const Invocation& invocation, const std::exception& failure);

// A path as the record shows it: made absolute against the working directory, with links and ".." left as
// they are.
std::filesystem::path failure_absolute_path(const std::filesystem::path& path);

}  // namespace orvo::manager
