// The shipped validator build on the sample character of examples/sample-walker: the model crosses the
// same trust boundary on every install, so it must stay free of errors and warnings there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json_value.hpp"
#include "support/paths.hpp"
#include "validator/support/validator_fixtures.hpp"
#include "validator/validation.hpp"

namespace orvo::validator {
namespace {

TEST(ShippedValidator, SampleCharacterHasNoErrorsOrWarnings) {
    const std::string model = test::read_file(test::source_dir() / "examples" / "sample-walker" / "model.glb");
    const JsonValue record = validate_glb_bytes(model, test::shipped_validator(), test::shipped_manifest());
    EXPECT_TRUE(record.find("valid")->as_bool());
    const JsonValue& issues = *record.find("report")->find("issues");
    EXPECT_EQ(*issues.find("numErrors"), JsonValue(0));
    EXPECT_EQ(*issues.find("numWarnings"), JsonValue(0));
    // Only the two socket nodes draw a note: they are empty on purpose, attachment points and nothing else.
    std::vector<std::string> notes;
    for (const JsonValue& message : issues.find("messages")->as_array())
        notes.push_back(message.find("code")->as_string() + " " + message.find("pointer")->as_string());
    EXPECT_THAT(notes, ::testing::ElementsAre("NODE_EMPTY /nodes/22", "NODE_EMPTY /nodes/23"));
}

}  // namespace
}  // namespace orvo::validator
