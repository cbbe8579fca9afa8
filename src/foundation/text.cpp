/*
 * Provides UTF-8 validation, decoding, encoding and display helpers built on one strict decoder,
 * sequence_length, which the validating and decoding functions share. Strict callers stop at the
 * first ill-formed sequence; lossy ones substitute U+FFFD per maximal subpart, or a caller-chosen
 * byte per bad byte. The display functions escape control, format and separator code points so
 * that diagnostics stay on one line, and quoted() picks a quote character and falls back to hex
 * escapes for input that is not UTF-8. Normalisation and case folding go through utf8proc, and the
 * rest formats numbers, hex and joined lines.
 */
#include "foundation/text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvo {
namespace {

// Shared reason for a wrong continuation byte, whether the sequence is complete or truncated.
constexpr const char* INVALID_CONTINUATION = "invalid continuation byte";

// Length of the well-formed sequence at `at`, or 0 with a reason (RFC 3629 table of well-formed
// byte sequences: no overlongs, no surrogates, nothing above U+10FFFF).
// On failure `subpart` is the length of the maximal ill-formed subpart (Unicode's "maximal subpart":
// the start byte and the continuation bytes that could still have begun a well-formed sequence).
std::size_t sequence_length(std::string_view bytes, std::size_t at, char32_t& out, const char*& reason,
                            std::size_t* subpart = nullptr) {
    // Every failure returns 0, which callers read as no sequence here; the subpart length is
    // written only when a caller asked for it.
    auto failed = [&](const char* why, std::size_t length) -> std::size_t {
        reason = why;
        if (subpart != nullptr) *subpart = length;
        return 0;
    };
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char b0 = byte(at);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t need;
    // These bounds apply to the second byte only, and later bytes always take 0x80..0xBF. After
    // 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED one above 0x9F would
    // encode a surrogate.
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong two-byte encodings of
    // ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        // After 0xF0 a second byte below 0x90 would be overlong, and after 0xF4 one above 0x8F
        // would exceed U+10FFFF; 0xF5 and up fall through to an invalid start.
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return failed("invalid start byte", 1);
    }
    if (bytes.size() - at < need) {
        // A truncated sequence is still "invalid continuation" when a present byte is wrong.
        for (std::size_t i = 1; at + i < bytes.size(); ++i) {
            unsigned char b = byte(at + i);
            // Stops at the first wrong byte i, so the subpart is the i bytes before it; for
            // example, E0 41 at the end of input gives subpart 1.
            if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return failed(INVALID_CONTINUATION, i);
        }
        // Every present byte fits, so the whole tail is one maximal subpart; for example, E2 82 at
        // the end gives subpart 2.
        return failed("unexpected end of data", bytes.size() - at);
    }
    // Keeps the payload bits of the lead byte, then each continuation adds 6; for example, C3 A9
    // gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = b0 & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < need; ++i) {
        unsigned char b = byte(at + i);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return failed(INVALID_CONTINUATION, i);
        cp = (cp << 6) | (b & 0x3F);
    }
    out = cp;
    return need;
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
    std::u32string out;
    // Each code point consumes at least one byte, so this reservation is never outgrown.
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t cp;
        const char* reason = nullptr;
        std::size_t n = sequence_length(bytes, at, cp, reason);
        // Any ill-formed sequence rejects the whole input instead of returning a partial decode.
        if (n == 0) return std::nullopt;
        out.push_back(cp);
        at += n;
    }
    return out;
}

std::u32string decode_utf8_lossy(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t cp;
        const char* reason = nullptr;
        // On failure sequence_length always sets this to at least 1, so the loop always advances.
        std::size_t subpart = 1;
        std::size_t n = sequence_length(bytes, at, cp, reason, &subpart);
        if (n == 0) {
            out.push_back(U'\uFFFD');
            // Emits one U+FFFD per maximal subpart; for example, E2 82 41 gives U+FFFD and then
            // 'A', because the 41 is left for the next step.
            at += subpart;
        } else {
            out.push_back(cp);
            at += n;
        }
    }
    return out;
}

std::string utf8_with_replacement(std::string_view bytes, char replacement) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t cp;
        const char* reason = nullptr;
        const std::size_t n = sequence_length(bytes, at, cp, reason);
        if (n == 0) {
            out.push_back(replacement);
            // Advances one byte, so each byte of a bad sequence can get its own replacement; for
            // example, E2 82 41 gives two replacements and then 'A'.
            ++at;
        } else {
            out.append(bytes.substr(at, n));
            at += n;
        }
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    // Also covers a max_bytes past the end, which the text[end] read below would otherwise
    // overrun.
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // A continuation byte (10xxxxxx) at the cut means the cut splits a character: back off to its start.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // If only continuation bytes precede the cut, end reaches 0 and the prefix is empty.
    return text.substr(0, end);
}

std::optional<std::string> utf8_error_detail(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        // ASCII fast path, eight bytes at a time.
        if (bytes.size() - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, 8);
            // Tests the top bit of all eight bytes at once; the byte order of the load does not
            // matter for this test.
            if ((word & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        // Takes one at a time the ASCII bytes of a word that also holds non-ASCII, and the tail
        // shorter than eight bytes.
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        char32_t cp;
        const char* reason = nullptr;
        std::size_t n = sequence_length(bytes, at, cp, reason);
        if (n == 0) {
            char buffer[96];
            // Names the lead byte and its offset even when a later byte is the wrong one; for
            // example, "invalid continuation byte 0xe2 at offset 5".
            std::snprintf(buffer, sizeof buffer, "%s 0x%02x at offset %zu", reason,
                          static_cast<unsigned>(static_cast<unsigned char>(bytes[at])), at);
            return std::string(buffer);
        }
        at += n;
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) {
    return !utf8_error_detail(bytes).has_value();
}

// Picks the one- to four-byte form by magnitude alone; for example, U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    // One byte per code point is only a lower bound, so longer encodings let the string grow.
    out.reserve(code_points.size());
    for (char32_t c : code_points) append_utf8(out, c);
    return out;
}

bool is_printable_code_point(char32_t c) {
    // Space is the only space separator kept; the other Zs characters, line and paragraph
    // separators, controls, formats, surrogates, private use and unassigned code points are not
    // printable.
    if (c == U' ') return true;
    // Beyond U+10FFFF utf8proc has no category to look up.
    if (c > 0x10FFFF) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP: return false;
        default: return true;
    }
}

namespace {

// Appends `c` itself when printable, else its escape: \t \n \r, \xNN, \uNNNN or \UNNNNNNNN.
void append_printable(std::string& out, char32_t c) {
    // Room for the longest escape, a backslash, U and eight hex digits, plus the terminator.
    char buffer[16];
    if (c == U'\t') {
        out += "\\t";
    } else if (c == U'\n') {
        out += "\\n";
    } else if (c == U'\r') {
        out += "\\r";
    } else if (is_printable_code_point(c)) {
        append_utf8(out, c);
    } else {
        auto v = static_cast<unsigned>(c);
        if (c < 0x100) {
            std::snprintf(buffer, sizeof buffer, "\\x%02x", v);
        } else if (c < 0x10000) {
            std::snprintf(buffer, sizeof buffer, "\\u%04x", v);
        } else {
            std::snprintf(buffer, sizeof buffer, "\\U%08x", v);
        }
        out += buffer;
    }
}

}  // namespace

std::string quoted(std::string_view utf8) {
    auto decoded = decode_utf8(utf8);
    bool has_single = utf8.find('\'') != std::string_view::npos;
    bool has_double = utf8.find('"') != std::string_view::npos;
    // Uses single quotes unless the text holds a single quote and no double quote: it's is shown
    // as "it's", and text holding both keeps single quotes and escapes them.
    char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    char buffer[16];
    if (!decoded) {
        // Not text: show every non-ASCII or non-printable byte in hex so the message stays one line.
        for (char ch : utf8) {
            auto b = static_cast<unsigned char>(ch);
            // Only the chosen quote and the backslash are escaped, so neither can be taken for the
            // closing quote or the start of an escape.
            if (ch == quote || ch == '\\') {
                out += '\\';
                out += ch;
            } else if (b >= 0x20 && b < 0x7F) {
                out += ch;
            } else {
                std::snprintf(buffer, sizeof buffer, "\\x%02x", b);
                out += buffer;
            }
        }
        out += quote;
        return out;
    }
    for (char32_t c : *decoded) {
        // The quote and the backslash are both ASCII, so the cast back to char writes exactly that
        // byte.
        if (c == static_cast<char32_t>(quote) || c == U'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            append_printable(out, c);
        }
    }
    out += quote;
    return out;
}

std::string printable_diagnostic(std::string_view bytes) {
    // Lossy decoding keeps undecodable output visible as U+FFFD instead of rejecting it.
    std::u32string text = decode_utf8_lossy(bytes);
    std::size_t end = text.size();
    while (end > 0 && is_whitespace_code_point(text[end - 1])) --end;
    std::size_t begin = 0;
    while (begin < end && is_whitespace_code_point(text[begin])) ++begin;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) append_printable(out, text[i]);
    return out;
}

std::string printable_text(std::string_view bytes) {
    // Every failure's message passes through here: printable ASCII, the usual case, is returned as it is.
    const bool plain_ascii = std::all_of(bytes.begin(), bytes.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
    if (plain_ascii) return std::string(bytes);
    std::string out;
    // Bad bytes arrive as U+FFFD, which append_printable keeps as it is.
    for (char32_t c : decode_utf8_lossy(bytes)) append_printable(out, c);
    return out;
}

bool is_whitespace_code_point(char32_t c) {
    // Covers the tab-to-carriage-return controls, 0x1C..0x1F, U+0085, the space separators and
    // U+2028/U+2029, but not zero-width U+200B.
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_blank_text(std::string_view utf8) {
    auto decoded = decode_utf8(utf8);
    // Bytes that are not UTF-8 never count as blank; an empty input does.
    if (!decoded) return false;
    for (char32_t c : *decoded) {
        if (!is_whitespace_code_point(c)) return false;
    }
    return true;
}

// Checks bytes without decoding: only tab, line feed, vertical tab, form feed, carriage return and
// space pass, and an empty input is blank.
bool is_blank_bytes(std::string_view bytes) {
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (!((b >= 0x09 && b <= 0x0D) || b == 0x20)) return false;
    }
    return true;
}

// max_bytes limits bytes, not code points. Rejects C0 and C1 controls, DEL, zero-width and
// direction marks, line and paragraph separators, embedding controls, U+2060..U+206F and the byte
// order mark.
bool _bounded_printable_text(std::string_view utf8, std::size_t max_bytes) {
    if (utf8.size() > max_bytes) return false;
    auto decoded = decode_utf8(utf8);
    if (!decoded) return false;
    for (char32_t c : *decoded) {
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
            (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF) {
            return false;
        }
    }
    return true;
}

namespace {

// The text mapped by utf8proc with `options`; the text unchanged when it is not UTF-8 (callers validate first).
std::string utf8proc_mapped(std::string_view utf8, int options) {
    if (utf8.empty()) return {};
    utf8proc_uint8_t* mapped = nullptr;
    auto length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()), static_cast<utf8proc_ssize_t>(utf8.size()),
                     &mapped, static_cast<utf8proc_option_t>(options));
    // Frees utf8proc's buffer on every return, including the failure path, where mapped may be
    // null.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(mapped, &std::free);
    // A negative length is a utf8proc error code.
    if (length < 0) return std::string(utf8);
    return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

}  // namespace

std::string nfc(std::string_view utf8) {
    // COMPOSE without COMPAT is canonical composition, that is NFC.
    return utf8proc_mapped(utf8, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

std::string case_folded(std::string_view utf8) {
    // Without a decomposition option utf8proc applies the full folding table and leaves the rest as it is.
    return utf8proc_mapped(utf8, UTF8PROC_CASEFOLD);
}

std::string nfkc(std::string_view utf8) {
    // COMPAT makes the decomposition compatibility-based, giving NFKC; for example, the ligature
    // U+FB01 becomes "fi".
    return utf8proc_mapped(utf8, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT);
}

bool is_nfc(std::string_view utf8) {
    // ASCII is always in NFC; most manifest text is ASCII.
    bool ascii = true;
    for (char ch : utf8) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Text that is not UTF-8 comes back unchanged from nfc, so it counts as NFC here.
    return ascii || nfc(utf8) == utf8;
}

namespace {

// Walks the tree depth first and collects every offending value in one pass; for example, with
// path "manifest" a string at items[2] reports "manifest.items[2] must use NFC-normalized
// Unicode".
void walk_nfc(const JsonValue& value, const std::string& path, std::vector<std::string>& errors) {
    switch (value.kind()) {
        case JsonKind::string:
            if (!is_nfc(value.as_string())) errors.push_back(path + " must use NFC-normalized Unicode");
            break;
        case JsonKind::object:
            for (const auto& member : value.as_object()) {
                // A bad key is reported on the parent's path, and its value is still walked.
                if (!is_nfc(member.key)) errors.push_back(path + " contains a non-NFC key");
                // The key is outside text: a line break in it must not split the problem's line.
                walk_nfc(member.value, path + "." + printable_text(member.key), errors);
            }
            break;
        case JsonKind::array: {
            std::size_t index = 0;
            for (const auto& item : value.as_array()) {
                walk_nfc(item, path + "[" + std::to_string(index++) + "]", errors);
            }
            break;
        }
        // Numbers, booleans and null carry no text to check.
        default: break;
    }
}

}  // namespace

std::vector<std::string> _manifest_unicode_errors(const JsonValue& value, std::string_view path) {
    std::vector<std::string> errors;
    walk_nfc(value, std::string(path), errors);
    return errors;
}

std::string hex_lower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        // High nibble first, so byte 0xA7 becomes "a7".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

std::string decimal_text(double value) {
    // Fixed notation without a precision gives the fewest digits that round-trip. The longest result,
    // the smallest negative subnormal, is a sign, "0." and 324 fraction digits; infinities and NaN are
    // written as "inf" and "nan".
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    assert(ec == std::errc());
    // With assertions off, a failed conversion yields an empty string rather than leftover buffer
    // bytes.
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

std::string join_lines(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes only between lines, so an empty or one-line vector gets none.
        if (i != 0) out += separator;
        out += lines[i];
    }
    return out;
}

std::string general_real(double value, int digits) {
    // The longest %g text: sign, up to 17 digits, point, exponent "e-308" and the terminator fit with room.
    char buffer[64];
    // digits is the %g count of significant digits; for example, 0.1 with 3 gives "0.1", and
    // 1234567.0 with 3 gives "1.23e+06".
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

}  // namespace orvo
