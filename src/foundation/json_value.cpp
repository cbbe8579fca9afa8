/*
 * Implements the out-of-line parts of JsonValue and its integer and truthiness helpers. Integers
 * live in two variant alternatives, int64 and BigInteger, and each integer method tries int64
 * first and treats anything else as BigInteger, so a value that fits int64 must never be stored as
 * text; integer_from_decimal and unsigned_integer keep that by trying from_chars before falling
 * back. Objects are plain vectors in document order, so find, set and erase scan linearly and act
 * on the first member whose key matches.
 */
#include "foundation/json_value.hpp"

#include <cassert>
#include <charconv>
#include <cstdlib>

namespace orvo {

// Follows the order of the alternatives in data_: indices 2 and 3 (int64 and BigInteger) both
// report integer, and index 7 (Object) is reached through default, so reordering the variant
// changes the kinds.
std::size_t JsonValue::kind_index() const {
    switch (data_.index()) {
        case 0: return static_cast<std::size_t>(JsonKind::null);
        case 1: return static_cast<std::size_t>(JsonKind::boolean);
        case 2:
        case 3: return static_cast<std::size_t>(JsonKind::integer);
        case 4: return static_cast<std::size_t>(JsonKind::real);
        case 5: return static_cast<std::size_t>(JsonKind::string);
        case 6: return static_cast<std::size_t>(JsonKind::array);
        default: return static_cast<std::size_t>(JsonKind::object);
    }
}

JsonValue JsonValue::array() {
    return array(Array{});
}

JsonValue JsonValue::object() {
    return object(Object{});
}

JsonValue JsonValue::array(Array items) {
    JsonValue v;
    v.data_ = std::move(items);
    return v;
}

JsonValue JsonValue::object(Object members) {
    JsonValue v;
    v.data_ = std::move(members);
    return v;
}

// Example: "-007" gives digits "007", trimmed to "7", text "-7", read as int64 -7; "-0" loses its
// sign and becomes int64 0; "99999999999999999999" overflows from_chars and is kept as that text.
JsonValue JsonValue::integer_from_decimal(std::string_view decimal) {
    bool negative = !decimal.empty() && decimal.front() == '-';
    std::string_view digits = negative ? decimal.substr(1) : decimal;
    assert(!digits.empty());
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    JsonValue v;
    std::int64_t small = 0;
    std::string normal;
    normal.reserve(digits.size() + 1);
    if (negative && digits != "0") normal.push_back('-');
    normal.append(digits);
    auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), small);
    if (ec == std::errc() && end == normal.data() + normal.size()) {
        v.data_ = small;
    } else {
        v.data_ = BigInteger{std::move(normal)};
    }
    return v;
}

// Example: 2^63 exceeds INT64_MAX, so it goes through its decimal text 9223372036854775808, which
// from_chars rejects, and ends up as BigInteger.
JsonValue JsonValue::unsigned_integer(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(INT64_MAX)) return JsonValue(static_cast<std::int64_t>(value));
    return integer_from_decimal(std::to_string(value));
}

std::optional<std::int64_t> JsonValue::as_int64() const {
    if (const auto* small = std::get_if<std::int64_t>(&data_)) return *small;
    assert(std::holds_alternative<BigInteger>(data_));
    return std::nullopt;
}

// For int64 the two comparisons give 1-0, 0-0 or 0-1. A BigInteger is never zero, since zero fits
// int64, so its leading '-' alone decides between -1 and 1.
int JsonValue::integer_sign() const {
    if (const auto* small = std::get_if<std::int64_t>(&data_)) return (*small > 0) - (*small < 0);
    return std::get<BigInteger>(data_).decimal.front() == '-' ? -1 : 1;
}

std::string JsonValue::integer_decimal() const {
    if (const auto* small = std::get_if<std::int64_t>(&data_)) return std::to_string(*small);
    return std::get<BigInteger>(data_).decimal;
}

double JsonValue::as_double() const {
    if (const auto* real = std::get_if<double>(&data_)) return *real;
    if (const auto* small = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*small);
    // 128 digits stay below 1e129, far inside the double range.
    return std::strtod(std::get<BigInteger>(data_).decimal.c_str(), nullptr);
}

const JsonValue* JsonValue::find(std::string_view key) const {
    const auto* members = std::get_if<Object>(&data_);
    if (members == nullptr) return nullptr;
    for (const auto& member : *members) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

JsonValue* JsonValue::find(std::string_view key) {
    return const_cast<JsonValue*>(static_cast<const JsonValue*>(this)->find(key));
}

// as_object uses std::get, which throws std::bad_variant_access for a non-object. A matching
// member keeps its position and only its value changes; a new key goes to the end.
JsonValue& JsonValue::set(std::string_view key, JsonValue value) {
    auto& members = as_object();
    for (auto& member : members) {
        if (member.key == key) {
            member.value = std::move(value);
            return member.value;
        }
    }
    members.push_back(JsonMember{std::string(key), std::move(value)});
    return members.back().value;
}

void JsonValue::erase(std::string_view key) {
    auto& members = as_object();
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->key == key) {
            members.erase(it);
            return;
        }
    }
}

void JsonValue::push_back(JsonValue value) {
    as_array().push_back(std::move(value));
}

// Variant equality needs the same alternative, so int64 1 differs from double 1.0, and an int64
// never equals a BigInteger.
bool JsonValue::operator==(const JsonValue& other) const {
    return data_ == other.data_;
}

// A BigInteger lies outside the int64 range, so a positive one is greater than every limit and a
// negative one less than every limit.
std::strong_ordering compare_integer(const JsonValue& value, std::int64_t limit) {
    if (auto small = value.as_int64()) return *small <=> limit;
    return value.integer_sign() < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
}

bool integer_in_range(const JsonValue& value, std::int64_t low, std::int64_t high) {
    if (!value.is_integer()) return false;
    return compare_integer(value, low) >= 0 && compare_integer(value, high) <= 0;
}

// A real of either sign of zero is false, since -0.0 != 0.0 is false.
bool is_truthy(const JsonValue* value) {
    if (value == nullptr) return false;
    switch (value->kind()) {
        case JsonKind::null: return false;
        case JsonKind::boolean: return value->as_bool();
        case JsonKind::integer: return value->integer_sign() != 0;
        case JsonKind::real: return value->real_value() != 0.0;
        case JsonKind::string: return !value->as_string().empty();
        case JsonKind::array: return !value->as_array().empty();
        case JsonKind::object: return !value->as_object().empty();
    }
    return false;
}

}  // namespace orvo
