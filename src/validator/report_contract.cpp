/*
 * Checks the shape of a parsed glTF Validator report against fixed key sets and pinned identity
 * strings, stopping at the first broken rule with a ValidatorError. _validate_report goes from the
 * top level to the issues object and its counts. Only then does it walk the messages through
 * check_message, whose errors carry the message's zero-based index.
 */
#include "validator/report_contract.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "validator/constants.hpp"
#include "validator/errors.hpp"
#include "validator/pins.hpp"

namespace orvo::validator {
namespace {

// Each of these must be present; together with "info" they are the only top-level keys allowed.
constexpr std::array<std::string_view, 4> REQUIRED_TOP_LEVEL_KEYS = {"uri", "issues", "mimeType", "validatorVersion"};
constexpr std::string_view OPTIONAL_TOP_LEVEL_KEY = "info";
// The size check plus the presence check in _validate_report mean issues holds exactly these six
// keys and no others.
constexpr std::array<std::string_view, 6> ISSUES_KEYS = {"numErrors", "numWarnings", "numInfos",
                                                         "numHints",  "messages",    "truncated"};
constexpr std::array<std::string_view, 4> COUNT_KEYS = {"numErrors", "numWarnings", "numInfos", "numHints"};
constexpr std::array<std::string_view, 5> MESSAGE_KEYS = {"code", "message", "severity", "pointer", "offset"};
// Upper bound given to integer_in_range when checking a message's severity.
constexpr std::int64_t MAX_SEVERITY = 3;

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// An absent key (null pointer) and a value that is not a string both fail the comparison.
bool is_text(const JsonValue* value, std::string_view expected) {
    return value != nullptr && value->is_string() && value->as_string() == expected;
}

// Only the sign is inspected, so zero passes and no conversion to a fixed-width integer is made.
bool is_non_negative_integer(const JsonValue& value) {
    return value.is_integer() && value.integer_sign() >= 0;
}

void check_message(const JsonValue& message, std::size_t index) {
    const std::string prefix = "glTF Validator message " + std::to_string(index);
    auto malformed = [&] { return ValidatorError(prefix + " is malformed"); };
    // Unknown keys are rejected before the required ones are looked up, so an extra key and a
    // missing one give the same "is malformed" message.
    if (!message.is_object()) throw malformed();
    for (const auto& member : message.as_object()) {
        if (!is_one_of(MESSAGE_KEYS, member.key)) throw malformed();
    }
    const JsonValue* code = message.find("code");
    const JsonValue* text = message.find("message");
    const JsonValue* severity = message.find("severity");
    if (code == nullptr || text == nullptr || severity == nullptr) throw malformed();
    if (!code->is_string() || !text->is_string()) throw ValidatorError(prefix + " text is malformed");
    if (!integer_in_range(*severity, 0, MAX_SEVERITY)) throw ValidatorError(prefix + " severity is invalid");
    const JsonValue* pointer = message.find("pointer");
    const JsonValue* offset = message.find("offset");
    // Exactly one of pointer and offset must be present: both or neither fail with this message.
    if ((pointer == nullptr) == (offset == nullptr)) throw ValidatorError(prefix + " location is ambiguous");
    if (pointer != nullptr && !pointer->is_string()) throw ValidatorError(prefix + " pointer is invalid");
    if (offset != nullptr && !is_non_negative_integer(*offset)) throw ValidatorError(prefix + " offset is invalid");
}

}  // namespace

void _validate_report(const JsonValue& report) {
    // schema_ok gathers all three checks so that a non-object, a missing key and an extra key
    // share one message; as_object is reached only when the report is an object.
    bool schema_ok = report.is_object();
    if (schema_ok) {
        for (std::string_view key : REQUIRED_TOP_LEVEL_KEYS) schema_ok = schema_ok && report.contains(key);
        for (const auto& member : report.as_object()) {
            if (!is_one_of(REQUIRED_TOP_LEVEL_KEYS, member.key) && member.key != OPTIONAL_TOP_LEVEL_KEY) {
                schema_ok = false;
            }
        }
    }
    if (!schema_ok) throw ValidatorError("glTF Validator report has an unexpected top-level schema");
    if (!is_text(report.find("uri"), REPORT_URI))
        throw ValidatorError("glTF Validator report identifies the wrong input");
    if (!is_text(report.find("mimeType"), REPORT_MIME_TYPE)) {
        throw ValidatorError("glTF Validator did not recognize a GLB input");
    }
    if (!is_text(report.find("validatorVersion"), VALIDATOR_VERSION)) {
        throw ValidatorError("glTF Validator report version changed");
    }

    // The dereference is sound because the schema check above proved "issues" present.
    const JsonValue& issues = *report.find("issues");
    bool issues_ok = issues.is_object() && issues.as_object().size() == ISSUES_KEYS.size();
    if (issues_ok) {
        for (std::string_view key : ISSUES_KEYS) issues_ok = issues_ok && issues.contains(key);
    }
    if (!issues_ok) throw ValidatorError("glTF Validator issues object has an unexpected schema");
    for (std::string_view key : COUNT_KEYS) {
        // find cannot return null here, since the presence loop above proved each count key
        // present.
        if (!is_non_negative_integer(*issues.find(key))) {
            throw ValidatorError("glTF Validator " + std::string(key) + " is invalid");
        }
    }
    const JsonValue& messages = *issues.find("messages");
    // A non-array value is reported with the same bound message as an oversized list.
    if (!messages.is_array() || messages.as_array().size() > static_cast<std::size_t>(MAX_ISSUES)) {
        throw ValidatorError("glTF Validator message list exceeds its configured bound");
    }
    if (!issues.find("truncated")->is_bool()) throw ValidatorError("glTF Validator truncated flag is invalid");
    const auto& entries = messages.as_array();
    // Example: a failure in the third message is reported as "glTF Validator message 2 ...".
    for (std::size_t index = 0; index < entries.size(); ++index) check_message(entries[index], index);
}

}  // namespace orvo::validator
