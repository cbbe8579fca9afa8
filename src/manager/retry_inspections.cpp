#include "manager/retry_inspections.hpp"

#include <array>

#include "manager/adapter_output.hpp"
#include "manager/authoring_conversion.hpp"
#include "manager/candidate.hpp"
#include "manager/errors.hpp"
#include "manager/failure_record.hpp"
#include "manager/raw_intake.hpp"

namespace orvo::manager {
namespace {

namespace fs = std::filesystem;

// Whichever of the package commands failed, its retry is the read-only inspection of the package.
JsonValue inspect_package(const fs::path& source_path, const std::optional<fs::path>&) {
    return inspect(source_path);
}

// A raw model is inspected as write-raw-glb-index and build-raw-glb inspect it.
JsonValue inspect_raw_model(const fs::path& source_path, const std::optional<fs::path>&) {
    return inspect_raw_glb(source_path);
}

// A conversion is retried in full into the output it was recorded with (`needs_output` guarantees one): the
// inspection, the conversion, the validator and the exclusive write of the converted model.
JsonValue convert_again(const fs::path& source_path, const std::optional<fs::path>& output_path) {
    return convert_authoring_source(source_path, *output_path);
}

// An adapter output is inspected as both of its commands inspect it: data only, nothing extracted.
JsonValue inspect_adapter_package(const fs::path& source_path, const std::optional<fs::path>&) {
    return inspect_adapter_output(source_path);
}

constexpr std::array<RetryKind, 4> RETRY_KINDS = {{
    {RETRY_PACKAGE_INSPECT, &inspect_package, false},
    {RETRY_RAW_INSPECT, &inspect_raw_model, false},
    {RETRY_CONVERT, &convert_again, true},
    {RETRY_ADAPTER_INSPECT, &inspect_adapter_package, false},
}};

}  // namespace

const RetryKind& retry_kind(std::string_view kind) {
    for (const auto& entry : RETRY_KINDS) {
        if (entry.kind == kind) return entry;
    }
    throw ManagerError("failed-import recovery retry kind is invalid");
}

}  // namespace orvo::manager
