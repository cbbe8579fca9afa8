/*
 * Implements the manifest readers on top of the compiler's input rules, refusing wrongly shaped
 * values rather than accepting them.
 */
#include "compiler/manifest_values.hpp"

#include <algorithm>

namespace orvo::compiler {

bool manifest_schema_in(const JsonValue& manifest, std::span<const std::string_view> schemas) {
    const JsonValue* schema = manifest.find("schema");
    // A missing or non-string schema is simply not in the list; it is not refused here.
    return schema != nullptr && schema->is_string() &&
           std::find(schemas.begin(), schemas.end(), schema->as_string()) != schemas.end();
}

const JsonValue* object_or_absent(const JsonValue* value, std::string_view label) {
    if (is_absent(value)) return nullptr;
    if (!value->is_object()) throw CompileError(std::string(label) + " must be an object");
    return value;
}

const std::string& manifest_text(const JsonValue* value, std::string_view label) {
    if (value == nullptr || !value->is_string()) throw CompileError(std::string(label) + " must be text");
    return value->as_string();
}

double manifest_number(const JsonValue* value, std::string_view label, std::optional<double> fallback) {
    // Without a fallback, a null reaches _finite_scalar, which refuses it as not a number.
    if (is_absent(value) && fallback) return *fallback;
    // An absent value with no fallback gets the same message as a non-number.
    if (value == nullptr) throw _not_a_finite_number(label);
    return _finite_scalar(*value, label);
}

bool manifest_flag(const JsonValue* value, std::string_view label) {
    // Both absent and null read as false.
    if (is_absent(value)) return false;
    if (!value->is_bool()) throw CompileError(std::string(label) + " must be a boolean");
    return value->as_bool();
}

}  // namespace orvo::compiler
