/*
 * Implements the shared readers declared beside it. Each one checks a glTF or manifest value and
 * returns it, or throws a CompileError whose message names the field. The checks run in a fixed
 * order, and the first failing one picks the message. _item is item_index followed by item_at, and
 * the finite-number readers share fits_float and the non-finite message.
 */
#include "compiler/input_rules.hpp"

#include <cmath>

#include "compiler/errors.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"

namespace orvo::compiler {
namespace {

// Document arrays and accessor rows are refused alike for an infinity or NaN.
CompileError non_finite_value(std::string_view label) {
    return CompileError(std::string(label) + " contains a non-finite value");
}

}  // namespace

std::string quoted_value(const JsonValue* value) {
    // Absent and null both print as null, so a missing index reads "invalid mesh index null"
    // rather than an empty string.
    if (value == nullptr || value->is_null()) return "null";
    if (value->is_string()) return orvo::quoted(value->as_string());
    if (value->is_integer()) return value->integer_decimal();
    if (value->is_real()) return shortest_real(value->real_value());
    if (value->is_bool()) return value->as_bool() ? "true" : "false";
    // Arrays and objects fall through every typed check above, so they reach the compact JSON
    // form.
    return compact_utf8_json(*value);
}

const JsonValue::Array& _array(const JsonValue& gltf, std::string_view key) {
    // The function-local static lets the caller keep the returned reference after the call. An
    // absent member acts as an empty list, but a present null is refused because null is not an
    // array.
    static const JsonValue::Array empty;
    const JsonValue* member = gltf.find(key);
    if (member == nullptr) return empty;
    if (!member->is_array()) throw CompileError("glTF " + std::string(key) + " must be an array");
    return member->as_array();
}

std::optional<std::size_t> index_below(const JsonValue* value, std::size_t count) {
    if (value == nullptr || !value->is_integer()) return std::nullopt;
    const auto small = value->as_int64();
    // as_int64 gives nothing for an integer too large for int64. The sign test comes before the
    // unsigned cast, so -1 cannot wrap to a huge value. With count 3, the values 0 to 2 pass, and
    // 3 or -1 give nothing.
    if (!small || *small < 0 || static_cast<std::uint64_t>(*small) >= count) return std::nullopt;
    return static_cast<std::size_t>(*small);
}

std::optional<std::int64_t> small_integer(const JsonValue* value) {
    if (value == nullptr || !value->is_integer()) return std::nullopt;
    // An integer beyond int64 gives nothing here, the same as a real or a string.
    return value->as_int64();
}

std::size_t item_index(const JsonValue::Array& items, const JsonValue* index, std::string_view label) {
    const auto position = index_below(index, items.size());
    if (!position) throw CompileError("invalid " + std::string(label) + " index " + quoted_value(index));
    return *position;
}

Item item_at(const JsonValue::Array& items, std::size_t index, std::string_view label) {
    // The index is expected to come from item_index, so at only sees values below the length.
    const JsonValue& element = items.at(index);
    if (!element.is_object()) {
        throw CompileError(std::string(label) + "[" + std::to_string(index) + "] must be an object");
    }
    return Item{index, element};
}

Item _item(const JsonValue::Array& items, const JsonValue* index, std::string_view label) {
    return item_at(items, item_index(items, index, label), label);
}

bool fits_float(double value) {
    // Under IEEE 754 a finite double beyond the binary32 range rounds to infinity.
    return !std::isinf(static_cast<float>(value));
}

CompileError _not_a_finite_number(std::string_view label) {
    return CompileError(std::string(label) + " must be a finite number");
}

// An empty array gives an empty vector; any length check is the caller's. The first bad element
// refuses the whole array.
std::vector<double> _finite(const JsonValue& value, std::string_view label) {
    if (!value.is_array()) throw CompileError(std::string(label) + " must be a numeric array");
    std::vector<double> numbers;
    numbers.reserve(value.as_array().size());
    for (const auto& element : value.as_array()) {
        if (!element.is_number()) throw CompileError(std::string(label) + " must contain numbers");
        const double number = element.as_double();
        // The finiteness test runs before the range test, so an infinity gets the non-finite
        // message rather than the FLOAT-range one.
        if (!std::isfinite(number)) throw non_finite_value(label);
        if (!fits_float(number)) throw CompileError(std::string(label) + " contains a number outside FLOAT range");
        numbers.push_back(number);
    }
    return numbers;
}

// Accessor rows get only the finiteness test, without the binary32 range check that document
// arrays get.
void _finite_row(std::span<const double> row, std::string_view label) {
    for (double number : row) {
        if (!std::isfinite(number)) throw non_finite_value(label);
    }
}

double _finite_scalar(const JsonValue& value, std::string_view label) {
    if (!value.is_number()) throw _not_a_finite_number(label);
    const double number = value.as_double();
    // A NaN or infinity gets the same message as a value that is not a number at all.
    if (!std::isfinite(number)) throw _not_a_finite_number(label);
    if (!fits_float(number)) throw CompileError(std::string(label) + " is outside FLOAT range");
    return number;
}

std::string _source_name(const JsonValue* name, std::string_view fallback, std::string_view label) {
    // An empty string counts as no name: with the fallback "texture_3", a name of "" gives
    // "texture_3". A present non-string such as 5 is refused.
    if (name == nullptr || name->is_null() || (name->is_string() && name->as_string().empty())) {
        return std::string(fallback);
    }
    if (!name->is_string()) throw CompileError(std::string(label) + " name must be a string");
    return name->as_string();
}

}  // namespace orvo::compiler
