#include "manager/failure_recording.hpp"

namespace orvo::manager {

std::optional<JsonValue> record_failed_import(const std::filesystem::path&, const Invocation&, const std::exception&) {
    // Failed-import records are not kept by this build yet: no command has a failure source to record.
    return std::nullopt;
}

}  // namespace orvo::manager
