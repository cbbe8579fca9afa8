// The common rules by which every compile step reads values out of the (untrusted) glTF document
// and manifest. Each refusal is a CompileError with the message shown beside the function.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/errors.hpp"
#include "foundation/json_value.hpp"

namespace orvo::compiler {

// A value for a message: texts in the quoted form, integers in decimal, reals in shortest form,
// other values (and an absent one, "null") as compact JSON.
std::string quoted_value(const JsonValue* value);

// The member `key` of a glTF object, or an empty array when absent: "glTF {key} must be an array".
const JsonValue::Array& _array(const JsonValue& gltf, std::string_view key);

struct Item {
    std::size_t index;
    const JsonValue& value;
};

// The element of `items` at `index` (absent is nullptr), which must be a non-negative integer below
// the length: "invalid {label} index {index}"; the element must be an object: "{label}[{index}] must be
// an object". The two halves below do the same for a caller that keeps the checked index.
Item _item(const JsonValue::Array& items, const JsonValue* index, std::string_view label);
// `index` (absent is nullptr) checked against the length of `items`: "invalid {label} index {index}".
std::size_t item_index(const JsonValue::Array& items, const JsonValue* index, std::string_view label);
// The element at an index checked by item_index, which must be an object: "{label}[{index}] must be an
// object".
Item item_at(const JsonValue::Array& items, std::size_t index, std::string_view label);

// An array of numbers converted to doubles, any length: "{label} must be a numeric array", "{label}
// must contain numbers", "{label} contains a number outside FLOAT range", "{label} contains a
// non-finite value".
std::vector<double> _finite(const JsonValue& value, std::string_view label);
// The same rule for a row already read from an accessor (numbers by construction).
void _finite_row(std::span<const double> row, std::string_view label);

// One number as a finite double: "{label} must be a finite number", "{label} is outside FLOAT range".
double _finite_scalar(const JsonValue& value, std::string_view label);
// "{label} must be a finite number", also for a number that is missing altogether.
CompileError _not_a_finite_number(std::string_view label);

// The source name, or the fallback when the name is absent, null or empty: "{label} name must be a
// string".
std::string _source_name(const JsonValue* name, std::string_view fallback, std::string_view label);

// The value as an integer index below `count` (not a Boolean, not a real), or nothing.
std::optional<std::size_t> index_below(const JsonValue* value, std::size_t count);
// The value as an int64 when it is an integer that fits, or nothing.
std::optional<std::int64_t> small_integer(const JsonValue* value);
// True for an integer (not a Boolean), of any size.
inline bool is_integer(const JsonValue* value) {
    return value != nullptr && value->is_integer();
}
// True when the value is absent or null.
inline bool is_absent(const JsonValue* value) {
    return value == nullptr || value->is_null();
}
// True when a double survives the conversion to binary32 without becoming infinite.
bool fits_float(double value);

}  // namespace orvo::compiler
