// The failed-import recorder's entry point for the front end.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>

#include "foundation/json_value.hpp"
#include "manager/command_line.hpp"

namespace orvo::manager {

// Records the failure of `invocation` in the prepared, locked character directory and returns the record's
// summary ("record_id", "attempts", "source_sha256", "report_available"), or nothing when the command leaves
// no record.
std::optional<JsonValue> record_failed_import(const std::filesystem::path& resolved_directory,
                                              const Invocation& invocation, const std::exception& failure);

}  // namespace orvo::manager
