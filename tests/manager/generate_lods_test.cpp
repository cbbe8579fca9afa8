/*
 * Exercises generate_lod_glb through a fixture that writes the sample model into a temporary
 * directory and records its SHA-256, which each call must pass as the inspected source's digest.
 * Successful runs are checked per profile for validation results, file permissions, the embedded
 * level record and installability as a character. Other tests check that bad arguments are refused
 * with the directory unchanged. Fake-helper runs check that a lying helper or a destination
 * appearing mid-build leaves no file, and subprocess runs cover a kill during publication and the
 * --lod-tool command-line path.
 */
#include "manager/generate_lods.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "compiler/errors.hpp"
#include "foundation/digest.hpp"
#include "lod/support/lod_fixtures.hpp"
#include "manager/candidate.hpp"
#include "manager/errors.hpp"
#include "manager/support/sample_package.hpp"
#include "probe/glb/glb_container.hpp"
#include "probe/glb/glb_report.hpp"
#include "support/environment.hpp"
#include "support/glb_builder.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnvironment;
using test::TempDir;

// The sample model beside an output folder; the shipped validator and helper.
class GenerateLods : public ::testing::Test {
   protected:
    // The digest is of the exact bytes written, so calls using it pass the
    // changed-after-inspection check.
    void SetUp() override {
        test::use_shipped_validator();
        test::write_file(dir / "model.glb", test::sample_model());
        digest = _sha256(test::sample_model());
    }

    JsonValue generate(const fs::path& output, std::string_view profile = "balanced",
                       const std::optional<fs::path>& helper = test::shipped_lod_helper()) {
        // Defaults to the balanced profile and the shipped helper; tests override either.
        return generate_lod_glb(dir / "model.glb", output, digest, profile, helper);
    }
    std::string refusal(const fs::path& input, const fs::path& output, std::string_view expected,
                        std::string_view profile, const std::optional<fs::path>& helper) {
        // Collects the refusal through test::refusal_message, with ManagerError as the expected
        // type.
        return test::refusal_message<ManagerError>([&] { generate_lod_glb(input, output, expected, profile, helper); });
    }
    std::size_t entries() const {
        // Counts the temporary directory's entries, so a test can show that a refused call created
        // nothing.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), {}));
    }

    TempDir dir;
    std::string digest;
};

TEST_F(GenerateLods, EveryProfileGivesAValidatedCharacterThatInstallsWithLevels) {
    for (std::string_view profile : {"quality", "balanced", "performance"}) {
        SCOPED_TRACE(std::string(profile));
        // The uppercase ".GLB" suffix is accepted, so the suffix check ignores case.
        const fs::path output = dir / (std::string(profile) + ".GLB");
        const JsonValue report = generate(output, profile);
        EXPECT_EQ(report.find("action")->as_string(), "generate-lods");
        EXPECT_EQ(report.find("profile")->as_string(), profile);
        // The reported path is the canonical directory joined with the output's file name.
        EXPECT_EQ(report.find("generated_file")->as_string(), (fs::canonical(dir.path()) / output.filename()).string());
        EXPECT_EQ(*report.find("generated_validation")->find("errors"), JsonValue(0));
        EXPECT_EQ(*report.find("source_validation")->find("errors"), JsonValue(0));
        const std::string bytes = test::read_file(output);
        EXPECT_EQ(report.find("generated_sha256")->as_string(), _sha256(bytes));
        // The published file is exactly owner read/write, with no group or other bits.
        EXPECT_EQ(fs::status(output).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(probe::report_errors(probe::inspect_glb_bytes(bytes, true)).empty());
        const auto& levels = report.find("generation")->find("levels")->as_array();
        ASSERT_FALSE(levels.empty());
        const JsonValue document = probe::parse_glb(bytes).document;
        // The level record embedded in asset extras lists as many levels as the report.
        const JsonValue& record = *document.find("asset")->find("extras")->find("org.zephyra.character_lod_v1");
        EXPECT_EQ(record.find("levels")->as_array().size(), levels.size());

        // Packaged as a character, it installs, and its cache carries the levels.
        test::build_sample_package(dir / "lod.orvochar", {}, output);
        const JsonValue installed = install(dir / "lod.orvochar", dir / (std::string(profile) + "-library"));
        const JsonValue& compiled = *installed.find("report");
        // The cache counts the source's own geometry as level 0.
        EXPECT_EQ(*compiled.find("lod_levels"), JsonValue::unsigned_integer(levels.size() + 1));
        for (const JsonValue& triangles : compiled.find("lod_triangles")->as_array()) {
            EXPECT_GT(*triangles.as_int64(), 0);
        }
        // The package is removed so the next profile builds a fresh one at the same path.
        fs::remove(dir / "lod.orvochar");
    }
    // Same input, same output bytes.
    generate(dir / "again.glb", "balanced");
    EXPECT_EQ(test::read_file(dir / "again.glb"), test::read_file(dir / "balanced.GLB"));
}

TEST_F(GenerateLods, RefusesBadArgumentsBeforeTouchingAnything) {
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "linked");
    test::write_file(dir / "taken.glb", "x");
    fs::create_symlink(dir / "nowhere.glb", dir / "dangling.glb");
    const fs::path model = dir / "model.glb";
    const fs::path missing = dir / "missing.glb";  // the source is never reached in these
    const auto helper = std::optional<fs::path>(test::shipped_lod_helper());
    struct Case {
        fs::path input, output;
        std::string expected, profile;
        std::optional<fs::path> helper;
        std::string message;
    };
    // The same digest in uppercase, which must be refused as invalid, so digests must be
    // lowercase.
    const std::string upper = [&] {
        std::string text = digest;
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }();
    // Cases using the missing input must fail before the source is read: suffix, profile, digest
    // form, helper presence, output directory (a symlinked directory is refused), and an existing
    // destination, where a dangling symlink also counts. The last three reach the real model: a
    // digest mismatch, a relative helper path and a helper that is not executable.
    const std::vector<Case> cases = {
        {missing, dir / "out.gltf", digest, "balanced", helper, "LOD input and output must both use a .glb suffix"},
        {dir / "model.gltf", dir / "out.glb", digest, "balanced", helper,
         "LOD input and output must both use a .glb suffix"},
        {missing, dir / "out.glb", digest, "fast", helper, "LOD profile must be quality, balanced, or performance"},
        {missing, dir / "out.glb", upper, "balanced", helper, "inspected LOD source digest is invalid"},
        {missing, dir / "out.glb", digest, "balanced", std::nullopt,
         "this installation is missing the pinned LOD helper; repair or reinstall the complete Character Workshop"},
        {missing, dir / "absent" / "out.glb", digest, "balanced", helper,
         "LOD output directory must be a real existing directory"},
        {missing, dir / "linked" / "out.glb", digest, "balanced", helper,
         "LOD output directory must be a real existing directory"},
        {missing, dir / "taken.glb", digest, "balanced", helper, "LOD output destination already exists"},
        {missing, dir / "dangling.glb", digest, "balanced", helper, "LOD output destination already exists"},
        {model, dir / "out.glb", std::string(64, '0'), "balanced", helper,
         "the GLB changed after inspection; inspect the new bytes before generating LODs"},
        {model, dir / "out.glb", digest, "balanced", fs::path("orvo-character-lod"),
         "the LOD helper path must be absolute"},
        {model, dir / "out.glb", digest, "balanced", dir / "taken.glb", "the LOD helper is not executable"},
    };
    const std::size_t before = entries();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(refusal(c.input, c.output, c.expected, c.profile, c.helper), c.message);
        // The directory holds the same number of entries after every refusal.
        EXPECT_EQ(entries(), before);
    }
    // The existing destination kept its content.
    EXPECT_EQ(test::read_file(dir / "taken.glb"), "x");
}

TEST_F(GenerateLods, AHelperThatLiesLeavesNoFile) {
    TempDir results;
    // These variables make the fake helper return the prepared result file instead of generating
    // levels.
    ScopedEnvironment env("ORVO_FAKE_LOD_MODE", "result");
    env.set("ORVO_FAKE_LOD_RESULT", (results / "result").string());
    // One index in the result exceeds what the generated levels allow, so the whole result is
    // refused.
    test::write_file(results / "result", test::lod_result({0, 1, 4000000}));
    const std::size_t before = entries();
    EXPECT_EQ(refusal(dir / "model.glb", dir / "out.glb", digest, "balanced", test::fake_lod_helper()),
              "the LOD helper returned an out-of-range index");
    EXPECT_EQ(entries(), before);
}

TEST_F(GenerateLods, ADestinationThatAppearsDuringTheBuildIsLeftAlone) {
    // The fake helper creates the destination while the levels are built.
    ScopedEnvironment env("ORVO_FAKE_LOD_TOUCH", (dir / "out.glb").string());
    // The destination is checked again at publication, so a file created during the build is
    // refused rather than replaced.
    EXPECT_EQ(refusal(dir / "model.glb", dir / "out.glb", digest, "balanced", test::fake_lod_helper()),
              "LOD output destination already exists");
    EXPECT_EQ(test::read_file(dir / "out.glb"), "someone else's file");
    // Nothing of the refused publication stays beside it.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // No staged temporary file is left beside the refused destination.
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

TEST_F(GenerateLods, AKillDuringPublicationLeavesNoPartialFileAndTheRetrySucceeds) {
    // The --lod-tool option comes before the command, along with --directory.
    const std::vector<std::string> arguments = {"--directory",
                                                (dir / "library").string(),
                                                "--lod-tool",
                                                test::shipped_lod_helper().string(),
                                                "generate-lods",
                                                (dir / "model.glb").string(),
                                                (dir / "out.glb").string(),
                                                digest,
                                                "balanced"};
    // Killed once the bytes are staged beside the destination, before they have its name.
    const test::ToolRun killed =
        test::run_program(ORVO_HOOKED_TOOL, arguments, {{"ORVO_TEST_KILL_AT", "exclusive-staged"}});
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    // symlink_status makes even a dangling link at the destination count as something left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out.glb")));

    // The retry succeeds, so the killed run left nothing that blocks the destination.
    const test::ToolRun retried = test::run_program(ORVO_HOOKED_TOOL, arguments);
    EXPECT_EQ(retried.status, 0) << retried.out;
    EXPECT_EQ(retried.result.find("generated_sha256")->as_string(), _sha256(test::read_file(dir / "out.glb")));
}

TEST_F(GenerateLods, RunsFromTheCommandLineWithTheLodTool) {
    const std::vector<std::string> arguments = {"generate-lods", (dir / "model.glb").string(),
                                                (dir / "cli.glb").string(), digest, "performance"};
    std::vector<std::string> without = {"--directory", (dir / "library").string()};
    without.insert(without.end(), arguments.begin(), arguments.end());
    const test::ToolRun refused = test::run_tool(without);
    // Without --lod-tool, the run exits with status 2 and reports the missing helper.
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(
        refused.result.find("error")->as_string(),
        "this installation is missing the pinned LOD helper; repair or reinstall the complete Character Workshop");

    std::vector<std::string> with = {"--directory", (dir / "library").string(), "--lod-tool",
                                     test::shipped_lod_helper().string()};
    with.insert(with.end(), arguments.begin(), arguments.end());
    const test::ToolRun run = test::run_tool(with);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(*run.result.find("ok"), JsonValue(true));
    EXPECT_EQ(run.result.find("generated_sha256")->as_string(), _sha256(test::read_file(dir / "cli.glb")));
}

}  // namespace
}  // namespace orvo::manager
