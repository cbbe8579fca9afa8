#include "probe/manifest/spdx.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/json.hpp"

namespace orvo::probe {
namespace {

// Turns an absent message into the word "accepted", so each case compares a single string in
// EXPECT_EQ whether it passes or fails.
std::string verdict(const JsonValue& expression) {
    auto message = validate_spdx_expression(expression);
    return message ? *message : "accepted";
}

TEST(SpdxExpression, AcceptsWellFormedExpressions) {
    // Operators and the words none and noassertion pass in all-lower case as well as the usual
    // case. Tab, newline, 0x1f and 0x0b all act as separators. There is no comma after the "\x0b"
    // literal, so it joins with "0BSD" into one expression. Because the literal boundary ends the
    // hex escape, 0BSD stays a separate token after a vertical-tab separator.
    const std::string accepted[] = {
        "MIT",
        "mit",
        "MIT OR Apache-2.0",
        "mit and apache-2.0",
        "GPL-2.0+",
        "GPL-2.0-or-later WITH Classpath-exception-2.0",
        "MIT+ WITH X",
        "LicenseRef-art.v2",
        "DocumentRef-spdx-tool:LicenseRef-x",
        "(MIT OR CC-BY-4.0) AND Zlib WITH AdditionRef-b",
        "none",
        "noassertion",
        "((MIT))",
        "MIT AND (Apache-2.0 OR GPL-2.0-only) or BSD-3-Clause",
        "LicenseRef-a WITH DocumentRef-d:AdditionRef-e",
        "MIT\tOR\nZlib\x1f and\x0b"
        "0BSD",
    };
    // The failing text is streamed into the message, so a failure names which expression was
    // refused.
    for (const auto& text : accepted) {
        EXPECT_EQ(verdict(JsonValue(text)), "accepted") << text;
    }
}

TEST(SpdxExpression, LengthBoundIsInBytesAndInclusive) {
    // "MIT OR " is 7 bytes and 121 more make exactly 128, the largest length accepted. Appending
    // "b" gives 129, which is reported as too long before any token is examined.
    std::string at_bound = "MIT OR " + std::string(121, 'a');
    ASSERT_EQ(at_bound.size(), 128u);
    EXPECT_EQ(verdict(JsonValue(at_bound)), "accepted");
    EXPECT_EQ(verdict(JsonValue(at_bound + "b")), "SPDX expression exceeds 128 bytes");
    // A 128-byte expression is tokenized, so its own faults are reported.
    EXPECT_EQ(verdict(JsonValue(std::string(127, 'a') + ")")), "unexpected SPDX token ')' at byte 127");
}

// Each case pairs an input of any JSON type with the exact refusal it must produce.
TEST(SpdxExpression, RefusalsCarryMessageAndByteOffset) {
    struct Case {
        JsonValue expression;
        std::string message;
    };
    // A lone ideographic space is reported as blank, not as non-ASCII, so blankness is judged
    // before the ASCII rule. Offsets count bytes from the start: in "MIT++" the first '+' attaches
    // to MIT and the second, at byte 4, is left over. The word NONE is refused in upper case
    // though "none" passes, and "And" in mixed case is not an operator, so it counts as a leftover
    // token. "it's" is quoted with double quotes because it contains an apostrophe.
    const Case cases[] = {
        // Preliminary tests.
        {JsonValue(), "enter an SPDX license expression"},
        {JsonValue(true), "enter an SPDX license expression"},
        {JsonValue(7), "enter an SPDX license expression"},
        {JsonValue::array({JsonValue("MIT")}), "enter an SPDX license expression"},
        {JsonValue(""), "enter an SPDX license expression"},
        {JsonValue(" \t\n"), "enter an SPDX license expression"},
        {JsonValue("\u3000"), "enter an SPDX license expression"},
        {JsonValue("MIT \u00e9"), "SPDX expressions use ASCII identifiers and operators"},
        {JsonValue("MIT\u00a0OR Zlib"), "SPDX expressions use ASCII identifiers and operators"},
        // Parenthesized WITH.
        {JsonValue("(MIT OR CC-BY-4.0) with AdditionRef-b"),
         "SPDX WITH at byte 19 must follow one license identifier, not a parenthesized expression"},
        {JsonValue("(MIT) WITH X"),
         "SPDX WITH at byte 6 must follow one license identifier, not a parenthesized expression"},
        // The "+" suffix.
        {JsonValue("GPL-2.0 +"), "SPDX '+' must immediately follow its license identifier"},
        {JsonValue("LicenseRef-x+"), "SPDX '+' cannot qualify a custom LicenseRef"},
        {JsonValue("DocumentRef-a:LicenseRef-b+"), "SPDX '+' cannot qualify a custom LicenseRef"},
        {JsonValue("MIT++"), "unexpected SPDX token '+' at byte 4"},
        {JsonValue("+"), "invalid SPDX license identifier '+' at byte 0"},
        // WITH without an addition identifier.
        {JsonValue("MIT WITH LicenseRef-x"),
         "SPDX WITH must be followed by a license exception or AdditionRef identifier"},
        {JsonValue("Apache-2.0 WITH"), "SPDX WITH must be followed by a license exception or AdditionRef identifier"},
        {JsonValue("MIT WITH AdditionRef-"),
         "SPDX WITH must be followed by a license exception or AdditionRef identifier"},
        {JsonValue("MIT WITH with"), "SPDX WITH must be followed by a license exception or AdditionRef identifier"},
        {JsonValue("MIT WITH (X)"), "SPDX WITH must be followed by a license exception or AdditionRef identifier"},
        {JsonValue("MIT WITH DocumentRef-a:LicenseRef-b"),
         "SPDX WITH must be followed by a license exception or AdditionRef identifier"},
        // Missing pieces.
        {JsonValue("MIT AND"), "expected an SPDX license identifier or '('"},
        {JsonValue("("), "expected an SPDX license identifier or '('"},
        {JsonValue("(MIT"), "SPDX parenthesized expression is missing ')'"},
        {JsonValue("((MIT)"), "SPDX parenthesized expression is missing ')'"},
        // Tokens that are not licence identifiers.
        {JsonValue("()"), "invalid SPDX license identifier ')' at byte 1"},
        {JsonValue("NONE"), "invalid SPDX license identifier 'NONE' at byte 0"},
        {JsonValue("NOASSERTION"), "invalid SPDX license identifier 'NOASSERTION' at byte 0"},
        {JsonValue("MIT OR OR"), "invalid SPDX license identifier 'OR' at byte 7"},
        {JsonValue("AdditionRef-x"), "invalid SPDX license identifier 'AdditionRef-x' at byte 0"},
        {JsonValue("DocumentRef-a"), "invalid SPDX license identifier 'DocumentRef-a' at byte 0"},
        {JsonValue("DocumentRef-a:LicenseRef-b:c"),
         "invalid SPDX license identifier 'DocumentRef-a:LicenseRef-b:c' at byte 0"},
        {JsonValue("DocumentRef-:LicenseRef-b"),
         "invalid SPDX license identifier 'DocumentRef-:LicenseRef-b' at byte 0"},
        {JsonValue("DocumentRef-a:AdditionRef-b"),
         "invalid SPDX license identifier 'DocumentRef-a:AdditionRef-b' at byte 0"},
        {JsonValue("LicenseRef-a_b"), "invalid SPDX license identifier 'LicenseRef-a_b' at byte 0"},
        {JsonValue("LicenseRef-"), "invalid SPDX license identifier 'LicenseRef-' at byte 0"},
        {JsonValue("-MIT"), "invalid SPDX license identifier '-MIT' at byte 0"},
        {JsonValue("Zlib AND MIT OR it's"), "invalid SPDX license identifier \"it's\" at byte 16"},
        {JsonValue("MIT\x01"), "invalid SPDX license identifier 'MIT\\x01' at byte 0"},
        // Leftover tokens.
        {JsonValue("MIT)"), "unexpected SPDX token ')' at byte 3"},
        {JsonValue("MIT Apache"), "unexpected SPDX token 'Apache' at byte 4"},
        {JsonValue("MIT And X"), "unexpected SPDX token 'And' at byte 4"},
        {JsonValue(" (MIT)("), "unexpected SPDX token '(' at byte 6"},
    };
    // The failure context is the JSON serialization, because some inputs are not strings and
    // cannot be streamed as text.
    for (const auto& c : cases) {
        EXPECT_EQ(verdict(c.expression), c.message) << _json_bytes(c.expression);
    }
}

// The prefix alone decides the class: once LicenseRef- or AdditionRef- matches, the rest must fit
// that form, and a near miss such as "LicenseRefx" is treated as an ordinary identifier.
TEST(SpdxExpression, IdentifierClassesDecideByPrefix) {
    EXPECT_TRUE(_spdx_license_identifier("LicenseRef-x"));
    EXPECT_FALSE(_spdx_license_identifier("LicenseRef-x:y"));  // not retried as an ordinary identifier
    EXPECT_FALSE(_spdx_license_identifier("AdditionRef-x"));
    EXPECT_TRUE(_spdx_addition_identifier("AdditionRef-x"));
    EXPECT_TRUE(_spdx_addition_identifier("Classpath-exception-2.0"));
    EXPECT_FALSE(_spdx_addition_identifier("LicenseRef-x"));
    EXPECT_TRUE(_spdx_addition_identifier("LicenseRefx"));  // only the full prefix is special
    // A DocumentRef-qualified AdditionRef is an addition, while the refusal table shows the same
    // form rejected in licence position.
    EXPECT_TRUE(_spdx_addition_identifier("DocumentRef-d:AdditionRef-e"));
    // WITH is made of valid identifier characters, but as an operator word it is never an
    // addition.
    EXPECT_FALSE(_spdx_addition_identifier("WITH"));
}

}  // namespace
}  // namespace orvo::probe
