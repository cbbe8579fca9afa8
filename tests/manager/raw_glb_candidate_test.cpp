/*
 * Tests the tool's build-raw-glb command, which packs a reviewed GLB model and its licence into a
 * candidate package inside a character directory. LauncherFields holds the command's inputs and
 * turns them into the positional argument list. The BuildRawGlb fixture fills those fields from
 * the sample character and runs the tool. One test follows a good build through its report, the
 * archive, inspection, installation and a rebuild from another working directory. The other test
 * changes one field per row and expects each build to be refused, with the directory left as the
 * last good build made it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/package_source.hpp"
#include "manager/support/raw_intake_fixture.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::character_glb;
using test::directory_files;
using test::error_of;
using test::read_file;
using test::ToolRun;
using test::write_file;
using ::testing::StartsWith;

// The launcher's build-raw-glb fields before encoding; tests change one and encode them all.
struct LauncherFields {
    std::string model;
    std::string license;
    std::string id = "raw-walker";
    std::string display_name = "Raw Walker";
    std::string spdx = "LicenseRef-CC-BY-TM";
    std::string attribution = "CesiumMan (c) 2017 Cesium, CC BY 4.0 with trademark limitation";
    std::string source_url = "https://github.com/KhronosGroup/glTF-Sample-Models/tree/main/2.0/CesiumMan";
    std::string donor = "alder";
    std::string source_forward = "+z";
    std::string fallback = "Walk";
    std::string seat = "Seat";
    std::string head = "Head";
    std::string expected_model_sha256;
    std::string vehicle_mask = "5";
    std::string target_height = "1.5";

    std::vector<std::string> arguments(const fs::path& directory) const {
        std::vector<std::string> args = {"--directory", directory.string(), "build-raw-glb"};
        // The arguments are positional, so this order is the command's order; each of these twelve
        // texts passes through hex_lower before it is pushed.
        for (const auto* text : {&model, &license, &id, &display_name, &spdx, &attribution, &source_url, &donor,
                                 &source_forward, &fallback, &seat, &head}) {
            args.push_back(hex_lower(*text));
        }
        // The digest, mask and height go out as plain text, so a row that changes them reaches the
        // tool unencoded; the upper-case digest row depends on this.
        args.insert(args.end(), {expected_model_sha256, vehicle_mask, target_height});
        return args;
    }
};

// Adds the sample inputs, a build step and the fixed candidate path on top of the raw-intake
// fixture's directory_ and temp_.
class BuildRawGlb : public test::RawIntakeTest {
   protected:
    // The sample character's model and licence, reviewed as they stand.
    LauncherFields sample_fields() const {
        LauncherFields fields;
        fields.model = (test::sample_character_dir() / "model.glb").string();
        fields.license = (test::sample_character_dir() / "LICENSE.txt").string();
        // The digest is taken from the model's bytes read here, so a build matches its review
        // unless a row changes the model or the digest.
        fields.expected_model_sha256 = _sha256(read_file(fields.model));
        return fields;
    }
    ToolRun build(const LauncherFields& fields, const fs::path& directory) {
        return test::run_tool(fields.arguments(directory));
    }
    // The candidate's name is fixed whatever the id, which is why the rebuild below can find it in
    // another directory by filename alone.
    fs::path candidate_path() const { return directory_ / ".launcher-character-raw-candidate.orvochar"; }
};

TEST_F(BuildRawGlb, TheReviewedCandidateVerifiesInstallsAndIsTheSameFromAnywhere) {
    LauncherFields fields = sample_fields();
    // The launcher's road: the index gives the digest the build is given back.
    const ToolRun index = write_index(fields.model);
    ASSERT_EQ(index.status, 0) << index.out;
    // The digest reported by the index replaces the one computed locally, so the build is checked
    // against what write_index gave back, and the report's model_sha256 must match it.
    fields.expected_model_sha256 = index.result.find("model_sha256")->as_string();

    const ToolRun run = build(fields, directory_);
    ASSERT_EQ(run.status, 0) << run.out;
    const JsonValue& report = run.result;
    const std::string bytes = read_file(candidate_path());
    EXPECT_EQ(report.find("schema")->as_string(), "orvo-character-install-v1");
    EXPECT_EQ(report.find("action")->as_string(), "build-raw-glb-candidate");
    EXPECT_EQ(report.find("id")->as_string(), "raw-walker");
    // The reported path is canonical, so it is compared with the canonical form of directory_
    // rather than with directory_ as given.
    EXPECT_EQ(report.find("candidate")->as_string(),
              (fs::canonical(directory_) / candidate_path().filename()).string());
    EXPECT_EQ(report.find("package_sha256")->as_string(), _sha256(bytes));
    EXPECT_EQ(report.find("bytes")->as_int64(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(report.find("model_sha256")->as_string(), fields.expected_model_sha256);
    EXPECT_EQ(report.find("license_sha256")->as_string(), _sha256(read_file(fields.license)));
    EXPECT_EQ(report.find("validation")->find("errors")->as_int64(), 0);
    // The package's output path is reported, but building a candidate must not create it; only the
    // candidate file is written.
    EXPECT_FALSE(fs::exists(report.find("package")->find("output")->as_string()));
    const JsonValue& decisions = *report.find("decisions");
    EXPECT_EQ(decisions.find("fallback")->as_string(), "Walk");
    EXPECT_EQ(_json_bytes(*decisions.find("sockets")),
              _json_bytes(json_loads_strict(R"({"head":"Head","seat":"Seat"})")));

    // Mask 5: car then plane; the manifest is the schema-two one the wizard wrote.
    const PackageSource archive(bytes);
    const JsonValue& manifest = archive.manifest();
    EXPECT_EQ(manifest.find("schema")->as_string(), "orvo-character-source-v2");
    EXPECT_EQ(_json_bytes(*manifest.find("gameplay")),
              _json_bytes(json_loads_strict(R"({"donor":"alder","vehicles":["car","plane"]})")));
    EXPECT_EQ(manifest.find("presentation")->find("target_height_m")->as_double(), 1.5);
    EXPECT_EQ(archive.member("model.glb"), read_file(fields.model));
    EXPECT_EQ(archive.member("LICENSE.txt"), read_file(fields.license));

    const ToolRun inspected = test::run_tool({"inspect", candidate_path().string()});
    ASSERT_EQ(inspected.status, 0) << inspected.out;
    EXPECT_EQ(inspected.result.find("id")->as_string(), "raw-walker");
    const ToolRun installed = test::run_tool(
        {"--directory", directory_.string(), "install-reviewed", candidate_path().string(), _sha256(bytes), "absent"});
    ASSERT_EQ(installed.status, 0) << installed.out;
    EXPECT_TRUE(fs::exists(directory_ / "raw-walker.orcc"));

    // The same inputs from another working directory, into another character directory: the same bytes.
    const fs::path elsewhere = temp_ / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path before = fs::current_path();
    // The working directory is changed for the whole process, so it is restored before any
    // assertion can end the test early.
    fs::current_path(elsewhere);
    // "characters" is relative and resolves against elsewhere, which checks that the output bytes
    // do not depend on the working directory or the target path.
    const ToolRun again = build(fields, "characters");
    fs::current_path(before);
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(read_file(elsewhere / "characters" / candidate_path().filename()), bytes);
}

// why labels the trace, change edits a copy of the good fields and may write files into folder,
// and prefix is set on rows whose message is only the start of the refusal.
struct CandidateRefusal {
    const char* why;
    std::function<void(LauncherFields&, const fs::path& folder)> change;
    std::string message;
    bool prefix = false;
};

TEST_F(BuildRawGlb, RefusalsKeepTheEarlierCandidateAndLeaveNothingBehind) {
    const CandidateRefusal rows[] = {
        {"a mask without a vehicle", [](LauncherFields& f, const fs::path&) { f.vehicle_mask = "0"; },
         "raw intake vehicle mask must be 1-7"},
        {"a digest in upper-case hex",
         [](LauncherFields& f, const fs::path&) {
             // The same digest in upper case is refused as invalid, so only the lowercase form is
             // accepted.
             for (auto& c : f.expected_model_sha256) c = static_cast<char>(std::toupper(c));
         },
         "inspected GLB digest is invalid"},
        {"a model that changed after review",
         [](LauncherFields& f, const fs::path&) { f.expected_model_sha256 = _sha256("the reviewed bytes"); },
         "the GLB changed after inspection; inspect the new bytes before building"},
        {"a model the validator refuses",
         [](LauncherFields& f, const fs::path&) {
             f.model = (test::corpus_dir() / "gltf-invalid/buffer/wrong_bytelength.glb").string();
             // The digest matches this model's own bytes, so the refusal comes from validation
             // rather than from the changed-after-review check.
             f.expected_model_sha256 = _sha256(read_file(f.model));
         },
         "reviewed raw character model is not valid glTF 2.0: BUFFER_BYTE_LENGTH_MISMATCH", true},
        {"a model without a skin",
         [](LauncherFields& f, const fs::path&) {
             f.model = (test::corpus_dir() / "glb/khronos/BoxTexturedNonPowerOfTwo.glb").string();
             f.expected_model_sha256 = _sha256(read_file(f.model));
         },
         "GLB is not character-ready: character package requires a skin and skinned primitives"},
        {"a missing licence", [](LauncherFields& f, const fs::path& folder) { f.license = (folder / "none").string(); },
         "cannot read license file: ", true},
        {"an empty licence",
         [](LauncherFields& f, const fs::path& folder) {
             write_file(folder / "empty.txt", "");
             f.license = (folder / "empty.txt").string();
         },
         "license text is empty"},
        {"a licence over its bound",
         [](LauncherFields& f, const fs::path& folder) {
             // 1048577 bytes is one byte over the 1048576-byte bound named in the expected
             // message.
             write_file(folder / "huge.txt", std::string(1048577, 'x'));
             f.license = (folder / "huge.txt").string();
         },
         "license file exceeds 1048576 bytes"},
        {"a fallback that is not a clip", [](LauncherFields& f, const fs::path&) { f.fallback = "Run"; },
         "selected fallback animation 'Run' does not exist in the GLB"},
        {"a seat that is not a node", [](LauncherFields& f, const fs::path&) { f.seat = "Saddle"; },
         "selected seat socket node 'Saddle' does not exist in the GLB"},
        {"a blank head", [](LauncherFields& f, const fs::path&) { f.head = "   "; },
         "selected head socket node '   ' does not exist in the GLB"},
        {"a display name not in NFC", [](LauncherFields& f, const fs::path&) { f.display_name = "Cafe\xcc\x81"; },
         "generated manifest is invalid: manifest.display_name must use NFC-normalized Unicode"},
        {"a display name with a control character",
         [](LauncherFields& f, const fs::path&) { f.display_name = "Raw\x07"; },
         "generated manifest is invalid: manifest.display_name must be 1-96 printable UTF-8 bytes"},
        {"an unknown donor", [](LauncherFields& f, const fs::path&) { f.donor = "falcon"; },
         "generated manifest is invalid: manifest.gameplay.donor must name a built-in racer: ", true},
        {"an id the package pattern refuses", [](LauncherFields& f, const fs::path&) { f.id = "Raw Walker"; },
         "generated manifest is invalid: ", true},
    };
    const LauncherFields good = sample_fields();
    // A good build runs first so that there is an earlier candidate for the refusals to keep.
    ASSERT_EQ(build(good, directory_).status, 0);
    // These are the files after the good build; every refused build is compared against this same
    // snapshot.
    const auto before = directory_files(directory_);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Each row starts from a fresh copy of the good fields, so the changes never pile up.
        LauncherFields fields = good;
        // Files a row writes go into the scratch folder, outside the character directory, so they
        // do not disturb the snapshot in before.
        row.change(fields, temp_.path());
        const ToolRun run = build(fields, directory_);
        expect_refused(run, row.message, row.prefix, before);
    }
}

}  // namespace
}  // namespace orvo::manager
