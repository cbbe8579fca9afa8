/*
 * Wraps the shared strict JSON reader so that each of its refusals becomes a ValidatorError in
 * this module's wording, and requires the parsed root to be an object.
 */
#include "validator/strict_json.hpp"

#include <string>

#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "probe/errors.hpp"
#include "validator/errors.hpp"

namespace orvo::validator {

JsonValue _json_loads_strict(std::string_view bytes, std::string_view label) {
    const std::string not_strict = std::string(label) + " is not strict UTF-8 JSON";
    JsonValue value;
    try {
        value = json_loads_strict(bytes, label);
    } catch (const JsonSyntaxError&) {
        throw ValidatorError(not_strict);
    } catch (const JsonRefusal& refusal) {
        // Only duplicate keys and non-finite numbers name their subject; every other refusal kind
        // leaves the switch and gets the generic not-strict message.
        switch (refusal.kind()) {
            // The key as decoded, with any line break or control character escaped: the message stays one line.
            case JsonRefusal::Kind::duplicate_key:
                throw ValidatorError("duplicate JSON key: " + printable_text(refusal.subject()));
            case JsonRefusal::Kind::non_finite_number:
                // The literal is appended as the reader gives it, while the duplicate key above
                // goes through printable_text.
                throw ValidatorError("non-finite JSON number: " + refusal.subject());
            case JsonRefusal::Kind::invalid_utf8:
            case JsonRefusal::Kind::oversized_integer:
            case JsonRefusal::Kind::unpaired_surrogate:
            case JsonRefusal::Kind::too_deep: break;
        }
        throw ValidatorError(not_strict);
    }
    // Checked after a successful parse, so a well-formed array or scalar root gets this message
    // rather than the not-strict one.
    if (!value.is_object()) throw ValidatorError(std::string(label) + " root must be an object");
    return value;
}

}  // namespace orvo::validator
