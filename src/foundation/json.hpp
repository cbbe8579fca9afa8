// Strict JSON reading and the three JSON writers.
//
// json_loads_strict is safe to use for untrusted input: it validates UTF-8 first, bounds nesting depth
// and integer length, refuses duplicate keys, non-finite numbers and lone surrogates. Callers bound
// the byte size of the document before calling.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.hpp"
#include "foundation/json_value.hpp"

namespace orvo {

// Integers with more digits (sign not counted) are refused as oversized.
inline constexpr std::size_t MAX_JSON_INTEGER_DIGITS = 128;
// Arrays and objects nested deeper than this are refused with an orderly failure; every document the
// system itself writes nests fewer than ten levels.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// Reads one JSON document from UTF-8 bytes. Throws ProbeError for invalid UTF-8, oversized integers,
// non-finite numbers, duplicate keys and lone surrogates; JsonSyntaxError for syntax errors.
JsonValue json_loads_strict(std::string_view bytes, std::string_view label = "JSON");

// Canonical bytes: keys sorted by code point, "," and ":" without spaces, ASCII with \u escapes,
// shortest round-trip reals, one trailing line feed. Hashed and compared; also the journal form.
std::string _json_bytes(const JsonValue& value);

// Report JSON text: sorted keys, two-space indentation, ", "/": " separators, ASCII, trailing line feed.
// The form of everything printed for the launcher and of every stored record.
std::string report_json_text(const JsonValue& value);

// Report JSON text with every character outside ASCII written as itself in UTF-8 (DEL and the other
// control characters still escaped): the form of files an author reads beside their model.
std::string report_utf8_json_text(const JsonValue& value);

// Compact GLB JSON: sorted keys, "," and ":", only '"', '\\' and control characters escaped, other
// characters as UTF-8, no trailing line feed (the GLB writer pads the chunk itself).
std::string compact_utf8_json(const JsonValue& value);

// Shortest round-trip text of a finite double, always with a point or an exponent:
// 1.0, 0.0001, 1e-05, 1e+16, -0.0.
std::string shortest_real(double value);

// A JSON string literal with the canonical ASCII escaping (quotes included).
std::string json_string_literal(std::string_view utf8);

}  // namespace orvo
