// The contract of the validator's report: the only parts of its output the tool relies on.
#pragma once

#include "foundation/json_value.hpp"

namespace orvo::validator {

// Checks a parsed report (untrusted) in a fixed order and fails with a ValidatorError naming the first
// broken rule: top-level keys ("uri", "issues", "mimeType", "validatorVersion", optional "info"), the
// input's identity, the validator version, the six keys of "issues", the four counts, the message list
// (at most MAX_ISSUES entries), the truncated flag, then every message's keys, texts, severity and
// location. The counts are not compared with the message list.
void _validate_report(const JsonValue& report);

}  // namespace orvo::validator
