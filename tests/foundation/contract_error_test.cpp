#include <gtest/gtest.h>

#include <string>

#include "foundation/errors.hpp"

namespace orvo {
namespace {

// Whatever outside text a message quotes, a failure is one printable line; printable text, already escaped
// or not, is left as it is.
TEST(ContractError, MessageIsOnePrintableLine) {
    struct Case {
        std::string message;
        std::string shown;
    };
    const Case cases[] = {
        {"archive member is unsupported: a.glb", "archive member is unsupported: a.glb"},
        {"member: sources/a\nb.dae", "member: sources/a\\nb.dae"},
        {"member: sources/a\\nb.dae", "member: sources/a\\nb.dae"},  // escaped by its site: unchanged
        {"tab\there, return\r", "tab\\there, return\\r"},
        {"bell \x07 and delete \x7f", "bell \\x07 and delete \\x7f"},
        {"next line \xc2\x85 and line separator \xe2\x80\xa8", "next line \\x85 and line separator \\u2028"},
        {"Walk\xc3\xa9r \xe2\x80\x94 \xe6\x97\xa5", "Walk\xc3\xa9r \xe2\x80\x94 \xe6\x97\xa5"},
        {"bad byte \xff", "bad byte \xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContractError(c.message).what(), c.shown);
        // Every subsystem's failure derives from the base and gets the same line.
        EXPECT_EQ(probe::ProbeError(c.message).what(), c.shown);
    }
    EXPECT_STREQ(JsonSyntaxError("unexpected\nend", 1, 2, 3).what(), "unexpected\\nend");
}

}  // namespace
}  // namespace orvo
