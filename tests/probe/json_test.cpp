/*
 * Tests the strict JSON reader and the three writers over JsonValue. json_loads_strict either
 * returns a value or throws. A ProbeError carries a message prefixed with the caller's label, and
 * a JsonSyntaxError also exposes line, column and character offset. Integers keep their exact
 * decimal text and stay distinct from reals, which must match correctly rounded doubles bit for
 * bit. Every writer sorts object keys: _json_bytes gives escaped canonical bytes ending in a
 * newline, report_json_text gives an indented form, and compact_utf8_json gives raw UTF-8. The
 * last test reads their output back.
 */
#include "foundation/json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text.hpp"

namespace orvo::probe {
namespace {

// Returns the refusal text, or "accepted" when parsing succeeds, so the cases compare plain
// strings instead of exception types.
std::string probe_message(std::string_view text, std::string_view label = "JSON") {
    try {
        json_loads_strict(text, label);
    } catch (const ProbeError& error) {
        return error.what();
    }
    return "accepted";
}

// Each message starts with the label passed in. A duplicate inside a nested object is found before
// the outer duplicate, so 'b' is named, not 'a'. 1e400 overflows and is refused with its own text,
// and 129 digits is an oversized integer. UTF-8 errors name a byte and its byte offset, here 1
// after the opening quote; an encoded surrogate is reported as an invalid continuation naming its
// lead byte 0xed. A low surrogate escape before a high one counts as unpaired. A key holding an
// apostrophe is quoted with double quotes instead.
TEST(StrictJson, RefusalsCarryTheirMessages) {
    struct Case {
        std::string text;
        std::string label;
        std::string message;
    };
    const Case cases[] = {
        {R"({"a":1,"a":2})", "manifest", "manifest contains duplicate key 'a'"},
        {R"({"a":{"b":1,"b":2},"a":3})", "manifest", "manifest contains duplicate key 'b'"},
        {"[NaN]", "JSON", "JSON contains non-finite number NaN"},
        {"[Infinity]", "JSON", "JSON contains non-finite number Infinity"},
        {"[-Infinity]", "JSON", "JSON contains non-finite number -Infinity"},
        {"[1e400]", "JSON", "JSON contains non-finite number 1e400"},
        {"[-1.5E+999]", "GLB JSON", "GLB JSON contains non-finite number -1.5E+999"},
        {"[" + std::string(129, '7') + "]", "JSON", "JSON contains an oversized integer"},
        {"\xff", "manifest", "manifest is not valid UTF-8: invalid start byte 0xff at offset 0"},
        {"\"\xc0\xaf\"", "JSON", "JSON is not valid UTF-8: invalid start byte 0xc0 at offset 1"},
        {"\"\xed\xa0\x80\"", "JSON", "JSON is not valid UTF-8: invalid continuation byte 0xed at offset 1"},
        {"\"\xe2\x82", "JSON", "JSON is not valid UTF-8: unexpected end of data 0xe2 at offset 1"},
        {R"(["\ud800"])", "JSON", "JSON contains an unpaired surrogate escape"},
        {R"(["\udc00\ud800"])", "JSON", "JSON contains an unpaired surrogate escape"},
        {R"({"it's":1,"it's":2})", "JSON", "JSON contains duplicate key \"it's\""},
    };
    for (const auto& c : cases) EXPECT_EQ(probe_message(c.text, c.label), c.message) << c.text;
}

TEST(StrictJson, SyntaxErrorsNameLineColumnAndCharacterOffset) {
    struct Case {
        std::string text;
        std::size_t line, column, offset;
    };
    const Case cases[] = {
        {"", 1, 1, 0},
        {"\xef\xbb\xbf{}", 1, 1, 0},  // a byte-order mark is a syntax error, not a UTF-8 error
        {"{\n  \"a\": 1,\n}", 3, 1, 12},
        {"[1,]", 1, 4, 3},
        {"[\"\xc3\xa9\xc3\xa9\" x]", 1, 7, 6},  // columns count characters, not bytes
        {"{'a': 1}", 1, 2, 1},
        {"[1] 2", 1, 5, 4},
        {"\"a\tb\"", 1, 3, 2},
        {"[01]", 1, 3, 2},
        {"// comment\n{}", 1, 1, 0},
    };
    for (const auto& c : cases) {
        try {
            json_loads_strict(c.text);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const JsonSyntaxError& error) {
            EXPECT_EQ(error.line(), c.line) << c.text;
            EXPECT_EQ(error.column(), c.column) << c.text;
            EXPECT_EQ(error.offset(), c.offset) << c.text;
            // The message text must also carry the position in exactly this wording.
            std::string where = "line " + std::to_string(c.line) + " column " + std::to_string(c.column) + " (char " +
                                std::to_string(c.offset) + ")";
            EXPECT_NE(std::string(error.what()).find(where), std::string::npos) << error.what();
        }
    }
}

// 128-digit integers of either sign keep their text but have no int64 form, and compare_integer
// still orders them against the int64 limits. 2.0 and 1e2 are reals, written back as 2.0 and
// 100.0, while -0 is an integer and writes as 0. 9223372036854775808 is one past INT64_MAX, so
// as_int64 fails and integer_in_range refuses it.
TEST(StrictJson, IntegersStayExactAndApartFromReals) {
    std::string digits128(128, '9');
    auto big = json_loads_strict("[" + digits128 + ", -" + digits128 + ", 2, 2.0, 1e2, -0, 9223372036854775808]");
    const auto& items = big.as_array();
    EXPECT_TRUE(items[0].is_integer());
    EXPECT_EQ(items[0].integer_decimal(), digits128);
    EXPECT_EQ(items[1].integer_decimal(), "-" + digits128);
    EXPECT_FALSE(items[0].as_int64());
    EXPECT_TRUE(compare_integer(items[0], INT64_MAX) > 0);
    EXPECT_TRUE(compare_integer(items[1], INT64_MIN) < 0);
    EXPECT_TRUE(items[2].is_integer());
    EXPECT_TRUE(items[3].is_real());
    EXPECT_TRUE(items[4].is_real());
    EXPECT_EQ(items[5].as_int64(), 0);
    EXPECT_FALSE(items[6].as_int64());
    EXPECT_FALSE(integer_in_range(items[6], 0, INT64_MAX));
    EXPECT_EQ(_json_bytes(big), "[" + digits128 + ",-" + digits128 + ",2,2.0,100.0,0,9223372036854775808]\n");

    // Underflowing reals become zeros that keep their sign.
    auto tiny = json_loads_strict("[1e-400, -1e-400]");
    EXPECT_EQ(_json_bytes(tiny), "[0.0,-0.0]\n");
    EXPECT_FALSE(JsonValue(true).is_number());
}

// Every real is the correctly rounded double of its text, whichever way the reader computes it.
TEST(StrictJson, RealsAreCorrectlyRounded) {
    // The fixed texts sit near double limits, powers of ten and rounding boundaries; 20000
    // generated texts follow.
    std::vector<std::string> texts = {"0.1",
                                      "1e22",
                                      "1e23",
                                      "-1e-22",
                                      "9007199254740992.0",
                                      "9007199254740993.0",
                                      "0.30000000000000004",
                                      "1.7976931348623157e308",
                                      "4.9e-324",
                                      "2.2250738585072014e-308",
                                      "-0.0",
                                      "0e0",
                                      "1.5e-07",
                                      "12345678901234567890e-5",
                                      "0.7071067811865476",
                                      "123456789012345678901234567890.5",
                                      "1E+22",
                                      "5e-1"};
    // A fixed-seed linear congruential generator makes the generated texts identical on every run.
    std::uint64_t seed = 7;
    auto next = [&] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    for (int i = 0; i < 20000; ++i) {
        // Each text gets 1 to 20 digits, a random sign, a decimal point after a random digit when
        // any digits remain, and, half the time, an exponent from -30 to 30.
        std::string digits = std::to_string(next());
        while (digits.size() < 20) digits += std::to_string(next());
        digits.resize(1 + next() % 20);
        const auto point = next() % digits.size();
        std::string text = (next() % 2 != 0 ? "-" : "") + digits.substr(0, point + 1);
        if (point + 1 < digits.size()) text += "." + digits.substr(point + 1);
        if (next() % 2 != 0) text += "e" + std::to_string(static_cast<int>(next() % 61) - 30);
        texts.push_back(text);
    }
    for (const auto& text : texts) {
        auto value = json_loads_strict("[" + text + "]").as_array().at(0);
        if (!value.is_real()) continue;  // integer tokens are checked elsewhere
        double expected = 0;
        // std::from_chars gives the correctly rounded double. Comparing bit patterns also tells
        // -0.0 from 0.0.
        std::from_chars(text.data(), text.data() + text.size(), expected);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value.real_value()), std::bit_cast<std::uint64_t>(expected)) << text;
    }
}

TEST(StrictJson, IntegersOfEveryLengthReadExactly) {
    // Lengths 1 to 21 run past the 19 and 20 digits where 64-bit integers end, so integers both
    // inside and beyond that range must keep their exact text.
    for (std::size_t length = 1; length <= 21; ++length) {
        for (const char* digit : {"1", "9"}) {
            std::string digits(length, digit[0]);
            for (const std::string sign : {"", "-"}) {
                auto value = json_loads_strict(sign + digits);
                EXPECT_EQ(value.integer_decimal(), sign + digits);
            }
        }
    }
    // INT64_MIN converts exactly; one below it does not.
    EXPECT_EQ(json_loads_strict("-9223372036854775808").as_int64(), INT64_MIN);
    EXPECT_FALSE(json_loads_strict("-9223372036854775809").as_int64());
}

// Strings and whitespace are scanned a word at a time: a stop at any position of a word is found.
TEST(StrictJson, StopsAreFoundAtEveryPositionOfALongString) {
    // For each prefix length, an escaped quote, an escaped newline and a two-byte letter must
    // survive. A raw control character must fail at its own offset, at + 1, just after the opening
    // quote. A stray x after a tab must fail at 1 + at + 1 + at = 2 * at + 2.
    for (std::size_t at = 0; at < 20; ++at) {
        const std::string before(at, 'a'), after(12, 'b');
        EXPECT_EQ(json_loads_strict("\"" + before + "\\\"" + after + "\"").as_string(), before + "\"" + after);
        EXPECT_EQ(json_loads_strict("\"" + before + "\\n" + after + "\"").as_string(), before + "\n" + after);
        EXPECT_EQ(json_loads_strict("\"" + before + "\xc3\xa9" + after + "\"").as_string(),
                  before + "\xc3\xa9" + after);
        EXPECT_EQ(json_loads_strict("\"" + before + "\"").as_string(), before);
        for (char control : {'\0', '\t', '\x1f'}) {
            try {
                json_loads_strict("\"" + before + control + after + "\"");
                ADD_FAILURE() << "accepted a control character at " << at;
            } catch (const JsonSyntaxError& error) {
                EXPECT_EQ(error.offset(), at + 1);
            }
        }
        try {
            json_loads_strict("[" + std::string(at, ' ') + "\t" + std::string(at, ' ') + "x]");
            ADD_FAILURE() << "accepted x";
        } catch (const JsonSyntaxError& error) {
            EXPECT_EQ(error.offset(), 2 * at + 2);
        }
        // Whitespace of each width before, inside and after the array must be skipped.
        EXPECT_EQ(
            json_loads_strict(std::string(at, ' ') + "[" + std::string(at, ' ') + "1" + std::string(at, ' ') + "]")
                .as_array()
                .size(),
            1U);
    }
}

// A surrogate pair escape decodes to one four-byte UTF-8 character, and each short escape,
// including \/, decodes to its single character.
TEST(StrictJson, SurrogatePairsAndEscapesDecode) {
    auto value = json_loads_strict(R"(["\ud83d\ude00", "\u00e9\/\b\f\n\r\t\"\\"])");
    EXPECT_EQ(value.as_array()[0].as_string(), "\xf0\x9f\x98\x80");
    EXPECT_EQ(value.as_array()[1].as_string(), "\xc3\xa9/\b\f\n\r\t\"\\");
}

// Exactly MAX_JSON_DEPTH nested arrays still parse, while 100000 unclosed brackets must end in a
// ProbeError.
TEST(StrictJson, DeepNestingIsRefusedInOrder) {
    std::string deep = std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']');
    EXPECT_NO_THROW(json_loads_strict(deep));
    std::string deeper = std::string(100000, '[');
    EXPECT_THROW(json_loads_strict(deeper), ProbeError);
}

TEST(CanonicalBytes, TrickyValuesAreByteExact) {
    auto value = JsonValue::object({
        {"b", JsonValue::array({1.0, 1e16, 0.0001, 0.00001})},
        {"a", "\xc3\xa9"},
    });
    EXPECT_EQ(_json_bytes(value), "{\"a\":\"\\u00e9\",\"b\":[1.0,1e+16,0.0001,1e-05]}\n");

    const std::pair<double, const char*> reals[] = {
        {1e16, "1e+16"},
        {1e-05, "1e-05"},
        {-0.0, "-0.0"},
        {1.5e-07, "1.5e-07"},
        {1e15, "1000000000000000.0"},
        {0.1, "0.1"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {1.5, "1.5"},
        {-2.5e300, "-2.5e+300"},
        {5e-324, "5e-324"},
    };
    for (auto [real, text] : reals) EXPECT_EQ(shortest_real(real), text);

    // U+007F, a control character, a key above the BMP sorting after U+FFFF.
    auto keys = JsonValue::object({
        {"\xf0\x9f\x98\x80", 1},
        {"\xef\xbf\xbf", 2},
        {"z", "\x7f\x01/\"\\"},
    });
    EXPECT_EQ(_json_bytes(keys), "{\"z\":\"\\u007f\\u0001/\\\"\\\\\",\"\\uffff\":2,\"\\ud83d\\ude00\":1}\n");
}

// Expected form: two-space indents, sorted keys, empty containers kept on one line, -0.0 kept with
// its sign, and a trailing newline.
TEST(ReportText, IndentsSortsAndEscapes) {
    auto value = JsonValue::object({
        {"ok", true},
        {"empty_object", JsonValue::object()},
        {"empty_array", JsonValue::array()},
        {"list", JsonValue::array({1, 2.0, nullptr, "\xf0\x9f\x98\x80"})},
        {"nested", JsonValue::object({{"b", false}, {"a", -0.0}})},
    });
    EXPECT_EQ(report_json_text(value),
              "{\n"
              "  \"empty_array\": [],\n"
              "  \"empty_object\": {},\n"
              "  \"list\": [\n"
              "    1,\n"
              "    2.0,\n"
              "    null,\n"
              "    \"\\ud83d\\ude00\"\n"
              "  ],\n"
              "  \"nested\": {\n"
              "    \"a\": -0.0,\n"
              "    \"b\": false\n"
              "  },\n"
              "  \"ok\": true\n"
              "}\n");
}

TEST(CompactUtf8, KeepsNonAsciiAsUtf8) {
    auto value = JsonValue::object({{"name", "\xc3\xa9\x7f\x01"}, {"n", 0.125}});
    // Unlike _json_bytes, the compact form leaves non-ASCII and DEL as raw bytes, still escapes
    // control characters, and ends without a newline.
    EXPECT_EQ(compact_utf8_json(value), "{\"n\":0.125,\"name\":\"\xc3\xa9\x7f\\u0001\"}");
}

TEST(StrictJson, ReadsBackWhatTheWritersWrite) {
    auto original = json_loads_strict(R"({"x":[1,2.5,-0.0,1e-07,"\u0000\u2028",{"k":null}],"t":true})");
    EXPECT_EQ(_json_bytes(json_loads_strict(_json_bytes(original))), _json_bytes(original));
    EXPECT_EQ(_json_bytes(json_loads_strict(report_json_text(original))), _json_bytes(original));
    EXPECT_EQ(json_loads_strict(_json_bytes(original)).as_object().front().key, "t");
}

}  // namespace
}  // namespace orvo::probe
