// The inspection a retry of a failed import runs again, by retry kind: one table, one entry per kind.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// Re-inspects the source of a failed import and returns the inspection's report; fails as the inspection
// fails. `output_path` is the recorded output of a conversion (checked to be present when the kind needs
// it), nothing for the other kinds. Runs under the directory lock held by the retry, so it must not take
// the lock itself.
using RetryInspection = JsonValue (*)(const std::filesystem::path& source_path,
                                      const std::optional<std::filesystem::path>& output_path);

struct RetryKind {
    std::string_view kind;
    RetryInspection inspection;
    bool needs_output;
};

// The entry of a recorded retry kind (every kind a valid record can hold has one).
const RetryKind& retry_kind(std::string_view kind);

}  // namespace orvo::manager
