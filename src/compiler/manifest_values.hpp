// Reading the manifest's fields for the character-definition sections.
//
// The manifest has passed its validation in the policy step, so every field read here normally has
// the type and range that validation demands. These readers still refuse a value of the wrong shape
// (with a CompileError naming the field) instead of trusting it, so that a caller that skipped the
// policy step can never make the compiler read out of range or write a value the format forbids.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "compiler/errors.hpp"
#include "compiler/input_rules.hpp"

namespace orvo::compiler {

// The member of an object, or nullptr when the object is absent, not an object, or lacks it.
inline const JsonValue* member(const JsonValue* object, std::string_view key) {
    return object == nullptr ? nullptr : object->find(key);
}

// True when the manifest's "schema" is one of `schemas`.
bool manifest_schema_in(const JsonValue& manifest, std::span<const std::string_view> schemas);

// An object member that must be an object when present and not null; nullptr otherwise.
const JsonValue* object_or_absent(const JsonValue* value, std::string_view label);

// A text: "{label} must be text".
const std::string& manifest_text(const JsonValue* value, std::string_view label);

// A finite number (default when absent or null): the scalar rule of the compiler's input rules.
double manifest_number(const JsonValue* value, std::string_view label, std::optional<double> fallback = {});

// True only for the Boolean true; any other present value but false or null is refused.
bool manifest_flag(const JsonValue* value, std::string_view label);

// Exactly N finite numbers (default when absent or null): "{label} must contain {N} numbers".
template <std::size_t N>
std::array<double, N> manifest_vector(const JsonValue* value, std::string_view label,
                                      std::optional<std::array<double, N>> fallback = {}) {
    if (is_absent(value) && fallback) return *fallback;
    if (value == nullptr) throw CompileError(std::string(label) + " must contain " + std::to_string(N) + " numbers");
    const std::vector<double> numbers = _finite(*value, label);
    if (numbers.size() != N) throw CompileError(std::string(label) + " must contain " + std::to_string(N) + " numbers");
    std::array<double, N> out{};
    std::copy(numbers.begin(), numbers.end(), out.begin());
    return out;
}

}  // namespace orvo::compiler
