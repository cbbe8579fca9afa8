// Running the pinned validator on one GLB and the validation record it yields.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"
#include "validator/constants.hpp"
#include "validator/installation.hpp"

namespace orvo::validator {

// Validates one GLB byte string (untrusted; the caller owns it, nothing keeps a reference) with the
// pinned validator and returns the validation record, whether the model is valid or not: an object with
// "schema" (ADAPTER_SCHEMA), "source_sha256", "valid" (true exactly when the report counts no error),
// "validator" (version, commit, target, distribution, build and executable digests, max_issues) and
// "report" (the validator's report as parsed, "info" included).
//
// The payload must hold 1 to MAX_GLB_BYTES bytes. The installation is resolved (`validator` and
// `manifest` are the optional explicit paths; the command front end never gives them) and verified
// first, every time. The model and the validator's configuration are written to a fresh private
// temporary directory "orvo-gltf-validation.*", removed again whatever happens. ValidatorError when the
// model cannot be validated; operating-system errors with the temporary files propagate as they are.
JsonValue validate_glb_bytes(std::string_view payload,
                             const std::optional<std::filesystem::path>& validator = std::nullopt,
                             const std::optional<std::filesystem::path>& manifest = std::nullopt);

// Steps after verification: the run of an installation whose build manifest was already accepted, the
// output checks in their fixed order (report JSON, report contract, exit status, agreement of status and
// report) and the record with its serialised bound. Tests pass a shorter time-out.
JsonValue _validate_with_installation(std::string_view payload, const std::filesystem::path& executable,
                                      const JsonValue& build_manifest,
                                      int timeout_seconds = VALIDATION_TIMEOUT_SECONDS);

// The last line of the validator's standard error for the exit-status message: decoded as UTF-8 with
// U+FFFD for invalid sequences, white space removed at both ends, split at line breaks. Empty when the
// stream is empty or blank.
std::string _stderr_last_line(std::string_view stderr_bytes);

// The summary of a record that command reports carry under "validation". The record is one this module
// made.
JsonValue _validation_summary(const JsonValue& record);

}  // namespace orvo::validator
