/*
 * Implements the shared value tests and message helpers of the manifest validator. Each test takes
 * a possibly-null member pointer and answers false or nothing for an absent or wrong-kind value
 * instead of throwing, so every block can call it on any JSON. The report helpers append to the
 * ManifestCheck's error list in sorted key order, while sorted, joined and listed_name shape the
 * name lists inside those lines.
 */
#include "probe/manifest/manifest_checks.hpp"

#include <algorithm>

#include "foundation/text.hpp"
#include "probe/manifest/manifest.hpp"

namespace orvo::probe::manifest_detail {

bool is_nonblank_text(const JsonValue* value) {
    return is_text(value) && !is_blank_text(value->as_string());
}

bool is_bounded_name(const JsonValue* value, std::size_t max_bytes) {
    return is_nonblank_text(value) && _bounded_printable_text(value->as_string(), max_bytes);
}

bool is_bool(const JsonValue* value) {
    return value != nullptr && value->is_bool();
}

bool is_number_between(const JsonValue* value, double low, double high) {
    if (value == nullptr || !value->is_number()) return false;
    // Integers beyond 64 bits convert to about 1e19 or more, far outside every range of the manifest.
    double number = value->as_double();
    return number >= low && number <= high;
}

bool is_numbers_between(const JsonValue* value, std::size_t count, double low, double high) {
    if (value == nullptr || !value->is_array() || value->as_array().size() != count) return false;
    return std::ranges::all_of(value->as_array(),
                               [&](const JsonValue& item) { return is_number_between(&item, low, high); });
}

// One non-number item or a wrong count refuses the whole vector. For example, [0.6, 0.8] gives
// 0.36 + 0.64 = 1.0.
std::optional<double> squared_length(const JsonValue* value, std::size_t count) {
    if (value == nullptr || !value->is_array() || value->as_array().size() != count) return std::nullopt;
    double sum = 0.0;
    for (const auto& item : value->as_array()) {
        if (!item.is_number()) return std::nullopt;
        double component = item.as_double();
        sum += component * component;  // overflows to +infinity, never to NaN: no term is negative
    }
    return sum;
}

// An empty optional fails before is_unit runs, so non-vectors are refused here.
bool is_unit_vector(const JsonValue* value, std::size_t count) {
    auto square = squared_length(value, count);
    return square && is_unit(*square);
}

// Unknown keys are sorted before any line is added, so lines follow code-point order rather than
// member order. For example, keys "zeta" and "alpha" put the alpha line first.
void report_unknown_members(ManifestCheck& check, const JsonValue& object, std::span<const std::string_view> allowed,
                            std::string_view prefix, std::string_view noun) {
    if (!object.is_object()) return;
    std::vector<std::string> unknown;
    for (const auto& member : object.as_object()) {
        if (std::ranges::find(allowed, member.key) == allowed.end()) unknown.push_back(member.key);
    }
    for (const auto& key : sorted(std::move(unknown))) {
        check.add(std::string(prefix) + " contains unknown " + std::string(noun) + " " + orvo::quoted(key));
    }
}

// All absent keys share one sorted line, and nothing is added when none are absent.
void report_missing_members(ManifestCheck& check, const JsonValue& object, std::span<const std::string_view> required,
                            std::string_view prefix) {
    std::vector<std::string> missing;
    for (auto key : required) {
        if (object.find(key) == nullptr) missing.emplace_back(key);
    }
    if (!missing.empty()) check.add(std::string(prefix) + " is missing: " + joined(sorted(std::move(missing))));
}

std::string display_name_rule() {
    return "must be 1-" + std::to_string(MAX_DISPLAY_NAME_BYTES) + " printable UTF-8 bytes";
}

std::string between(double low, double high) {
    return "between " + decimal_text(low) + " and " + decimal_text(high);
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    // std::string compares as unsigned bytes, and UTF-8 byte order is code point order.
    std::ranges::sort(names);
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    return join_lines(names, ", ");
}

// Invalid UTF-8 makes decode_utf8 yield nothing, so such a name also takes the quoted form.
std::string listed_name(std::string_view name) {
    auto decoded = decode_utf8(name);
    if (decoded && std::ranges::all_of(*decoded, is_printable_code_point)) return std::string(name);
    return orvo::quoted(name);
}

}  // namespace orvo::probe::manifest_detail
