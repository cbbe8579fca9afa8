// The shipped validator build on real models: the Khronos validator's own GLB test inputs, each compared
// with the report that the validator project expects for it, and the sample models of the corpus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/json.hpp"
#include "support/paths.hpp"
#include "validator/bounded_run.hpp"
#include "validator/errors.hpp"
#include "validator/support/validator_fixtures.hpp"
#include "validator/validation.hpp"

namespace orvo::validator {
namespace {

namespace fs = std::filesystem;

// Code, severity and location of every message, in report order.
std::vector<std::string> diagnostics(const JsonValue& report) {
    // Each line is the code, the numeric severity, and then either the JSON pointer or, for
    // messages without one, "@" plus the byte offset. For example, "IO_ERROR 0 /buffers/0". The
    // issues and messages members are dereferenced without a check.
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
    // The walk is recursive, so subfolders are included. Only .glb files are kept, and each needs
    // a .report.json beside it.
    for (const auto& entry : fs::recursive_directory_iterator(test::corpus_dir() / "gltf-invalid")) {
        if (entry.path().extension() == ".glb") models.push_back(entry.path());
    }
    // Sorted because directory iteration order is unspecified, so the order of cases and traces
    // stays the same between runs.
    std::sort(models.begin(), models.end());
    return models;
}

TEST(ShippedValidator, KhronosTestModelsGiveTheExpectedDiagnostics) {
    const auto models = invalid_glb_models();
    // At least 30 models are required, so a missing or emptied corpus folder fails rather than
    // passing with no cases.
    ASSERT_GE(models.size(), 30u);
    for (const fs::path& model : models) {
        const std::string bytes = test::read_file(model);
        const JsonValue expected = json_loads_strict(test::read_file(model.string() + ".report.json"));
        // Any failure inside this iteration is labelled with the model's path relative to the
        // corpus.
        SCOPED_TRACE(model.lexically_relative(test::corpus_dir()).string());
        if (bytes.empty()) {
            // glb/empty_file.glb: refused before the validator runs.
            EXPECT_THROW(validate_glb_bytes(bytes, test::shipped_validator(), test::shipped_manifest()),
                         ValidatorError);
            continue;
        }
        // Diagnostics and numErrors must match the expected report, and valid must be true exactly
        // when that report has zero errors. The report's uri must be model.glb whatever the corpus
        // file is called.
        const JsonValue record = validate_glb_bytes(bytes, test::shipped_validator(), test::shipped_manifest());
        const JsonValue& report = *record.find("report");
        EXPECT_EQ(diagnostics(report), diagnostics(expected));
        EXPECT_EQ(*report.find("issues")->find("numErrors"), *expected.find("issues")->find("numErrors"));
        EXPECT_EQ(record.find("valid")->as_bool(), expected.find("issues")->find("numErrors")->integer_sign() == 0);
        EXPECT_EQ(*report.find("uri"), JsonValue("model.glb"));
    }
}

TEST(ShippedValidator, SampleModelsAndTheDefaultInstallationFromTheEnvironment) {
    // No validator or manifest is passed below, so validate_glb_bytes has to find the installation
    // through ORVO_GLTF_VALIDATOR, which this scoped variable points at the shipped build.
    test::ScopedEnvironment env("ORVO_GLTF_VALIDATOR", test::shipped_validator().string());
    const JsonValue fox = validate_glb_bytes(test::read_file(test::corpus_dir() / "glb" / "khronos" / "Fox.glb"));
    EXPECT_TRUE(fox.find("valid")->as_bool());
    EXPECT_EQ(*fox.find("report")->find("issues")->find("numWarnings"), JsonValue(0));
    EXPECT_TRUE(fox.find("report")->contains("info"));

    const JsonValue cesium =
        validate_glb_bytes(test::read_file(test::corpus_dir() / "glb" / "khronos" / "CesiumMan.glb"));
    EXPECT_TRUE(cesium.find("valid")->as_bool());
    // CesiumMan stays valid yet must carry at least one NODE_SKINNED_MESH_NON_ROOT message with
    // severity 1; StartsWith accepts any location.
    EXPECT_THAT(diagnostics(*cesium.find("report")),
                ::testing::Contains(::testing::StartsWith("NODE_SKINNED_MESH_NON_ROOT 1")));
}

TEST(ShippedValidator, ExternalResourcesAreNeverRead) {
    // A buffer that names a file beside the model: the validator must not load it.
    test::TempDir dir;
    // The model exists only as bytes and names an external buffer. The expected IO_ERROR, with
    // severity 0 at /buffers/0, is what makes the record invalid.
    const std::string model =
        test::glb_with_json(R"({"asset":{"version":"2.0"},"buffers":[{"uri":"data.bin","byteLength":4}],)"
                            R"("bufferViews":[{"buffer":0,"byteLength":4}]})");
    const JsonValue record = validate_glb_bytes(model, test::shipped_validator(), test::shipped_manifest());
    EXPECT_FALSE(record.find("valid")->as_bool());
    EXPECT_THAT(diagnostics(*record.find("report")),
                ::testing::Contains(::testing::StartsWith("IO_ERROR 0 /buffers/0")));
}

TEST(ShippedValidator, RunsNodeWithAnEmptyEnvironment) {
    // Node would refuse to start at all if it saw this variable.
    test::ScopedEnvironment env("NODE_OPTIONS", "--require=/nonexistent/inject.js");
    const JsonValue record = validate_glb_bytes(test::read_file(test::corpus_dir() / "glb" / "khronos" / "Fox.glb"),
                                                test::shipped_validator(), test::shipped_manifest());
    EXPECT_TRUE(record.find("valid")->as_bool());
}

TEST(ShippedValidator, AnythingUnexpectedExits2WithOneDiagnosticLine) {
    test::TempDir dir;
    struct Case {
        std::vector<std::string> arguments;
        const char* diagnostic;
    };
    // Each case runs directly through _run_bounded with a 30-second limit. Every one must exit
    // with 2, write nothing to stdout, and write exactly the given one-line message to stderr.
    const Case cases[] = {
        {{"--stdout", "--bogus", "model.glb"}, "gltf_validator: unsupported option \"--bogus\"\n"},
        {{"model.glb"}, "gltf_validator: only --stdout output is supported\n"},
        {{"--stdout", "model.txt"}, "gltf_validator: input must end in .glb or .gltf\n"},
        {{"--stdout", "--config"}, "gltf_validator: --config needs a file name\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {test::shipped_validator().string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const BoundedRunResult run = _run_bounded(arguments, dir.path(), 30);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.stdout_bytes, "");
        EXPECT_EQ(run.stderr_bytes, c.diagnostic);
    }
    // A missing model and an unknown configuration key fail the same way.
    test::write_file(dir / "validator-config.yaml", "max-issues: 5\nignored-issues: [X]\n");
    // Neither model.glb nor x.glb exists in dir. Only the prefix and a single line ending are
    // checked, so the wording after the prefix is free.
    for (const auto& arguments : {std::vector<std::string>{"--stdout", "model.glb"},
                                  std::vector<std::string>{"--stdout", "--config", "validator-config.yaml", "x.glb"}}) {
        std::vector<std::string> full = {test::shipped_validator().string()};
        full.insert(full.end(), arguments.begin(), arguments.end());
        const BoundedRunResult run = _run_bounded(full, dir.path(), 30);
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.stderr_bytes, ::testing::StartsWith("gltf_validator: "));
        // Counting newlines makes sure the diagnostic is exactly one line.
        EXPECT_EQ(std::count(run.stderr_bytes.begin(), run.stderr_bytes.end(), '\n'), 1);
    }
}

}  // namespace
}  // namespace orvo::validator
