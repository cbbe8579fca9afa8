// Value tests shared by the blocks of the manifest validator (module-private).
//
// Every test takes a possibly-null pointer to a member (null: the member is absent, or its parent is
// not an object) and accepts any kind of value: a test for a number refuses Booleans, a test for one
// of listed texts refuses every other kind, integers of any size are compared without wrapping.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "probe/constants.hpp"

namespace orvo::probe::manifest_detail {

// Unit quaternions and normalized vectors: squared length (or length) within these bounds.
inline constexpr double UNIT_LENGTH_LOW = 0.999;
inline constexpr double UNIT_LENGTH_HIGH = 1.001;

// The state of one validation: the manifest, the schema in force and the growing list of lines.
struct ManifestCheck {
    const JsonValue& manifest;
    // The `schema` field when it is a text, valid or not; nothing otherwise.
    std::optional<std::string_view> schema;
    std::vector<std::string>& errors;

    void add(std::string line) { errors.push_back(std::move(line)); }
    bool schema_is(std::string_view id) const { return schema && *schema == id; }
    template <std::size_t N>
    bool schema_in(const std::array<std::string_view, N>& set) const {
        return schema && contains(set, *schema);
    }
    // A top-level member, or null when absent (or when the manifest is not an object).
    const JsonValue* field(std::string_view key) const { return manifest.find(key); }
};

// Absent members and null are alike where a block may be "absent or null".
inline bool is_present(const JsonValue* value) {
    return value != nullptr && !value->is_null();
}

inline bool is_text(const JsonValue* value) {
    return value != nullptr && value->is_string();
}
inline bool is_text_equal(const JsonValue* value, std::string_view text) {
    return is_text(value) && value->as_string() == text;
}
template <std::size_t N>
bool is_listed_text(const JsonValue* value, const std::array<std::string_view, N>& set) {
    return is_text(value) && contains(set, value->as_string());
}
bool is_nonblank_text(const JsonValue* value);
// A non-blank text passing the printable test with max_bytes.
bool is_bounded_name(const JsonValue* value, std::size_t max_bytes);
bool is_bool(const JsonValue* value);

// An integer or real (never a Boolean) within [low, high].
bool is_number_between(const JsonValue* value, double low, double high);
// An array of exactly `count` numbers, each within [low, high].
bool is_numbers_between(const JsonValue* value, std::size_t count, double low, double high);
// The squared length of an array of exactly `count` numbers, summed left to right in binary64 (an
// overflow gives infinity, which fails every range); nothing for any other value.
std::optional<double> squared_length(const JsonValue* value, std::size_t count);
inline bool is_unit(double length_or_square) {
    return length_or_square >= UNIT_LENGTH_LOW && length_or_square <= UNIT_LENGTH_HIGH;
}
// An array of `count` numbers whose squared length is within the unit bounds.
bool is_unit_vector(const JsonValue* value, std::size_t count);

// "must be 1-96 printable UTF-8 bytes", the rule of display_name and of the identity names.
std::string display_name_rule();

// "between {low} and {high}", the bounds written by decimal_text, for messages that quote a range.
std::string between(double low, double high);

// "{prefix} contains unknown {noun} '{key}'" for each member of `object` outside `allowed`, sorted
// by code point. Nothing when `object` is not an object.
void report_unknown_members(ManifestCheck& check, const JsonValue& object, std::span<const std::string_view> allowed,
                            std::string_view prefix, std::string_view noun = "field");
// "{prefix} is missing: a, b" for the members of `required` absent from `object`, sorted.
void report_missing_members(ManifestCheck& check, const JsonValue& object, std::span<const std::string_view> required,
                            std::string_view prefix);

// Sorted by code point (UTF-8 byte order), repeats kept.
std::vector<std::string> sorted(std::vector<std::string> names);
// Joins names with ", ".
std::string joined(const std::vector<std::string>& names);
// A free-text name inside a ", "-joined list: as written when every character is printable, else in
// the quoted form, so that a message never holds a line break or other control character.
std::string listed_name(std::string_view name);

// The blocks, each appending its lines in order.
void check_identity(ManifestCheck& check);
void check_rig(ManifestCheck& check);
void check_secondary_motion(ManifestCheck& check);
void check_animations(ManifestCheck& check, const JsonValue& report);
void check_presentation(ManifestCheck& check);

}  // namespace orvo::probe::manifest_detail
