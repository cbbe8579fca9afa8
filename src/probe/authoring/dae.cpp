// COLLADA inspection on expat with namespace processing. Elements are matched by local name; the
// counts are gathered in one streaming pass with no element tree, so memory stays flat however deep
// or long the document is. The document's name comes from outside (an archive member's): refusals show it
// through printable_text.
#include "probe/authoring/dae.hpp"

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "foundation/text.hpp"
#include "probe/authoring/xml_stream.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"

namespace orvo::probe {
namespace {

// The refusal quotes the value as it was written, before trimming or sign handling.
ProbeError invalid_number(std::string_view what, std::string_view name, std::string_view value) {
    return ProbeError("invalid COLLADA " + std::string(what) + " in " + printable_text(name) + ": " + quoted(value));
}

// from_chars takes "-" but not "+": a leading "+" is dropped unless another sign follows, which then
// fails the number's own grammar as it should.
std::string_view without_plus(std::string_view text) {
    // "+5" becomes "5". "++5" and "+-5" are kept, so the digit checks refuse them; a lone "+" is
    // also kept and refused.
    if (text.size() >= 2 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

// An integer with an optional sign and surrounding whitespace, within 64 bits.
std::int64_t parse_integer(std::string_view raw, std::string_view what, std::string_view name) {
    auto text = without_plus(strip_whitespace(raw));
    if (text.empty()) throw invalid_number(what, name, raw);
    const bool negative = text.front() == '-';
    const auto digits = negative ? text.substr(1) : text;
    // Only plain decimal digits reach from_chars, which then refuses values beyond 64 bits:
    // "9223372036854775808" fails with an out-of-range error.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        throw invalid_number(what, name, raw);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) throw invalid_number(what, name, raw);
    return value;
}

// A finite decimal number with an optional sign and surrounding whitespace.
double parse_decimal(std::string_view raw, std::string_view name) {
    auto invalid = [&] { return invalid_number("unit meter", name, raw); };
    const auto text = without_plus(strip_whitespace(raw));
    // Only [-]digits[.digits][e[+-]digits] with at least one digit in the mantissa: no "inf", "nan" or hex.
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') ++at;
    std::size_t mantissa_digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++mantissa_digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++mantissa_digits;
    }
    if (mantissa_digits == 0) throw invalid();
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t exponent_start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == exponent_start) throw invalid();
    }
    if (at != text.size()) throw invalid();
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An exponent too large for a double, such as "1e999", is refused here through the error code
    // or the finiteness test.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        throw invalid();
    }
    return value;
}

// What the text of the element being read is kept for. Like an element's own text in a tree, only the
// characters before its first child count.
enum class Capture : std::uint8_t { none, author, authoring_tool, up_axis, name_array, vcount };

// Receives the parser's start, end and text events and builds up counts. Only one capture is
// active at a time, and capture_depth records the depth of the element whose text is being kept.
struct Survey final : XmlEvents {
    std::string_view name;

    std::uint64_t depth = 0;
    Capture capture = Capture::none;
    std::uint64_t capture_depth = 0;
    std::string captured;

    // These flags make only the first author, authoring_tool, up_axis and unit element count,
    // wherever later ones appear in the document.
    bool author_seen = false, tool_seen = false, up_axis_seen = false, unit_seen = false;
    std::optional<std::string> author, authoring_tool, up_axis;
    // Stays 1.0 when there is no unit element or it has no meter attribute.
    double unit_meter = 1.0;
    std::int64_t geometry_count = 0, material_count = 0, image_count = 0, skin_count = 0, channel_count = 0;
    std::int64_t triangle_count = 0;
    // Distinct words from every Name_array and IDREF_array. Such arrays can also hold names that
    // are not joints, so the size is reported as an upper bound.
    std::set<std::string, std::less<>> joint_names;
    // The largest vcount entry seen; empty until a vcount word is read, and reported as 0 if still
    // empty.
    std::optional<std::int64_t> max_influences;

    void begin_capture(Capture kind) {
        capture = kind;
        capture_depth = depth;
        captured.clear();
    }

    // Whitespace-only text counts as absent, so an empty author element reports null.
    static std::optional<std::string> trimmed(std::string_view value) {
        auto stripped = strip_whitespace(value);
        if (stripped.empty()) return std::nullopt;
        return std::string(stripped);
    }

    void finish_capture() {
        switch (capture) {
            case Capture::none: break;
            case Capture::author: author = trimmed(captured); break;
            case Capture::authoring_tool: authoring_tool = trimmed(captured); break;
            case Capture::up_axis: up_axis = trimmed(captured); break;
            case Capture::name_array:
                for_each_word(captured, [&](std::string_view word) {
                    if (joint_names.find(word) == joint_names.end()) joint_names.emplace(word);
                });
                break;
            case Capture::vcount:
                // Every vcount word must be an integer; one bad word refuses the whole document.
                for_each_word(captured, [&](std::string_view word) {
                    const auto value = parse_integer(word, "vcount", name);
                    if (!max_influences || value > *max_influences) max_influences = value;
                });
                break;
        }
        capture = Capture::none;
        captured.clear();
    }

    // Any start tag ends the current capture, so for an author element holding "a", a child
    // element, then "c", only "a" is kept.
    void start(std::string_view tag, const char** attributes) override {
        ++depth;
        finish_capture();  // a child ends its parent's own text
        const auto local = _local_name(tag);
        if (local == "author" && !author_seen) {
            author_seen = true;
            begin_capture(Capture::author);
        } else if (local == "authoring_tool" && !tool_seen) {
            tool_seen = true;
            begin_capture(Capture::authoring_tool);
        } else if (local == "up_axis" && !up_axis_seen) {
            up_axis_seen = true;
            begin_capture(Capture::up_axis);
        } else if (local == "unit" && !unit_seen) {
            unit_seen = true;
            // A meter attribute, when present, must be a finite decimal or the document is
            // refused; a missing one leaves 1.0.
            if (const auto* meter = xml_attribute(attributes, "meter")) unit_meter = parse_decimal(meter, name);
        } else if (local == "geometry") {
            ++geometry_count;
        } else if (local == "triangles" || local == "polylist") {
            if (const auto* count = xml_attribute(attributes, "count")) {
                // The int64 sum is checked for overflow: two counts of 2^62 each would reach 2^63
                // and are refused.
                if (__builtin_add_overflow(triangle_count, parse_integer(count, "count", name), &triangle_count)) {
                    throw ProbeError("COLLADA triangle count is out of range in " + printable_text(name));
                }
            }
        } else if (local == "material") {
            ++material_count;
        } else if (local == "image") {
            ++image_count;
        } else if (local == "skin") {
            ++skin_count;
        } else if (local == "Name_array" || local == "IDREF_array") {
            begin_capture(Capture::name_array);
        } else if (local == "vcount") {
            begin_capture(Capture::vcount);
        } else if (local == "channel") {
            ++channel_count;
        }
    }

    void end() override {
        // Only the end of the capturing element itself finishes the capture; if a child already
        // ended it, capture is none and nothing happens.
        if (capture != Capture::none && depth == capture_depth) finish_capture();
        --depth;
    }

    void text(std::string_view chars) override {
        // Expat may deliver one element's text in several pieces, so the pieces are appended
        // rather than assigned.
        if (capture != Capture::none) captured.append(chars);
    }
};

JsonValue optional_text(const std::optional<std::string>& text) {
    return text ? JsonValue(*text) : JsonValue(nullptr);
}

}  // namespace

std::string_view _local_name(std::string_view tag) {
    // Returns the text after the last '}', so "{ns}mesh" gives "mesh"; a tag with no brace is
    // returned whole.
    const auto brace = tag.rfind('}');
    return brace == std::string_view::npos ? tag : tag.substr(brace + 1);
}

JsonValue inspect_dae(std::string_view bytes, std::string_view name) {
    // The size bound is enforced before parsing, so the streaming parse never sees more than
    // MAX_INPUT_BYTES.
    if (bytes.size() > MAX_INPUT_BYTES) {
        throw ProbeError("COLLADA input exceeds " + std::to_string(MAX_INPUT_BYTES) + " bytes");
    }
    Survey survey;
    survey.name = name;
    // A returned detail marks a failed parse; an empty optional means the whole document was read.
    if (const auto detail = parse_xml_hardened(bytes, survey)) {
        throw ProbeError("invalid COLLADA XML in " + printable_text(name) + ": " + *detail);
    }

    auto report = JsonValue::object();
    report.set("format", "collada-1.x");
    report.set("name", name);
    report.set("author", optional_text(survey.author));
    report.set("authoring_tool", optional_text(survey.authoring_tool));
    report.set("unit_meter", survey.unit_meter);
    report.set("up_axis", optional_text(survey.up_axis));
    report.set("geometry_count", survey.geometry_count);
    report.set("triangle_count", survey.triangle_count);
    report.set("material_count", survey.material_count);
    report.set("image_count", survey.image_count);
    report.set("skin_count", survey.skin_count);
    report.set("joint_name_count_upper_bound", static_cast<std::int64_t>(survey.joint_names.size()));
    // A document with no vcount element reports 0 influences.
    report.set("max_influences", survey.max_influences.value_or(0));
    report.set("animation_channel_count", survey.channel_count);
    return report;
}

}  // namespace orvo::probe
