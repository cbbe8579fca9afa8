// The shipped validator build on real models: the Khronos validator's own GLB test inputs, each compared
// with the report that the validator project expects for it, and the sample models of the corpus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "probe/json.hpp"
#include "support/paths.hpp"
#include "validator/errors.hpp"
#include "validator/support/validator_fixtures.hpp"
#include "validator/validation.hpp"

namespace orvo::validator {
namespace {

namespace fs = std::filesystem;
using probe::JsonValue;

// Code, severity and location of every message, in report order.
std::vector<std::string> diagnostics(const JsonValue& report) {
    std::vector<std::string> lines;
    for (const JsonValue& message : report.find("issues")->find("messages")->as_array()) {
        const JsonValue* pointer = message.find("pointer");
        lines.push_back(message.find("code")->as_string() + " " + message.find("severity")->integer_decimal() + " " +
                        (pointer ? pointer->as_string() : "@" + message.find("offset")->integer_decimal()));
    }
    return lines;
}

std::vector<fs::path> invalid_glb_models() {
    std::vector<fs::path> models;
    for (const auto& entry : fs::recursive_directory_iterator(test::corpus_dir() / "gltf-invalid")) {
        if (entry.path().extension() == ".glb") models.push_back(entry.path());
    }
    std::sort(models.begin(), models.end());
    return models;
}

TEST(ShippedValidator, KhronosTestModelsGiveTheExpectedDiagnostics) {
    const auto models = invalid_glb_models();
    ASSERT_GE(models.size(), 30u);
    for (const fs::path& model : models) {
        const std::string bytes = test::read_file(model);
        const JsonValue expected = probe::json_loads_strict(test::read_file(model.string() + ".report.json"));
        SCOPED_TRACE(model.lexically_relative(test::corpus_dir()).string());
        if (bytes.empty()) {
            // glb/empty_file.glb: refused before the validator runs.
            EXPECT_THROW(validate_glb_bytes(bytes, test::shipped_validator(), test::shipped_manifest()),
                         ValidatorError);
            continue;
        }
        const JsonValue record = validate_glb_bytes(bytes, test::shipped_validator(), test::shipped_manifest());
        const JsonValue& report = *record.find("report");
        EXPECT_EQ(diagnostics(report), diagnostics(expected));
        EXPECT_EQ(*report.find("issues")->find("numErrors"), *expected.find("issues")->find("numErrors"));
        EXPECT_EQ(record.find("valid")->as_bool(), expected.find("issues")->find("numErrors")->integer_sign() == 0);
        EXPECT_EQ(*report.find("uri"), JsonValue("model.glb"));
    }
}

TEST(ShippedValidator, SampleModelsAndTheDefaultInstallationFromTheEnvironment) {
    test::ScopedEnvironment env("ORVO_GLTF_VALIDATOR", test::shipped_validator().string());
    const JsonValue fox = validate_glb_bytes(test::read_file(test::corpus_dir() / "glb" / "khronos" / "Fox.glb"));
    EXPECT_TRUE(fox.find("valid")->as_bool());
    EXPECT_EQ(*fox.find("report")->find("issues")->find("numWarnings"), JsonValue(0));
    EXPECT_TRUE(fox.find("report")->contains("info"));

    const JsonValue cesium =
        validate_glb_bytes(test::read_file(test::corpus_dir() / "glb" / "khronos" / "CesiumMan.glb"));
    EXPECT_TRUE(cesium.find("valid")->as_bool());
    EXPECT_THAT(diagnostics(*cesium.find("report")),
                ::testing::Contains(::testing::StartsWith("NODE_SKINNED_MESH_NON_ROOT 1")));
}

TEST(ShippedValidator, ExternalResourcesAreNeverRead) {
    // A buffer that names a file beside the model: the validator must not load it.
    test::TempDir dir;
    const std::string model =
        test::glb_with_json(R"({"asset":{"version":"2.0"},"buffers":[{"uri":"data.bin","byteLength":4}],)"
                            R"("bufferViews":[{"buffer":0,"byteLength":4}]})");
    const JsonValue record = validate_glb_bytes(model, test::shipped_validator(), test::shipped_manifest());
    EXPECT_FALSE(record.find("valid")->as_bool());
    EXPECT_THAT(diagnostics(*record.find("report")),
                ::testing::Contains(::testing::StartsWith("IO_ERROR 0 /buffers/0")));
}

}  // namespace
}  // namespace orvo::validator
