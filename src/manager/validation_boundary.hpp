// The trust-boundary check every command runs before it accepts a model.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"
#include "validator/validation.hpp"

namespace orvo::manager {

// Validates the GLB bytes (untrusted) with the pinned validator of the default installation and returns
// the validation record of a model the validator accepts completely. `context` names the model in
// messages, as the commands do ("raw character model", "character package 'id' model", ...).
//
// Failures are ImportValidationError:
//   "{context} could not be checked by the pinned Khronos glTF Validator: {error}"  (no record)
//   "{context} is not valid glTF 2.0: {detail}"                                      (the complete record)
// A report whose message list was cut short ("truncated": true) is refused even when it counts no
// error: the validator stops checking at its issue limit, so such a record is not a complete pass.
JsonValue _validate_character_glb(std::string_view payload, std::string_view context);

// The same check of a validation started earlier (validator/validation.hpp), so that the validator runs
// while the caller does other work: waits for it, then accepts or fails exactly as above.
JsonValue _finish_character_validation(validator::StartedValidation& validation, std::string_view context);

// The detail of a refused record, or nothing for a record that passes: up to 8 "{code}: {message}" of
// the error messages in report order joined with "; ", then "additional diagnostics omitted" when there
// are more or the list was truncated, else "validator reported {count} error(s)" when nothing is listed.
std::optional<std::string> _validation_refusal_detail(const JsonValue& record);

}  // namespace orvo::manager
