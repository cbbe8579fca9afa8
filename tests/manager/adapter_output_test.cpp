/*
 * Drives the manager tool through its command line to check the adapter-output flow.
 * write-adapter-output-index reviews a package and records one tab-separated line in the
 * launcher's index file. extract-reviewed-adapter-output then publishes the model, licence and
 * provenance sidecar, but only while the caller's two digests still match the package. The fixture
 * points TMPDIR at a private folder and fails any test that leaves something in it. A hooked build
 * of the tool pauses or is killed at named publication points, so tests can interfere midway or
 * inspect what a crash leaves behind.
 */
#include "manager/adapter_output.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <future>
#include <map>
#include <thread>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/support/sample_package.hpp"
#include "probe/package/package_build.hpp"
#include "support/adapter_fixtures.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::error_of;
using test::read_file;
using test::run_tool;
using test::TempDir;

// Splits at every separator and keeps empty pieces, so "a\tb\t" gives {"a", "b", ""} and an empty
// text gives {""}; index_fields depends on that trailing empty piece.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    // at moves past each separator found; the piece after the last separator is pushed after the
    // loop ends.
    for (std::size_t next; (next = text.find(separator, at)) != std::string::npos; at = next + 1) {
        parts.push_back(text.substr(at, next - at));
    }
    parts.push_back(text.substr(at));
    return parts;
}

// Names in a folder, for "nothing written" and "no staging file left" checks.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    // Only the folder's own entries are listed, not nested ones, and by name only, so a dangling
    // symlink still counts as present.
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Each test starts from a fresh temporary tree holding a package at package_ built from the sample
// model and licence, an empty out_ folder, and the character directory path the tool is pointed
// at.
class AdapterOutput : public ::testing::Test {
   protected:
    void SetUp() override {
        ::setenv("TMPDIR", (temp_ / "tmp").c_str(), 1);
        fs::create_directory(temp_ / "tmp");
        fs::create_directory(out_);
        write_package(package_, test::adapter_manifest(model_, license_), license_);
    }
    void TearDown() override {
        // A killed process cannot clean up, so the crash tests empty this folder themselves before
        // TearDown runs this check.
        EXPECT_TRUE(fs::is_empty(temp_ / "tmp")) << "a temporary directory was left behind";
        ::unsetenv("TMPDIR");
    }

    void write_package(const fs::path& path, const JsonValue& manifest,
                       const std::optional<std::string>& license = std::nullopt) {
        test::write_file(path, test::adapter_package(manifest, model_, license));
    }
    // The destination is always the launcher's fixed index name inside directory_, the only place
    // the tool accepts.
    test::ToolRun index(const fs::path& package) {
        return run_tool({"--directory", directory_.string(), "write-adapter-output-index", package.string(),
                         (directory_ / std::string(ADAPTER_OUTPUT_INDEX_NAME)).string()});
    }
    std::vector<std::string> index_fields() {
        // The index must be a header line, one record line and a final newline, which split turns
        // into three pieces with an empty last one.
        auto lines = split(read_file(directory_ / std::string(ADAPTER_OUTPUT_INDEX_NAME)), '\n');
        EXPECT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "orvo-character-adapter-output-index-v1");
        EXPECT_EQ(lines[2], "");
        return split(lines[1], '\t');
    }
    // The digests are taken from the bytes on disk at call time, so they match the package unless
    // the test changes it afterwards.
    std::vector<std::string> extract_args(const fs::path& package, const fs::path& output) {
        return {"--directory",    directory_.string(), "extract-reviewed-adapter-output",
                package.string(), output.string(),     _sha256(read_file(package)),
                _sha256(model_)};
    }
    test::ToolRun extract(const fs::path& package, const fs::path& output) {
        return run_tool(extract_args(package, output));
    }
    // environment is taken by value, so setting the validator path here leaves the caller's map
    // unchanged.
    test::ToolRun run_hooked(const std::vector<std::string>& args, std::map<std::string, std::string> environment) {
        environment["ORVO_GLTF_VALIDATOR"] = (test::binary_dir() / "validators/gltf_validator").string();
        return test::run_program(ORVO_HOOKED_TOOL, args, environment);
    }

    TempDir temp_;
    // model_ is read once per test; ModelsTheReviewRefuses reassigns it so that later
    // write_package calls pack the new model.
    std::string model_ = read_file(test::sample_character_dir() / "model.glb");
    std::string license_ = read_file(test::sample_character_dir() / "LICENSE.txt");
    fs::path package_ = temp_ / "walker.orvosource";
    fs::path directory_ = temp_ / "characters";
    fs::path out_ = temp_ / "out";
};

// The launcher's whole road: review, extract the reviewed bytes, then package and install the model.
TEST_F(AdapterOutput, RoundTripThroughTheCommandLine) {
    auto reviewed = index(package_);
    ASSERT_EQ(reviewed.status, 0) << reviewed.out;
    const JsonValue& review = reviewed.result;
    EXPECT_EQ(review.find("index_file")->as_string(), ".launcher-character-adapter-output.tsv");
    EXPECT_FALSE(review.find("authenticated")->as_bool());
    EXPECT_TRUE(review.find("validation")->is_object());
    // The review reports on the payloads but does not echo their bytes.
    EXPECT_EQ(review.find("model_payload"), nullptr);
    EXPECT_EQ(review.find("license_payload"), nullptr);

    const auto fields = index_fields();
    // The record has 21 tab-separated fields; the checks below fix the positions of the digests,
    // sizes, counts, licence flag and hex-encoded texts.
    ASSERT_EQ(fields.size(), 21u);
    EXPECT_EQ(fields[0], _sha256(read_file(package_)));
    EXPECT_EQ(fields[1], _sha256(model_));
    EXPECT_EQ(fields[3], std::to_string(fs::file_size(package_)));
    EXPECT_EQ(fields[4], std::to_string(model_.size()));
    EXPECT_EQ(fields[5], review.find("vertices")->integer_decimal());
    EXPECT_NE(fields[5], "0");
    EXPECT_EQ(fields[7], review.find("joints")->integer_decimal());
    // Field 10 is the licence flag, "1" because this package carries a licence, and field 11 is
    // that licence's digest.
    EXPECT_EQ(fields[10], "1");
    EXPECT_EQ(fields[11], _sha256(license_));
    // Free text is stored as lowercase hex of its bytes, so no tab or line break can appear inside
    // the record.
    EXPECT_EQ(fields[12], hex_lower("Scene Exporter"));
    EXPECT_EQ(fields[18], hex_lower("CC-BY-4.0"));
    EXPECT_EQ(fields[20], hex_lower("https://models.example/sample-walker"));

    const fs::path output = out_ / "hero.GLB";
    // The extraction is given the two digests read back from the index, as the launcher passes
    // them.
    auto extracted = run_tool({"--directory", directory_.string(), "extract-reviewed-adapter-output", package_.string(),
                               output.string(), fields[0], fields[1]});
    ASSERT_EQ(extracted.status, 0) << extracted.out;
    // The tool reports resolved paths, so expectations are built on the canonical output folder.
    const fs::path real_out = fs::canonical(out_);
    EXPECT_EQ(extracted.result.find("action")->as_string(), "extract-reviewed-adapter-output");
    EXPECT_EQ(extracted.result.find("model_output")->as_string(), (real_out / "hero.GLB").string());
    // The licence and sidecar names come from the stem "hero", while the model keeps the caller's
    // suffix case.
    EXPECT_EQ(extracted.result.find("license_output")->as_string(), (real_out / "hero.LICENSE.txt").string());
    EXPECT_EQ(extracted.result.find("provenance_output")->as_string(), (real_out / "hero.orvosource.json").string());
    EXPECT_EQ(names_in(out_), (std::set<std::string>{"hero.GLB", "hero.LICENSE.txt", "hero.orvosource.json"}));
    EXPECT_EQ(read_file(out_ / "hero.GLB"), model_);
    EXPECT_EQ(read_file(out_ / "hero.LICENSE.txt"), license_);
    struct stat status {};
    ASSERT_EQ(::stat((out_ / "hero.GLB").c_str(), &status), 0);
    // The model is readable only by its owner and has one link, so no staging name still points at
    // it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_nlink, 1u);

    const JsonValue sidecar = json_loads_strict(read_file(out_ / "hero.orvosource.json"));
    EXPECT_TRUE(sidecar.find("integrity_only_not_signed")->as_bool());
    EXPECT_EQ(sidecar.find("schema")->as_string(), "orvo-character-adapter-output-v1");
    EXPECT_EQ(sidecar.find("artifact_sha256")->as_string(), fields[0]);
    EXPECT_EQ(sidecar.find("validation")->as_object(), review.find("validation")->as_object());
    // The sidecar keeps the review's validation report but leaves out the vertex count.
    EXPECT_EQ(sidecar.find("vertices"), nullptr);
    // Every sidecar member is also printed in the extraction result with the same value.
    for (const auto& member : sidecar.as_object()) {
        EXPECT_EQ(*extracted.result.find(member.key), member.value) << member.key;
    }

    // The extracted model is an ordinary author model: packaged with the sample's manifest, it installs.
    const fs::path character = temp_ / "hero.orvochar";
    JsonValue manifest = json_loads_strict(read_file(test::sample_character_dir() / "manifest.json"));
    test::write_file(temp_ / "manifest.json", _json_bytes(manifest));
    // The extracted model and licence go in as ordinary author inputs with the sample portrait,
    // and the install names its file after the manifest id.
    probe::build_package(out_ / "hero.GLB", temp_ / "manifest.json", out_ / "hero.LICENSE.txt", character, std::nullopt,
                         test::sample_character_dir() / "portrait.png");
    auto installed = run_tool({"--directory", directory_.string(), "install", character.string()});
    ASSERT_EQ(installed.status, 0) << installed.out;
    EXPECT_TRUE(fs::exists(directory_ / "sample-walker.orcc"));
}

TEST_F(AdapterOutput, IndexWithoutLicenceAndWithNonAsciiText) {
    // Without a licence argument the manifest and package carry no licence member.
    JsonValue manifest = test::adapter_manifest(model_);
    manifest.find("adapter")->set("name", "Exportateur \xc3\xa9l\xc3\xa9gant");
    manifest.find("adapter")->erase("homepage");
    write_package(package_, manifest);
    auto reviewed = index(package_);
    ASSERT_EQ(reviewed.status, 0) << reviewed.out;
    const auto fields = index_fields();
    ASSERT_EQ(fields.size(), 21u);
    // With no licence the flag is "0" and the digest field holds "-"; the same "-" fills each
    // absent optional text, including the removed homepage in field 20.
    EXPECT_EQ(fields[10], "0");
    EXPECT_EQ(fields[11], "-");
    EXPECT_EQ(fields[12], hex_lower("Exportateur \xc3\xa9l\xc3\xa9gant"));
    EXPECT_EQ(fields[14], "-");
    EXPECT_EQ(fields[18], "-");
    EXPECT_EQ(fields[19], "-");
    EXPECT_EQ(fields[20], "-");

    // The sidecar carries the name as UTF-8 text; the printed result stays ASCII.
    auto extracted = extract(package_, out_ / "hero.glb");
    ASSERT_EQ(extracted.status, 0) << extracted.out;
    // Without a licence, license_output is the empty string and no LICENSE file is written.
    EXPECT_EQ(extracted.result.find("license_output")->as_string(), "");
    EXPECT_EQ(names_in(out_), (std::set<std::string>{"hero.glb", "hero.orvosource.json"}));
    const std::string sidecar = read_file(out_ / "hero.orvosource.json");
    EXPECT_NE(sidecar.find("\"adapter_name\": \"Exportateur \xc3\xa9l\xc3\xa9gant\""), std::string::npos) << sidecar;
    EXPECT_NE(extracted.out.find("Exportateur \\u00e9l\\u00e9gant"), std::string::npos);
    EXPECT_EQ(sidecar.back(), '\n');
}

TEST_F(AdapterOutput, IndexGoesOnlyToTheLaunchersFileAndIsCheckedFirst) {
    // Both runs name a package that does not exist, so the message shows the destination is judged
    // before any package is opened; the second path has the right file name but lies outside the
    // character directory.
    const char* message = "adapter output index must use the launcher's exact file inside the character directory";
    for (const fs::path& wrong : {directory_ / "index.tsv", temp_ / ".launcher-character-adapter-output.tsv"}) {
        auto run = run_tool({"--directory", directory_.string(), "write-adapter-output-index",
                             (temp_ / "missing.orvosource").string(), wrong.string()});
        EXPECT_EQ(error_of(run), message) << wrong;
    }
    // A refused package leaves the previous index as it was.
    ASSERT_EQ(index(package_).status, 0);
    const std::string before = read_file(directory_ / std::string(ADAPTER_OUTPUT_INDEX_NAME));
    test::write_file(temp_ / "bad.orvosource", "not a zip");
    // The text after the colon is the ZIP reader's own reason.
    EXPECT_EQ(error_of(index(temp_ / "bad.orvosource")), "adapter output is not a valid ZIP: Not a zip archive");
    EXPECT_EQ(read_file(directory_ / std::string(ADAPTER_OUTPUT_INDEX_NAME)), before);
}

// Review, then commit: anything changed since the review stops the extraction before a file is written.
TEST_F(AdapterOutput, ExtractionRefusesWhatWasNotReviewed) {
    const std::string package_sha = _sha256(read_file(package_));
    const std::string model_sha = _sha256(model_);
    // Sixty-four characters long but with one uppercase letter, so only the letter case makes this
    // digest invalid.
    const std::string upper = std::string(63, 'a') + "A";
    const fs::path missing = temp_ / "missing.orvosource";
    auto refuse = [&](const fs::path& package, const std::string& artifact, const std::string& model) {
        return error_of(run_tool({"--directory", directory_.string(), "extract-reviewed-adapter-output",
                                  package.string(), (out_ / "hero.glb").string(), artifact, model}));
    };
    // The digests are judged before the package is read.
    EXPECT_EQ(refuse(missing, upper, model_sha), "reviewed artifact digest is invalid");
    EXPECT_EQ(refuse(missing, package_sha, "absent"), "reviewed model digest is invalid");
    // A well-formed digest of other bytes passes the format check and fails the comparison with
    // the package.
    EXPECT_EQ(refuse(package_, _sha256("another package"), model_sha),
              "the adapter output changed after review; inspect the new bytes before extracting");
    EXPECT_EQ(refuse(package_, package_sha, _sha256("another model")),
              "the adapter model identity changed after review; inspect it again");

    // Re-packed after review with the same model and another manifest.
    JsonValue manifest = test::adapter_manifest(model_, license_);
    manifest.find("adapter")->set("version", "2.4.2");
    write_package(package_, manifest, license_);
    // The model digest still matches, but the package digest taken before the re-pack no longer
    // does.
    EXPECT_EQ(refuse(package_, package_sha, model_sha),
              "the adapter output changed after review; inspect the new bytes before extracting");
    // None of these refusals wrote anything into out_.
    EXPECT_TRUE(names_in(out_).empty());
}

TEST_F(AdapterOutput, DestinationRules) {
    // The destination rules refuse a non-.glb suffix, a missing parent folder, a symlinked folder
    // and a regular file in place of the folder.
    EXPECT_EQ(error_of(extract(package_, out_ / "hero.gltf")), "adapter model output must use a .glb suffix");
    EXPECT_EQ(error_of(extract(package_, temp_ / "nowhere" / "hero.glb")),
              "adapter output directory must be a real existing directory");
    fs::create_directory_symlink(out_, temp_ / "linked");
    EXPECT_EQ(error_of(extract(package_, temp_ / "linked" / "hero.glb")),
              "adapter output directory must be a real existing directory");
    test::write_file(temp_ / "file", "x");
    EXPECT_EQ(error_of(extract(package_, temp_ / "file" / "hero.glb")),
              "adapter output directory must be a real existing directory");

    // An existing sidecar (or a dangling link at a destination) stops everything before a file is written.
    test::write_file(out_ / "hero.orvosource.json", "{}");
    // The model name is still free here, so this shows all three names are checked before any file
    // is written.
    EXPECT_EQ(error_of(extract(package_, out_ / "hero.glb")),
              "adapter extraction destination already exists: hero.orvosource.json");
    // A symlink to a missing target still occupies its name and is refused.
    fs::create_symlink(temp_ / "gone", out_ / "hero.glb");
    EXPECT_EQ(error_of(extract(package_, out_ / "hero.glb")),
              "adapter extraction destination already exists: hero.glb");
    fs::remove(out_ / "hero.glb");
    fs::remove(out_ / "hero.orvosource.json");
    fs::create_symlink(temp_ / "gone", out_ / "hero.LICENSE.txt");
    EXPECT_EQ(error_of(extract(package_, out_ / "hero.glb")),
              "adapter extraction destination already exists: hero.LICENSE.txt");
    // The refusal left the dangling licence link as the only entry.
    EXPECT_EQ(names_in(out_), (std::set<std::string>{"hero.LICENSE.txt"}));

    // The chosen name is the caller's: a line break in it is shown escaped, so the refusal stays one line.
    test::write_file(out_ / "two\nlines.orvosource.json", "{}");
    // The expected text holds a backslash and an n where the name holds a line break.
    EXPECT_EQ(error_of(extract(package_, out_ / "two\nlines.glb")),
              "adapter extraction destination already exists: two\\nlines.orvosource.json");
}

TEST_F(AdapterOutput, DestinationNamesComeFromTheStem) {
    const fs::path real_out = fs::canonical(out_);
    // The stem is everything before the last suffix, so "walker.v2.Glb" gives "walker.v2" and the
    // mixed-case model suffix is kept; the second argument says whether a licence path is wanted.
    const AdapterOutputPaths paths = _adapter_output_paths(out_ / "walker.v2.Glb", true);
    EXPECT_EQ(paths.model, real_out / "walker.v2.Glb");
    EXPECT_EQ(paths.license, real_out / "walker.v2.LICENSE.txt");
    EXPECT_EQ(paths.provenance, real_out / "walker.v2.orvosource.json");
    EXPECT_FALSE(_adapter_output_paths(out_ / "walker.glb", false).license.has_value());
    // A bare ".glb" name is refused with ManagerError.
    EXPECT_THROW(_adapter_output_paths(out_ / ".glb", false), ManagerError);
}

TEST_F(AdapterOutput, BadInputExtractsNothing) {
    const fs::path bad = temp_ / "bad.orvosource";
    auto entries = test::adapter_entries(test::adapter_manifest(model_, license_), model_, license_);
    // The extra member's name climbs out of the archive folder; both commands refuse the package
    // on its member list before extracting anything.
    entries.push_back(probe::_zip_entry("../escape.glb", "x"));
    test::write_file(bad, probe::zip_archive_bytes(entries));
    EXPECT_EQ(error_of(extract(bad, out_ / "hero.glb")),
              "adapter output must contain only its canonical members (unexpected ../escape.glb)");
    EXPECT_EQ(error_of(index(bad)),
              "adapter output must contain only its canonical members (unexpected ../escape.glb)");
    EXPECT_TRUE(names_in(out_).empty());
    // Nothing was written beside temp_ either.
    EXPECT_FALSE(fs::exists(temp_ / "escape.glb"));
}

// A refused adapter output is kept as a failed import and retried with the same data-only inspection.
TEST_F(AdapterOutput, ARefusedOutputIsRecordedAndRetriedWithTheSameInspection) {
    const fs::path bad = temp_ / "bad.orvosource";
    auto entries = test::adapter_entries(test::adapter_manifest(model_, license_), model_, license_);
    // An unexpected extra member makes the review fail, which records it as a failed import.
    entries.push_back(probe::_zip_entry("extra.txt", "x"));
    test::write_file(bad, probe::zip_archive_bytes(entries));
    const auto failed = index(bad);
    const std::string message = error_of(failed);
    // The failed run's result names the record, and its record_id is what the retry command takes.
    const JsonValue* summary = failed.result.find("failed_import");
    ASSERT_NE(summary, nullptr) << failed.out;
    const std::string id = summary->find("record_id")->as_string();
    const auto retried = run_tool({"--directory", directory_.string(), "retry-failed-import", id});
    // The retry repeats the inspection and refuses with the very same message.
    EXPECT_EQ(error_of(retried), message);
    const JsonValue listed =
        run_tool({"--directory", directory_.string(), "failed-imports"}).result.find("entries")->as_array().at(0);
    EXPECT_EQ(listed.find("retry_kind")->as_string(), "adapter-inspect");
    // attempts counts the first run and the retry.
    EXPECT_EQ(*listed.find("attempts"), JsonValue(2));
    EXPECT_TRUE(names_in(out_).empty());
}

// The review holds the model to the pinned validator and the character rules, with the review's context.
TEST_F(AdapterOutput, ModelsTheReviewRefuses) {
    struct ModelCase {
        fs::path model;
        const char* message_start;
    };
    // Each case pairs a model with the start of the review's refusal; the rest of the message
    // carries the checker's detail.
    const std::vector<ModelCase> cases = {
        {test::corpus_dir() / "glb/khronos/BoxAnimated.glb", "adapter output GLB is not character-ready: "},
        {test::corpus_dir() / "gltf-invalid/glb/empty_json_object.glb",
         "third-party adapter output model is not valid glTF 2.0: "},
    };
    for (const auto& c : cases) {
        model_ = read_file(c.model);
        write_package(package_, test::adapter_manifest(model_));
        const std::string message = error_of(index(package_));
        EXPECT_TRUE(message.starts_with(c.message_start)) << message;
        // A refused review writes no index file at all.
        EXPECT_FALSE(fs::exists(directory_ / std::string(ADAPTER_OUTPUT_INDEX_NAME)));
    }
    // Extraction does not repeat the character rules: the review's verdict stands for it.
    auto extracted = extract(package_, out_ / "hero.glb");
    EXPECT_TRUE(error_of(extracted).starts_with("reviewed adapter output model is not valid glTF 2.0: "))
        << extracted.out;
    EXPECT_TRUE(names_in(out_).empty());
}

// A publication that fails midway (here: the sidecar's name taken while the run was paused) withdraws
// exactly what this run published and leaves the file that appeared alone.
TEST_F(AdapterOutput, AFailedSidecarWithdrawsTheModelAndLicenceOnly) {
    const fs::path paused = temp_ / "paused", resume = temp_ / "resume";
    // The hooked run works on another thread so the test can act while the run waits at its pause
    // point.
    auto run = std::async(std::launch::async, [&] {
        return run_hooked(extract_args(package_, out_ / "hero.glb"), {{"ORVO_TEST_PAUSE_AT", "extraction-published-2"},
                                                                      {"ORVO_TEST_PAUSED", paused.string()},
                                                                      {"ORVO_TEST_RESUME", resume.string()}});
    });
    // Polls every 10 ms for up to 6000 rounds, 60 seconds in all, for the file the paused run
    // creates.
    for (int i = 0; i < 6000 && !fs::exists(paused); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(paused));
    // At the second publication point the model is already in place under its final name.
    EXPECT_EQ(read_file(out_ / "hero.glb"), model_);
    test::write_file(out_ / "hero.orvosource.json", "someone else's");
    // Writing the resume file lets the paused run continue into the taken sidecar name.
    test::write_file(resume, "1");
    auto failed = run.get();
    EXPECT_EQ(error_of(failed), "adapter extraction destination already exists: hero.orvosource.json");
    // Only the intruder's sidecar remains: the run withdrew the model and licence it had
    // published.
    EXPECT_EQ(names_in(out_), (std::set<std::string>{"hero.orvosource.json"}));
    EXPECT_EQ(read_file(out_ / "hero.orvosource.json"), "someone else's");
}

// Killed at each step of the publication: afterwards every destination exists complete, or each one that
// exists is still linked to the killed run's staging name, which marks it for withdrawal. The retry then
// withdraws it, succeeds and leaves no staging name.
class AdapterExtractionCrash : public AdapterOutput, public ::testing::WithParamInterface<const char*> {};

TEST_P(AdapterExtractionCrash, TheRetryFindsAllOrNone) {
    const std::string point = GetParam();
    auto killed = run_hooked(extract_args(package_, out_ / "hero.glb"), {{"ORVO_TEST_KILL_AT", point}});
    // The run must have ended by SIGKILL, checked as status 128 plus the signal number.
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out;
    // Only a kill after the third publication leaves a committed extraction.
    const bool committed = point == "extraction-published-3";
    const std::map<std::string, std::string> complete = {
        {"hero.glb", model_}, {"hero.LICENSE.txt", license_}, {"hero.orvosource.json", ""}};
    for (const auto& [name, bytes] : complete) {
        struct stat status {};
        // lstat does not follow links, so any entry under the name counts as present.
        if (::lstat((out_ / name).c_str(), &status) != 0) {
            EXPECT_FALSE(committed) << name;
            continue;
        }
        if (!bytes.empty()) {
            EXPECT_EQ(read_file(out_ / name), bytes) << name;
        }
        // Uncommitted: a published file is still linked to its staging name.
        if (!committed) {
            EXPECT_EQ(status.st_nlink, 2u) << name;
        }
    }
    // The sidecar exists exactly when the run committed.
    EXPECT_EQ(fs::exists(out_ / "hero.orvosource.json"), committed);

    auto retry = extract(package_, out_ / "hero.glb");
    if (committed) {
        // After a committed run all three files already exist, so the retry refuses at the first
        // name, hero.glb.
        EXPECT_EQ(error_of(retry), "adapter extraction destination already exists: hero.glb");
    } else {
        ASSERT_EQ(retry.status, 0) << retry.out;
    }
    // Either way the folder ends with the three complete files and no staging names.
    EXPECT_EQ(names_in(out_), (std::set<std::string>{"hero.glb", "hero.LICENSE.txt", "hero.orvosource.json"}));
    EXPECT_EQ(read_file(out_ / "hero.glb"), model_);
    EXPECT_EQ(read_file(out_ / "hero.LICENSE.txt"), license_);
    EXPECT_EQ(json_loads_strict(read_file(out_ / "hero.orvosource.json")).find("model_sha256")->as_string(),
              _sha256(model_));
    // The killed process's temporary directory is not ours to check.
    for (const auto& entry : fs::directory_iterator(temp_ / "tmp")) fs::remove_all(entry.path());
}

// Four kill points: after staging and after each of the three publications.
INSTANTIATE_TEST_SUITE_P(Points, AdapterExtractionCrash,
                         ::testing::Values("extraction-staged", "extraction-published-1", "extraction-published-2",
                                           "extraction-published-3"));

// A killed run's leftovers are withdrawn only while they are still the very files it published.
TEST_F(AdapterOutput, AbandonedFilesThatChangedAreLeftAlone) {
    // Killed after publishing two files, the model and the licence.
    auto killed =
        run_hooked(extract_args(package_, out_ / "hero.glb"), {{"ORVO_TEST_KILL_AT", "extraction-published-2"}});
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    // Someone replaced the licence meanwhile (a new file under the name).
    fs::remove(out_ / "hero.LICENSE.txt");
    test::write_file(out_ / "hero.LICENSE.txt", "mine");
    // The new licence is not the file the killed run published, so the retry refuses at that name
    // instead of withdrawing it.
    EXPECT_EQ(error_of(extract(package_, out_ / "hero.glb")),
              "adapter extraction destination already exists: hero.LICENSE.txt");
    // The killed run's model was withdrawn while the replacement licence was kept.
    EXPECT_EQ(names_in(out_), (std::set<std::string>{"hero.LICENSE.txt"}));
    EXPECT_EQ(read_file(out_ / "hero.LICENSE.txt"), "mine");
    // Clears what the killed run left in TMPDIR so that TearDown's empty check passes.
    for (const auto& entry : fs::directory_iterator(temp_ / "tmp")) fs::remove_all(entry.path());
}

}  // namespace
}  // namespace orvo::manager
