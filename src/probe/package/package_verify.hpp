// Verification of a source package: the full check every consumer runs before trusting one.
//
// Structural problems raise (ProbeError; ZipReaderError for a member whose data fails its CRC-32; the
// JSON syntax failure for a manifest that does not parse; ProbeError from a broken GLB container).
// Content problems are collected in the report's "errors", so that a package with a flawed model or
// manifest still yields a full report for review. The package is hostile: it is read whole once (at most
// MAX_INPUT_BYTES), member caps are applied from the central directory before any member is read, and
// members are stored, so reading them inflates nothing.
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/json_value.hpp"
#include "probe/glb/glb_report.hpp"

namespace orvo::probe {

// The verification report: format, bytes, sha256, id, model, portrait, errors, valid, portable, authoring.
JsonValue verify_package(const std::filesystem::path& package);

// The same for a package already read into memory (bounded by the caller), so that a caller that
// goes on to use the members reads them from the very bytes that were verified.
JsonValue _verify_package_bytes(std::string_view bytes);

// A verification with the inspection of the model it judged. A caller that goes on to compile the package
// hands `model` to the compiler with the model's bytes, so the model is inspected and parsed only here.
struct PackageVerification {
    JsonValue report;     // exactly what verify_package returns
    GlbInspection model;  // the character-mode inspection of model.glb; its report is report["model"]
};
PackageVerification _verify_package_inspected(const std::filesystem::path& package);
PackageVerification _verify_package_bytes_inspected(std::string_view bytes);

// The author summary of a manifest as stored, valid or not: calibration_schema, source_forward,
// target_height_m, attachment_contexts, fallback_clip, mapped/missing recommended and select states,
// disabled_states, sockets and warnings.
JsonValue _author_summary(const JsonValue& manifest, bool portable);

}  // namespace orvo::probe
