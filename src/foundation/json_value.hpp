// The JSON value model shared by every subsystem.
//
// Seven kinds: null, boolean, integer, real, string, array, object. Integers and reals are kept apart
// (a token with a fraction or exponent is a real even when whole). Integers hold up to 128 decimal
// digits exactly: values that fit in 64 bits are stored as int64, larger ones as their decimal text,
// and every comparison against a limit treats those as larger (or, when negative, smaller) than any
// limit of the system. Strings are valid UTF-8. Objects keep their members in document order.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvo {

enum class JsonKind : std::uint8_t { null, boolean, integer, real, string, array, object };

struct JsonMember;

class JsonValue {
   public:
    using Array = std::vector<JsonValue>;
    using Object = std::vector<JsonMember>;

    // An integer too large for int64: its decimal text, "-" when negative, no leading zeros.
    struct BigInteger {
        std::string decimal;
        bool operator==(const BigInteger&) const = default;
    };

    // Constructors are defined below, once JsonMember is complete.
    JsonValue();  // null
    JsonValue(std::nullptr_t);
    template <std::same_as<bool> B>
    JsonValue(B value);
    template <std::integral I>
    requires(!std::same_as<I, bool>) JsonValue(I value);
    JsonValue(double value);
    JsonValue(std::string value);
    JsonValue(std::string_view value);
    JsonValue(const char* value);

    static JsonValue array();
    static JsonValue array(Array items);
    static JsonValue object();
    static JsonValue object(Object members);
    // An exact integer from its decimal text (optional "-", digits); stored as int64 when it fits.
    static JsonValue integer_from_decimal(std::string_view decimal);
    static JsonValue unsigned_integer(std::uint64_t value);

    JsonKind kind() const { return static_cast<JsonKind>(kind_index()); }
    bool is_null() const { return kind() == JsonKind::null; }
    bool is_bool() const { return kind() == JsonKind::boolean; }
    bool is_integer() const { return kind() == JsonKind::integer; }
    bool is_real() const { return kind() == JsonKind::real; }
    bool is_number() const { return is_integer() || is_real(); }  // never a boolean
    bool is_string() const { return kind() == JsonKind::string; }
    bool is_array() const { return kind() == JsonKind::array; }
    bool is_object() const { return kind() == JsonKind::object; }

    bool as_bool() const { return std::get<bool>(data_); }
    // The integer as int64, or nothing when it is a big integer. Requires an integer.
    std::optional<std::int64_t> as_int64() const;
    // Sign of an integer: -1, 0 or 1.
    int integer_sign() const;
    // Decimal text of an integer (exact, any size).
    std::string integer_decimal() const;
    // The number as a double: reals as they are, integers rounded to nearest. Requires a number.
    double as_double() const;
    double real_value() const { return std::get<double>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Object& as_object() { return std::get<Object>(data_); }

    // Object member lookup; nullptr when absent or when this is not an object.
    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Replaces the member's value, or appends the member at the end. Requires an object.
    JsonValue& set(std::string_view key, JsonValue value);
    // Removes the member when present. Requires an object.
    void erase(std::string_view key);
    // Appends an element. Requires an array.
    void push_back(JsonValue value);

    // Structural equality: kinds must match (1 != 1.0), objects compare member by member in order.
    bool operator==(const JsonValue& other) const;

   private:
    std::size_t kind_index() const;

    std::variant<std::monostate, bool, std::int64_t, BigInteger, double, std::string, Array, Object> data_;
};

struct JsonMember {
    std::string key;
    JsonValue value;
    bool operator==(const JsonMember&) const = default;
};

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(std::nullptr_t) {}
template <std::same_as<bool> B>
inline JsonValue::JsonValue(B value) : data_(static_cast<bool>(value)) {}
template <std::integral I>
requires(!std::same_as<I, bool>) inline JsonValue::JsonValue(I value) {
    if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
        if (value > static_cast<I>(INT64_MAX)) {
            data_ = BigInteger{std::to_string(value)};
            return;
        }
    }
    data_ = static_cast<std::int64_t>(value);
}
inline JsonValue::JsonValue(double value) : data_(value) {}
inline JsonValue::JsonValue(std::string value) : data_(std::move(value)) {}
inline JsonValue::JsonValue(std::string_view value) : data_(std::string(value)) {}
inline JsonValue::JsonValue(const char* value) : data_(std::string(value)) {}

// Integer comparison that never wraps: true when `value` is an integer in [low, high].
bool integer_in_range(const JsonValue& value, std::int64_t low, std::int64_t high);
// Three-way comparison of an integer value with a machine integer; big integers compare as beyond
// every machine integer on their side of zero.
std::strong_ordering compare_integer(const JsonValue& value, std::int64_t limit);
// JSON truthiness, as glTF tools read optional members: false for absent (null pointer), null, false,
// zero, "", [] and {}; true for everything else.
bool is_truthy(const JsonValue* value);

}  // namespace orvo
