// The trust-boundary check of the commands, on records made by hand and on real runs of the shipped
// validator build.
#include "manager/validation_boundary.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "foundation/json.hpp"
#include "manager/errors.hpp"
#include "support/paths.hpp"
#include "validator/support/validator_fixtures.hpp"

namespace orvo::manager {
namespace {

JsonValue record_of(std::int64_t errors, const JsonValue& messages, bool truncated) {
    JsonValue record = JsonValue::object();
    // "valid" follows the error count alone, so a truncated report with no counted error is still
    // marked valid; refusal must catch that case itself.
    record.set("valid", errors == 0);
    record.set("report", test::contract_report(errors, messages, truncated));
    return record;
}

JsonValue errors_and_warnings(int errors, int warnings) {
    JsonValue messages = JsonValue::array();
    // Warnings (severity 1) are placed before errors (severity 0), so the detail has to pick
    // errors by severity rather than by position.
    for (int i = 0; i < warnings; ++i) messages.push_back(test::report_message("W" + std::to_string(i), 1));
    for (int i = 0; i < errors; ++i) messages.push_back(test::report_message("E" + std::to_string(i), 0));
    return messages;
}

TEST(ValidationRefusalDetail, QuotesUpToEightErrorsThenSummarises) {
    // No error and no truncation gives nullopt, meaning nothing to refuse; the three warnings are
    // never quoted.
    EXPECT_EQ(_validation_refusal_detail(record_of(0, errors_and_warnings(0, 3), false)), std::nullopt);
    EXPECT_EQ(_validation_refusal_detail(record_of(2, errors_and_warnings(2, 3), false)), "E0: E0 found; E1: E1 found");
    EXPECT_EQ(_validation_refusal_detail(record_of(8, errors_and_warnings(8, 0), false)),
              "E0: E0 found; E1: E1 found; E2: E2 found; E3: E3 found; E4: E4 found; E5: E5 found; E6: E6 found; "
              "E7: E7 found");
    // Nine errors quote the first eight, then the omission phrase, and the warning is left out.
    EXPECT_EQ(_validation_refusal_detail(record_of(9, errors_and_warnings(9, 1), false)),
              "E0: E0 found; E1: E1 found; E2: E2 found; E3: E3 found; E4: E4 found; E5: E5 found; E6: E6 found; "
              "E7: E7 found; additional diagnostics omitted");
    // numErrors says 3 but no message has error severity, so the count itself is reported.
    EXPECT_EQ(_validation_refusal_detail(record_of(3, errors_and_warnings(0, 2), false)),
              "validator reported 3 error(s)");
    // Truncated with nothing to quote leaves only the omission phrase.
    EXPECT_EQ(_validation_refusal_detail(record_of(3, errors_and_warnings(0, 2), true)),
              "additional diagnostics omitted");
    EXPECT_EQ(_validation_refusal_detail(record_of(1, errors_and_warnings(1, 0), true)),
              "E0: E0 found; additional diagnostics omitted");
    // A report cut short at the issue limit is no complete pass, even without a counted error.
    EXPECT_EQ(_validation_refusal_detail(record_of(0, errors_and_warnings(0, 256), true)),
              "additional diagnostics omitted");
}

// A model with `warnings` unexpected node properties, then two unresolved references (errors).
std::string model_with_warnings_before_errors(int warnings) {
    // For 2 warnings, the nodes are {"unexpected":0},{"unexpected":1}, and the scene lists 0,1,2.
    // Node 2 refers to mesh 5, where only one mesh exists, and its POSITION refers to accessor 99,
    // where there are no accessors: these are the two unresolved references.
    std::string nodes, scene_nodes;
    for (int i = 0; i < warnings; ++i) {
        nodes += R"({"unexpected":)" + std::to_string(i) + "},";
        scene_nodes += std::to_string(i) + ",";
    }
    return test::glb_with_json(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[)" + scene_nodes +
                               std::to_string(warnings) + R"(]}],"nodes":[)" + nodes +
                               R"({"mesh":5}],"meshes":[{"primitives":[{"attributes":{"POSITION":99}}]}]})");
}

class ValidateCharacterGlb : public ::testing::Test {
   protected:
    // Each test in this fixture runs the real shipped validator build, named through
    // ORVO_GLTF_VALIDATOR.
    test::ScopedEnvironment env{"ORVO_GLTF_VALIDATOR", test::shipped_validator().string()};
};

TEST_F(ValidateCharacterGlb, AcceptsAValidModelAndReturnsItsRecord) {
    const std::string fox = test::read_file(test::corpus_dir() / "glb" / "khronos" / "Fox.glb");
    // The label is only used in messages; a valid model is returned as its record without
    // throwing.
    JsonValue record = _validate_character_glb(fox, "raw character model");
    EXPECT_TRUE(record.find("valid")->as_bool());
}

TEST_F(ValidateCharacterGlb, AModelWithErrorsCarriesItsCompleteRecord) {
    try {
        // The label given here becomes the prefix of the error message.
        _validate_character_glb(model_with_warnings_before_errors(3), "character package 'kart.fox' model");
        ADD_FAILURE();
    } catch (const ImportValidationError& error) {
        EXPECT_THAT(error.what(), ::testing::StartsWith("character package 'kart.fox' model is not valid glTF 2.0: "
                                                        "UNRESOLVED_REFERENCE: "));
        ASSERT_TRUE(error.validation.has_value());
        EXPECT_FALSE(error.validation->find("valid")->as_bool());
        const JsonValue& issues = *error.validation->find("report")->find("issues");
        // The four counts summed must equal the list length, so the record keeps every message,
        // not only the quoted errors.
        std::int64_t counted = 0;
        for (const char* key : {"numErrors", "numWarnings", "numInfos", "numHints"}) {
            counted += *issues.find(key)->as_int64();
        }
        EXPECT_EQ(issues.find("messages")->as_array().size(), static_cast<std::size_t>(counted));
        EXPECT_EQ(*issues.find("numErrors"), JsonValue(2));
    }
}

TEST_F(ValidateCharacterGlb, AReportTruncatedBeforeItsErrorsIsRefused) {
    // The validator stops at its 256th issue: the errors after 300 warnings are never counted.
    try {
        // 300 warnings pass the validator's 256-issue limit, so the two errors behind them are
        // never reached.
        _validate_character_glb(model_with_warnings_before_errors(300), "raw character model");
        ADD_FAILURE();
    } catch (const ImportValidationError& error) {
        EXPECT_STREQ(error.what(), "raw character model is not valid glTF 2.0: additional diagnostics omitted");
        ASSERT_TRUE(error.validation.has_value());
        // The record itself is exactly what the validator said.
        EXPECT_TRUE(error.validation->find("valid")->as_bool());
        const JsonValue& issues = *error.validation->find("report")->find("issues");
        EXPECT_EQ(*issues.find("numErrors"), JsonValue(0));
        EXPECT_EQ(*issues.find("truncated"), JsonValue(true));
    }
}

TEST_F(ValidateCharacterGlb, AValidatorFailureBecomesAnImportValidationErrorWithoutRecord) {
    // Overrides the fixture's value; a relative path is refused before anything runs.
    env.set("ORVO_GLTF_VALIDATOR", "relative/gltf_validator");
    try {
        // The payload never reaches a validator, so the failure carries no record.
        _validate_character_glb("glTF", "converted model 'a.dae'");
        ADD_FAILURE();
    } catch (const ImportValidationError& error) {
        EXPECT_STREQ(error.what(),
                     "converted model 'a.dae' could not be checked by the pinned Khronos glTF Validator: "
                     "ORVO_GLTF_VALIDATOR must be an absolute path");
        EXPECT_FALSE(error.validation.has_value());
    }
    // ImportValidationError is a ManagerError.
    EXPECT_THROW(_validate_character_glb("", "raw character model"), ManagerError);
}

}  // namespace
}  // namespace orvo::manager
