// This module's strict JSON reader, for the validator build manifest and the validator's report.
#pragma once

#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::validator {

// Reads one JSON object from untrusted bytes under the system's strict rules (the shared reader) and
// words every refusal as this module does; each is a ValidatorError:
//   "{label} is not strict UTF-8 JSON"   bytes that are not UTF-8 or not one JSON text (a leading
//                                        byte-order mark included), lone surrogate escapes, integers
//                                        beyond the exact range, nesting beyond the depth bound
//   "duplicate JSON key: {key}"          the first repeated key, as decoded (non-printables escaped)
//   "non-finite JSON number: {literal}"  NaN, Infinity, -Infinity, or a number beyond double range
//   "{label} root must be an object"
// The caller bounds the size of `bytes` first.
JsonValue _json_loads_strict(std::string_view bytes, std::string_view label);

}  // namespace orvo::validator
