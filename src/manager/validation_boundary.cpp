/*
 * Turns a glTF validator run into accept or refuse. The record from a started validation is
 * returned only when it is valid and its issue list is complete; otherwise an
 * ImportValidationError is thrown with the caller's context as the prefix. The one-shot entry
 * point starts a validation and hands it to the finishing step, which asks the refusal-detail
 * builder whether the record passes.
 */
#include "manager/validation_boundary.hpp"

#include <vector>

#include "foundation/text.hpp"
#include "manager/errors.hpp"
#include "validator/errors.hpp"
#include "validator/validation.hpp"

namespace orvo::manager {
namespace {

// Error messages quoted in a refusal; the rest is summarised.
constexpr std::size_t MAX_QUOTED_ERRORS = 8;
// Messages of any other severity are not quoted.
constexpr std::int64_t ERROR_SEVERITY = 0;

}  // namespace

std::optional<std::string> _validation_refusal_detail(const JsonValue& record) {
    // The record must have the validator's report shape (report.issues with truncated, messages
    // and numErrors, plus valid), because these lookups do not check for null.
    const JsonValue& issues = *record.find("report")->find("issues");
    const bool truncated = issues.find("truncated")->as_bool();
    if (record.find("valid")->as_bool() && !truncated) return std::nullopt;

    std::vector<std::string> errors;
    for (const JsonValue& message : issues.find("messages")->as_array()) {
        if (compare_integer(*message.find("severity"), ERROR_SEVERITY) == 0) {
            errors.push_back(message.find("code")->as_string() + ": " + message.find("message")->as_string());
        }
    }
    // omitted is decided before the resize. Nine errors therefore quote eight and add the suffix.
    // A truncated list adds the suffix even with no errors, so the numErrors fallback is then not
    // used.
    const bool omitted = errors.size() > MAX_QUOTED_ERRORS || truncated;
    if (errors.size() > MAX_QUOTED_ERRORS) errors.resize(MAX_QUOTED_ERRORS);
    std::string detail = join_lines(errors);
    if (omitted) detail += detail.empty() ? "additional diagnostics omitted" : "; additional diagnostics omitted";
    if (detail.empty()) {
        detail = "validator reported " + issues.find("numErrors")->integer_decimal() + " error(s)";
    }
    return detail;
}

JsonValue _finish_character_validation(validator::StartedValidation& validation, std::string_view context) {
    JsonValue record;
    try {
        record = validation.finish();
    } catch (const validator::ValidatorError& error) {
        throw ImportValidationError(std::string(context) +
                                    " could not be checked by the pinned Khronos glTF Validator: " + error.what());
    }
    if (auto detail = _validation_refusal_detail(record)) {
        throw ImportValidationError(std::string(context) + " is not valid glTF 2.0: " + *detail, std::move(record));
    }
    return record;
}

JsonValue _validate_character_glb(std::string_view payload, std::string_view context) {
    validator::StartedValidation validation(payload);
    return _finish_character_validation(validation, context);
}

}  // namespace orvo::manager
