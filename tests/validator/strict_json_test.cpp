/*
 * Tests for `_json_loads_strict(bytes, label)`. Encoding, syntax and limit failures carry the
 * caller's label; duplicate keys and non-finite numbers carry messages of their own without it; a
 * root that is not an object is refused with the label. Integers and reals are kept as distinct
 * kinds, and integers are kept at full precision.
 */
#include "validator/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "validator/errors.hpp"

namespace orvo::validator {
namespace {

TEST(ValidatorStrictJson, WordsEveryRefusalInItsOwnMessages) {
    struct Case {
        std::string bytes;
        const char* message;
    };
    const std::string label = "glTF Validator manifest";
    // The cases refused under the label are: empty input, a trailing comma, a byte-order mark, an
    // invalid UTF-8 byte, a lone surrogate escape, a 129-digit number and nesting 600 levels deep.
    const Case cases[] = {
        {"", "glTF Validator manifest is not strict UTF-8 JSON"},
        {"{\"a\": 1,}", "glTF Validator manifest is not strict UTF-8 JSON"},
        {"\xEF\xBB\xBF{}", "glTF Validator manifest is not strict UTF-8 JSON"},  // byte-order mark
        {"{\"a\": \"\xFF\"}", "glTF Validator manifest is not strict UTF-8 JSON"},
        {"{\"a\": \"\\ud800\"}", "glTF Validator manifest is not strict UTF-8 JSON"},
        {"{\"a\": " + std::string(129, '9') + "}", "glTF Validator manifest is not strict UTF-8 JSON"},
        {std::string(600, '[') + std::string(600, ']'), "glTF Validator manifest is not strict UTF-8 JSON"},
        {"{\"a\": 1, \"b\": {\"k\\n\": 1, \"k\\n\": 2}, \"a\": 3}", "duplicate JSON key: k\\n"},
        {"{\"a\": NaN}", "non-finite JSON number: NaN"},
        {"{\"a\": [Infinity]}", "non-finite JSON number: Infinity"},
        {"{\"a\": -Infinity}", "non-finite JSON number: -Infinity"},
        {"{\"a\": 1e999}", "non-finite JSON number: 1e999"},
        {"[]", "glTF Validator manifest root must be an object"},
        {"\"text\"", "glTF Validator manifest root must be an object"},
    };
    for (const Case& c : cases) {
        try {
            _json_loads_strict(c.bytes, label);
            // Reached only when nothing was thrown, which fails the case.
            ADD_FAILURE() << c.bytes;
        } catch (const ValidatorError& error) {
            EXPECT_EQ(error.what(), std::string(c.message)) << c.bytes;
        }
    }
}

TEST(ValidatorStrictJson, KeepsIntegersAndRealsApart) {
    // `5e0` is a whole number but parses as real, and an integer too large for 64 bits keeps its
    // exact decimal digits.
    auto value = _json_loads_strict("{\"i\": 5, \"r\": 5.0, \"e\": 5e0, \"big\": 123456789012345678901234567890}", "x");
    EXPECT_TRUE(value.find("i")->is_integer());
    EXPECT_TRUE(value.find("r")->is_real());
    EXPECT_TRUE(value.find("e")->is_real());
    EXPECT_EQ(value.find("big")->integer_decimal(), "123456789012345678901234567890");
}

}  // namespace
}  // namespace orvo::validator
