// Running the pinned validator on one GLB and the validation record it yields.
#pragma once

#include <filesystem>
#include <memory>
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

// A validation whose validator runs in the background while the caller goes on with other work. The
// constructor does what validate_glb_bytes does up to the start of the validator process and throws
// nothing: a failure on the way (the payload's bounds, the installation, the temporary files, the start
// itself) is kept and thrown by finish(), so the caller decides which of its own failures ranks first.
// finish() waits for the run and gives exactly what validate_glb_bytes would have given, the record or
// the same failure; it is called at most once. Destroyed before finish() returned (the caller failed
// meanwhile), the run is stopped: the validator's process group is killed, the child reaped and the
// temporary directory removed. `payload` must stay valid and unchanged until finish() returns: the
// record's digest is taken from it there, while the validator still works on its own copy.
class StartedValidation {
   public:
    explicit StartedValidation(std::string_view payload,
                               const std::optional<std::filesystem::path>& validator = std::nullopt,
                               const std::optional<std::filesystem::path>& manifest = std::nullopt);
    ~StartedValidation();
    StartedValidation(StartedValidation&&) noexcept;
    StartedValidation& operator=(StartedValidation&&) noexcept;

    JsonValue finish();

    struct Run;

   private:
    friend StartedValidation _start_with_installation(std::string_view, const std::filesystem::path&, const JsonValue&,
                                                      int);
    explicit StartedValidation(std::unique_ptr<Run> run);
    std::unique_ptr<Run> run_;
};

// Steps after verification: the run of an installation whose build manifest was already accepted, the
// output checks in their fixed order (report JSON, report contract, exit status, agreement of status and
// report) and the record with its serialised bound. Tests pass a shorter time-out.
JsonValue _validate_with_installation(std::string_view payload, const std::filesystem::path& executable,
                                      const JsonValue& build_manifest,
                                      int timeout_seconds = VALIDATION_TIMEOUT_SECONDS);

// The same steps started in the background (see StartedValidation), for an installation already accepted.
StartedValidation _start_with_installation(std::string_view payload, const std::filesystem::path& executable,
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
