// Text rules shared by every subsystem: UTF-8 decoding, the quoted form used in messages, blank
// and printable text, NFC checks. All functions are pure and safe for untrusted input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"

namespace orvo {

// Decodes well-formed UTF-8 into code points; nothing when ill-formed (overlong, surrogate, > U+10FFFF,
// truncated, stray continuation).
std::optional<std::u32string> decode_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Decodes any bytes, each maximal ill-formed subpart replaced by U+FFFD (the Unicode recommendation, as
// Python's "replace" error handler does). For diagnostics of outside programs; safe for untrusted input.
std::u32string decode_utf8_lossy(std::string_view bytes);
// Well-formed UTF-8 from any bytes: every byte that is not part of a well-formed sequence becomes
// `replacement`, one per byte, as when bytes decoded with one escape per undecodable byte are encoded
// again with the escapes replaced. For texts the tool stores, such as file names that need not be UTF-8.
std::string utf8_with_replacement(std::string_view bytes, char replacement);
// The longest prefix of well-formed UTF-8 `text` of at most `max_bytes` bytes that ends on a whole
// character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);
// When ill-formed: a detail such as "invalid start byte 0xff at offset 3".
std::optional<std::string> utf8_error_detail(std::string_view bytes);
std::string encode_utf8(std::u32string_view code_points);
void append_utf8(std::string& out, char32_t code_point);

// The quoted form of a text in messages: single quotes (double when the text holds a single quote
// and no double quote), backslash escapes for the quote and backslash, \t \n \r, \xNN / \uNNNN /
// \UNNNNNNNN for non-printable characters. Invalid UTF-8 bytes are shown as \xNN.
std::string quoted(std::string_view utf8);

// The diagnostic of an outside program as one line: any bytes decoded with U+FFFD for ill-formed
// sequences, surrounding white space removed, and every non-printable character written as in the quoted
// form (\t \n \r, \xNN, \uNNNN, \UNNNNNNNN) so that no line break or control character survives. Quotes
// and backslashes stand as themselves.
std::string printable_diagnostic(std::string_view bytes);

// Outside text inside a message line, unquoted and untrimmed: every non-printable character written as in
// the quoted form, so that no line break or control character survives.
std::string printable_text(std::string_view bytes);

// Printable in the sense of the quoted form: not a control, format, separator other than space,
// surrogate, private-use or unassigned code point.
bool is_printable_code_point(char32_t c);

// The whitespace set that makes a text blank.
bool is_whitespace_code_point(char32_t c);
// Empty or only whitespace characters. Invalid UTF-8 is never blank.
bool is_blank_text(std::string_view utf8);
// Empty or only the bytes 0x09..0x0D and 0x20.
bool is_blank_bytes(std::string_view bytes);

// Fits in max_bytes of UTF-8 and holds none of the refused characters (C0, DEL, C1, U+200B..U+200F,
// U+2028..U+202E, U+2060..U+206F, U+FEFF). An empty text passes.
bool _bounded_printable_text(std::string_view utf8, std::size_t max_bytes);

// NFC form of valid UTF-8 text.
std::string nfc(std::string_view utf8);
bool is_nfc(std::string_view utf8);
// Full Unicode case folding of valid UTF-8 text (one character may fold to several: "ß" to "ss"), with no
// normalization around it.
std::string case_folded(std::string_view utf8);
// NFKC form of valid UTF-8 text: compatibility characters folded too (a fullwidth solidus becomes "/").
std::string nfkc(std::string_view utf8);

// Walks a JSON value depth first in document order and reports every text and key not in NFC.
std::vector<std::string> _manifest_unicode_errors(const JsonValue& value, std::string_view path = "manifest");

// Joins message lines with "; ".
std::string join_lines(const std::vector<std::string>& lines, std::string_view separator = "; ");

// Lowercase hexadecimal of bytes.
std::string hex_lower(std::string_view bytes);

// The shortest fixed-point decimal that reads back as `value`, without a forced fraction: 180, 0.1,
// -4. Messages quote real-valued limits this way, built from the constant that enforces them.
std::string decimal_text(double value);

// printf's "%.{digits}g": `digits` significant digits, trailing zeros and a trailing point dropped, exponent
// form (sign and at least two digits) when the decimal exponent is below -4 or at least `digits`.
std::string general_real(double value, int digits);

}  // namespace orvo
