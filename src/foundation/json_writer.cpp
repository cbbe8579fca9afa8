// The three JSON writers: canonical bytes, report text and compact GLB JSON.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/json.hpp"

namespace orvo {
namespace {

// Each flag acts alone: indent controls line breaks and separators, ascii_only sends non-ASCII
// bytes to escapes, escape_del matters only for 0x7F, and final_newline adds one '\n' after the
// whole value.
struct Style {
    bool indent;      // two-space indentation, ", " and ": "
    bool ascii_only;  // \uXXXX for every non-ASCII character
    bool escape_del;  // \u007f for DEL even where other characters stand as UTF-8
    bool final_newline;
};

// CANONICAL and both report styles escape DEL and end with a newline; COMPACT_UTF8 is the only one
// that writes DEL raw and adds no trailing newline.
constexpr Style CANONICAL{false, true, true, true};
constexpr Style REPORT{true, true, true, true};
constexpr Style REPORT_UTF8{true, false, true, true};
constexpr Style COMPACT_UTF8{false, false, false, false};

void append_u_escape(std::string& out, unsigned unit) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
    out += buffer;
}

void write_string(std::string& out, std::string_view text, const Style& style) {
    const bool ascii_only = style.ascii_only;
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        // Printable ASCII other than quote and backslash is copied as a run with one append rather
        // than byte by byte.
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            // Plain ASCII run.
            std::size_t run = i + 1;
            while (run < text.size()) {
                auto r = static_cast<unsigned char>(text[run]);
                if (r < 0x20 || r >= 0x7F || r == '"' || r == '\\') break;
                ++run;
            }
            out.append(text, i, run - i);
            i = run;
            continue;
        }
        switch (b) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\b':
                out += "\\b";
                ++i;
                continue;
            case '\f':
                out += "\\f";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            default: break;
        }
        if (b < 0x20 || (b == 0x7F && style.escape_del)) {
            append_u_escape(out, b);
            ++i;
            continue;
        }
        // Reached by DEL left raw and, when ascii_only is off, by each byte of a multibyte
        // sequence in turn, so UTF-8 passes through unchanged.
        if (b == 0x7F || !ascii_only) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // Non-ASCII: decode one UTF-8 sequence (strings in values are always valid UTF-8).
        std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        length = std::min(length, text.size() - i);
        char32_t cp = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            append_u_escape(out, 0xD800 + static_cast<unsigned>(cp >> 10));
            append_u_escape(out, 0xDC00 + static_cast<unsigned>(cp & 0x3FF));
        } else {
            append_u_escape(out, static_cast<unsigned>(cp));
        }
        i += length;
    }
    out.push_back('"');
}

void newline(std::string& out, std::size_t depth) {
    out.push_back('\n');
    out.append(depth * 2, ' ');
}

// Each nesting level adds two spaces of indent; empty containers print as [] or {} with no line
// break even when indenting.
void write_value(std::string& out, const JsonValue& value, const Style& style, std::size_t depth) {
    switch (value.kind()) {
        case JsonKind::null: out += "null"; return;
        case JsonKind::boolean: out += value.as_bool() ? "true" : "false"; return;
        case JsonKind::integer: {
            if (auto small = value.as_int64()) {
                char buffer[24];
                // 24 bytes hold any int64, whose longest form is 20 characters.
                auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *small);
                out.append(buffer, end);
            } else {
                out += value.integer_decimal();
            }
            return;
        }
        case JsonKind::real: out += shortest_real(value.real_value()); return;
        case JsonKind::string: write_string(out, value.as_string(), style); return;
        case JsonKind::array: {
            const auto& items = value.as_array();
            if (items.empty()) {
                out += "[]";
                return;
            }
            out.push_back('[');
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i != 0) out.push_back(',');
                if (style.indent) newline(out, depth + 1);
                write_value(out, items[i], style, depth + 1);
            }
            if (style.indent) newline(out, depth);
            out.push_back(']');
            return;
        }
        case JsonKind::object: {
            const auto& members = value.as_object();
            if (members.empty()) {
                out += "{}";
                return;
            }
            // Byte order of UTF-8 keys is code point order.
            std::vector<const JsonMember*> sorted;
            sorted.reserve(members.size());
            for (const auto& member : members) sorted.push_back(&member);
            std::sort(sorted.begin(), sorted.end(),
                      [](const JsonMember* a, const JsonMember* b) { return a->key < b->key; });
            out.push_back('{');
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                if (i != 0) out.push_back(',');
                if (style.indent) newline(out, depth + 1);
                write_string(out, sorted[i]->key, style);
                out += style.indent ? ": " : ":";
                write_value(out, sorted[i]->value, style, depth + 1);
            }
            if (style.indent) newline(out, depth);
            out.push_back('}');
            return;
        }
    }
}

std::string write(const JsonValue& value, const Style& style) {
    std::string out;
    write_value(out, value, style, 0);
    if (style.final_newline) out.push_back('\n');
    return out;
}

}  // namespace

// Turns the shortest round-trip digits into fixed notation for decimal exponents from -4 to 15 and
// scientific otherwise. Example: 123.0 gives "1.23e+02", digits "123", exponent 2, printed
// "123.0"; 1e16 stays "1e+16".
std::string shortest_real(double value) {
    // to_chars in scientific form gives the shortest digits that round-trip and the decimal exponent.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::string sign;
    if (!text.empty() && text.front() == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    auto e_at = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e_at)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    std::string_view exponent_text = text.substr(e_at + 1);
    if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = sign;
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            // Example: 2.5e-3 has exponent -3, so two zeros follow "0." before the digits: 0.0025.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            auto point = static_cast<std::size_t>(exponent) + 1;
            // When every digit lies before the point, zeros pad up to it and ".0" marks a real:
            // 1.2e+04 gives "12000.0".
            if (digits.size() <= point) {
                out += digits;
                out.append(point - digits.size(), '0');
                out += ".0";
            } else {
                // Example: digits "12345" with exponent 2 put the point after three digits:
                // 123.45.
                out += digits.substr(0, point);
                out += '.';
                out += digits.substr(point);
            }
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    char exponent_buffer[16];
    // The exponent always has a sign and at least two digits: e+16, e-07, e+300.
    std::snprintf(exponent_buffer, sizeof exponent_buffer, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += exponent_buffer;
    return out;
}

// Quotes a single string as canonical output does: ASCII only, DEL escaped.
std::string json_string_literal(std::string_view utf8) {
    std::string out;
    write_string(out, utf8, CANONICAL);
    return out;
}

std::string _json_bytes(const JsonValue& value) {
    return write(value, CANONICAL);
}
std::string report_json_text(const JsonValue& value) {
    return write(value, REPORT);
}
// Same layout as report text, but non-ASCII characters stay as UTF-8.
std::string report_utf8_json_text(const JsonValue& value) {
    return write(value, REPORT_UTF8);
}

std::string compact_utf8_json(const JsonValue& value) {
    return write(value, COMPACT_UTF8);
}

}  // namespace orvo
