// Storing a validation record as a file.
#pragma once

#include <filesystem>

#include "foundation/json_value.hpp"

namespace orvo::validator {

// Stores the record as report JSON text at `path` (at most MAX_REPORT_BYTES) by atomic replacement
// through the transaction file "{name}.tmp" in the same directory: created exclusively, written, synced,
// then renamed over the destination, and the directory synced. A leftover transaction file blocks the store ("stale
// glTF Validator report transaction exists") and is left alone. ValidatorError for a bad destination; operating-system
// errors (a missing parent included) propagate, after the transaction file this call made is removed.
void write_report(const std::filesystem::path& path, const JsonValue& record);

}  // namespace orvo::validator
