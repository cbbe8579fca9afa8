/*
 * Exercises the character install tool end to end, mostly by running it with run_tool and reading
 * its JSON result and the files left in the character directory. The Install fixture points TMPDIR
 * at a private folder, builds a sample package and a revision that differs only in display name,
 * and checks in TearDown that no temporary directory survives. Crash and concurrency tests run the
 * hooked tool through run_program instead, using ORVO_TEST_KILL_AT and ORVO_TEST_PAUSE_AT to stop
 * it at named points between its writes. One test calls install and set_test_hook in this process
 * so it can count the process's own children.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "manager/candidate.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/installed_cache.hpp"
#include "manager/support/directory_state.hpp"
#include "manager/support/sample_package.hpp"
#include "manager/test_hooks.hpp"
#include "probe/package/package_build.hpp"
#include "probe/package/package_layout.hpp"
#include "probe/zip/zip_reader.hpp"
#include "support/environment.hpp"
#include "support/manifest_fixtures.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::build_sample_package;
using test::read_file;
using test::run_tool;
using test::TempDir;

constexpr const char* SAMPLE_ID = "sample-walker";

using test::error_of;
// Every file of a directory with its bytes, used to show that a refused command changed nothing.
constexpr auto snapshot = &test::directory_files;

class Install : public ::testing::Test {
   protected:
    void SetUp() override {
        // Temporary directories of the tool go here, so the tests can see that none is left behind.
        ::setenv("TMPDIR", (temp_ / "tmp").c_str(), 1);
        fs::create_directory(temp_ / "tmp");
        build_sample_package(package_);
        // Only display_name changes, so the revision keeps the sample's id and installs over it.
        build_sample_package(revised_, [](JsonValue& manifest) { manifest.set("display_name", "Sample Walker II"); });
    }
    void TearDown() override {
        EXPECT_TRUE(fs::is_empty(temp_ / "tmp")) << "a temporary directory was left behind";
        ::unsetenv("TMPDIR");
    }

    test::ToolRun install(const fs::path& package) {
        return run_tool({"--directory", directory_.string(), "install", package.string()});
    }
    // The enabled cache is named after the character id with the .orcc suffix.
    std::string cache_bytes() { return read_file(directory_ / (std::string(SAMPLE_ID) + ".orcc")); }

    // Declared first because the path members below are built from it, and members are initialised
    // in declaration order.
    TempDir temp_;
    fs::path package_ = temp_ / "sample.orvochar";
    fs::path revised_ = temp_ / "revised.orvochar";
    fs::path directory_ = temp_ / "characters";
};

TEST_F(Install, TheRoadOfOneInstall) {
    auto first = install(package_);
    ASSERT_EQ(first.status, 0) << first.out;
    const JsonValue& record = first.result;
    const std::string source_sha256 = _sha256(read_file(package_));
    EXPECT_EQ(record.find("schema")->as_string(), "orvo-character-install-v1");
    EXPECT_EQ(record.find("source_sha256")->as_string(), source_sha256);
    EXPECT_EQ(record.find("cache_file")->as_string(), "sample-walker.orcc");
    EXPECT_TRUE(record.find("enabled")->as_bool());
    EXPECT_EQ(record.find("compiler")->as_string(), "orvo-character-compiler/9");
    EXPECT_TRUE(record.find("validation")->is_object());

    // The retained source and its report share the stem id.sha256, where sha256 is the digest of
    // the package bytes.
    const std::string stem = std::string(SAMPLE_ID) + "." + source_sha256;
    EXPECT_EQ(read_file(directory_ / (stem + ".orvochar")), read_file(package_));
    JsonValue stored = _read_report(directory_ / (stem + ".json"));
    EXPECT_EQ(record.find("source_file")->as_string(), stem + ".orvochar");
    JsonValue printed = record;
    // The printed result is the stored report plus "ok"; with that removed, both serialise to the
    // same text.
    printed.erase("ok");
    EXPECT_EQ(report_json_text(stored), report_json_text(printed));
    const std::string cache = cache_bytes();
    EXPECT_TRUE(_cache_valid(cache));
    EXPECT_EQ(_sha256(cache), record.find("compiled_sha256")->as_string());
    // The digest in the result matches one recomputed from the installed files.
    EXPECT_EQ(_installed_cache_digest(fs::canonical(directory_), SAMPLE_ID),
              record.find("cache_source_digest")->as_string());
    struct stat status {};
    ASSERT_EQ(::stat((directory_ / (stem + ".orvochar")).c_str(), &status), 0);
    // The retained source is readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The same package again: the retained source stays, the cache is replaced with identical bytes.
    auto second = install(package_);
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(cache_bytes(), cache);
    EXPECT_EQ(second.result.find("cache_source_digest")->as_string(), record.find("cache_source_digest")->as_string());
    // No lock file remains once the install has finished.
    EXPECT_FALSE(fs::exists(directory_ / std::string(LOCK_NAME)));
}

TEST_F(Install, InspectAndCandidateIndexAreReadOnly) {
    auto inspected = run_tool({"inspect", package_.string()});
    ASSERT_EQ(inspected.status, 0) << inspected.out;
    EXPECT_EQ(inspected.result.find("action")->as_string(), "inspect");
    EXPECT_FALSE(inspected.result.find("portable")->as_bool());
    EXPECT_EQ(inspected.result.find("short_name")->as_string().empty(), false);

    fs::create_directory(directory_);
    // A wrong index name fails before the package is even read.
    auto wrong = run_tool({"--directory", directory_.string(), "write-candidate-index", (temp_ / "missing").string(),
                           (directory_ / "index.tsv").string()});
    EXPECT_EQ(error_of(wrong), "candidate index must use the launcher's exact file inside the character directory");

    const fs::path index = directory_ / ".launcher-character-candidate.tsv";
    auto written =
        run_tool({"--directory", directory_.string(), "write-candidate-index", package_.string(), index.string()});
    ASSERT_EQ(written.status, 0) << written.out;
    std::string text = read_file(index);
    // A header naming the format, then one record line.
    ASSERT_TRUE(text.starts_with("orvo-character-candidate-v7\n"));
    std::string line = text.substr(text.find('\n') + 1);
    ASSERT_TRUE(line.ends_with("\n"));
    // 59 tabs make 60 fields, and two newlines in all leave exactly one record after the header.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 59);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_TRUE(line.starts_with(std::string(SAMPLE_ID) + "\t"));
    // The second field is the display name in lowercase hex, 26 digits for its 13 bytes.
    EXPECT_EQ(line.substr(line.find('\t') + 1, 26), "53616d706c652057616c6b6572");  // "Sample Walker"
    for (char c : text) EXPECT_TRUE(c == '\t' || c == '\n' || (c >= 0x20 && c < 0x7F));
    // Nothing but the index was written.
    EXPECT_EQ(snapshot(directory_).size(), 1u);
}

// Splits at every tab, so n tabs give n + 1 fields and a line without tabs gives one field; the
// last field keeps any trailing newline.
std::vector<std::string> tab_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// All 60 fields of the sample's candidate index, as recorded: the names, digests and every count taken
// from the compile report, in the launcher's order.
TEST_F(Install, CandidateIndexOfTheSampleHoldsItsRecordedFields) {
    fs::create_directory(directory_);
    const fs::path index = directory_ / ".launcher-character-candidate.tsv";
    auto written =
        run_tool({"--directory", directory_.string(), "write-candidate-index", package_.string(), index.string()});
    ASSERT_EQ(written.status, 0) << written.out;
    const std::string text = read_file(index);
    const std::string recorded =
        read_file(test::source_dir() / "tests" / "manager" / "golden" / "sample-walker.candidate.tsv");
    // Field-by-field comparison names the first field that differs; the whole-text check after it
    // also covers the header.
    const std::vector<std::string> fields = tab_fields(text.substr(text.find('\n') + 1));
    const std::vector<std::string> expected = tab_fields(recorded.substr(recorded.find('\n') + 1));
    ASSERT_EQ(fields.size(), expected.size());
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i + 1;
    EXPECT_EQ(text, recorded);
}

TEST_F(Install, StateAndConflictsUnderTheLock) {
    ASSERT_EQ(install(package_).status, 0);
    const fs::path enabled = directory_ / "sample-walker.orcc";
    const fs::path disabled = directory_ / "sample-walker.orcc.disabled";

    // A disabled character stays disabled.
    fs::rename(enabled, disabled);
    auto over_disabled = install(revised_);
    ASSERT_EQ(over_disabled.status, 0) << over_disabled.out;
    EXPECT_FALSE(over_disabled.result.find("enabled")->as_bool());
    EXPECT_EQ(over_disabled.result.find("cache_file")->as_string(), "sample-walker.orcc.disabled");
    EXPECT_FALSE(fs::exists(enabled));

    // Both caches present.
    fs::copy_file(disabled, enabled);
    auto before = snapshot(directory_);
    // With both cache names present the install refuses and leaves every file as it was.
    EXPECT_EQ(error_of(install(package_)), "character 'sample-walker' has both enabled and disabled caches");
    EXPECT_EQ(snapshot(directory_), before);
    fs::remove(enabled);

    // A content address holding other bytes: nothing is written.
    TempDir other;
    build_sample_package(other / "third.orvochar", [](JsonValue& manifest) { manifest.set("display_name", "Third"); });
    const std::string third_sha = _sha256(read_file(other / "third.orvochar"));
    // Plants other bytes at the content address the third package will need.
    test::write_file(directory_ / ("sample-walker." + third_sha + ".orvochar"), "not the package");
    before = snapshot(directory_);
    EXPECT_EQ(error_of(install(other / "third.orvochar")), "content-addressed source path contains different bytes");
    EXPECT_EQ(snapshot(directory_), before);
}

TEST_F(Install, ReviewedInstallChecksBothDigests) {
    const std::string package_sha = _sha256(read_file(package_));
    const std::string revised_sha = _sha256(read_file(revised_));
    const std::string dir = directory_.string();
    // install-reviewed takes the package, the digest it was reviewed at, and the installed cache
    // digest seen at review, where "absent" means no character of this id was installed.
    auto reviewed = run_tool({"--directory", dir, "install-reviewed", package_.string(), package_sha, "absent"});
    ASSERT_EQ(reviewed.status, 0) << reviewed.out;
    EXPECT_EQ(reviewed.result.find("action")->as_string(), "install-reviewed");
    const std::string first_digest = reviewed.result.find("cache_source_digest")->as_string();

    // A character of this id now exists, so expecting "absent" is refused.
    EXPECT_EQ(error_of(run_tool({"--directory", dir, "install-reviewed", revised_.string(), revised_sha, "absent"})),
              "a character with this id was installed after review; review the update before installing");
    // Expecting the first install's digest matches, so the revision replaces it.
    auto onto_first = run_tool({"--directory", dir, "install-reviewed", revised_.string(), revised_sha, first_digest});
    ASSERT_EQ(onto_first.status, 0) << onto_first.out;
    // The first revision is no longer the installed one.
    EXPECT_EQ(
        error_of(run_tool({"--directory", dir, "install-reviewed", package_.string(), package_sha, first_digest})),
        "the installed character changed after review; review the latest revision and try again");

    std::string upper = package_sha;
    // Uppercase hex is refused for either digest, so both must be given in lowercase.
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(error_of(run_tool({"--directory", dir, "install-reviewed", package_.string(), upper, "absent"})),
              "reviewed package digest is invalid");
    std::string upper_digest = first_digest;
    for (char& c : upper_digest) c = static_cast<char>(std::toupper(c));
    EXPECT_EQ(
        error_of(run_tool({"--directory", dir, "install-reviewed", package_.string(), package_sha, upper_digest})),
        "expected installed digest is invalid");

    // Bytes changed after review: refused before the lock is taken (a held lock does not matter).
    test::write_file(directory_ / std::string(LOCK_NAME), "pid=1\n");
    auto changed = run_tool({"--directory", dir, "install-reviewed", package_.string(), revised_sha, "absent"});
    EXPECT_EQ(error_of(changed), "the package file changed after review; validate the new bytes before installing");
}

TEST_F(Install, PortablePackages) {
    const fs::path portable = temp_ / "out" / "portable.orvochar";
    // prepare writes a portable package, one that carries a compiled cache, and reports its
    // digest.
    auto prepared = run_tool({"prepare", package_.string(), portable.string()});
    ASSERT_EQ(prepared.status, 0) << prepared.out;
    EXPECT_EQ(prepared.result.find("package_sha256")->as_string(), _sha256(read_file(portable)));
    auto inspected = run_tool({"inspect", portable.string()});
    ASSERT_EQ(inspected.status, 0) << inspected.out;
    EXPECT_TRUE(inspected.result.find("portable")->as_bool());
    EXPECT_EQ(inspected.result.find("compiled_sha256")->as_string(),
              prepared.result.find("compiled_sha256")->as_string());
    ASSERT_EQ(install(portable).status, 0);

    // A portable package whose cache belongs to other source bytes.
    const fs::path revised_portable = temp_ / "revised-portable.orvochar";
    ASSERT_EQ(run_tool({"prepare", revised_.string(), revised_portable.string()}).status, 0);
    std::string revised_bytes = read_file(revised_portable);
    probe::ZipReader reader(revised_bytes);
    std::string foreign_cache;
    // Takes the compiled cache from the revised portable package and grafts it onto the original
    // sample, so the cache belongs to other source bytes.
    for (const auto& entry : reader.entries()) {
        if (entry.name == "compiled.orcc") foreign_cache = reader.read_declared(entry);
    }
    ASSERT_FALSE(foreign_cache.empty());
    const fs::path mismatched = temp_ / "mismatched.orvochar";
    probe::add_compiled_cache(package_, foreign_cache, mismatched);
    EXPECT_EQ(error_of(run_tool({"inspect", mismatched.string()})),
              "portable package cache does not match its source model and manifest");
}

TEST_F(Install, OversizedPackageIsRefusedBeforeReading) {
    const fs::path huge = temp_ / "huge.orvochar";
    { std::ofstream(huge).put('x'); }
    // One byte over the limit in the message; refusing it without writing or reading the body
    // shows the size is checked first.
    fs::resize_file(huge, 536870913);  // sparse: nothing is really written
    EXPECT_EQ(error_of(run_tool({"inspect", huge.string()})), "character package exceeds 536870912 bytes");
}

// A real third-party model that passes every check before the compiler, which refuses it: the failure is
// reported as the compiler's own line and nothing is written.
TEST_F(Install, CompilerRefusalOfACorpusCharacter) {
    // The manifest names the corpus model's own animation states and joints, so every check before
    // the compiler passes.
    JsonValue manifest = test::valid_manifest(2);
    manifest.set("id", "emoji-heart");
    manifest.set(
        "animations",
        json_loads_strict(
            R"({"disabled_states":[],"fallback":"pulsating","states":{"race.steer":"multiple_hearts","select.idle":"pulsating"}})"));
    manifest.set("sockets", json_loads_strict(R"({"head":"emoji_heart_jnt_03.15","seat":"emoji_heart_jnt_01.13"})"));
    test::write_file(temp_ / "manifest.json", _json_bytes(manifest));
    probe::build_package(test::corpus_dir() / "glb/babylon/emoji_heart.glb", temp_ / "manifest.json",
                         test::corpus_dir() / "glb/khronos/LICENSES/CC-BY-4.0.txt", temp_ / "heart.orvochar");
    auto refused = install(temp_ / "heart.orvochar");
    // Exit status 2 accompanies the compiler's refusal here.
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(error_of(refused), "joint scale animation requires a normal-matrix palette in a later renderer profile");
    // No file was written into the character directory.
    EXPECT_TRUE(snapshot(directory_).empty());
}

TEST(CacheValid, HeaderChecksumAndSize) {
    // A 928-byte cache: magic "ORCC", 2 at byte 4, and 928 (0x03A0) as little-endian 16-bit values
    // at bytes 8 and 12, with every other byte zero.
    std::string cache(928, '\0');
    cache.replace(0, 4, "ORCC");
    cache[4] = 2;
    cache[8] = static_cast<char>(928 & 0xFF);
    cache[9] = static_cast<char>(928 >> 8);
    cache[12] = static_cast<char>(928 & 0xFF);
    cache[13] = static_cast<char>(928 >> 8);
    EXPECT_TRUE(_cache_valid(cache));
    // One byte more than the recorded size.
    std::string longer = cache + "x";
    EXPECT_FALSE(_cache_valid(longer));  // size field disagrees
    longer[12] = static_cast<char>(929 & 0xFF);
    EXPECT_FALSE(_cache_valid(longer));  // CRC of "x" is not 0
    // One byte short of the recorded size also fails.
    EXPECT_FALSE(_cache_valid(cache.substr(0, 927)));
}

// Children of this process, as the kernel lists them for each of its threads.
std::size_t child_processes() {
    // Reads Linux /proc: each thread's children file lists the pids it started, so summing over
    // all threads counts the process's children.
    std::size_t count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t child = 0; children >> child;) ++count;
    }
    return count;
}

// The hook lambda below captures nothing, so it reports through this global.
std::size_t children_when_the_validator_started = 0;

// The validator starts on the model before the package is verified. When the verification then fails, its
// failure is the one reported; the validator already running is stopped and reaped (no child, not even a
// zombie, is left) and its private directory removed (TearDown: the temporary folder is empty).
TEST_F(Install, AVerificationFailureStopsTheValidatorItStarted) {
    test::ScopedEnvironment validator("ORVO_GLTF_VALIDATOR",
                                      (test::binary_dir() / "validators/gltf_validator").string());
    std::vector<std::pair<std::string, std::string>> members;
    const std::string bytes = read_file(package_);
    const probe::ZipReader reader(bytes);
    for (const auto& entry : reader.entries()) {
        // Same members as the sample except LICENSE.txt, which becomes a space and a newline; the
        // expected error calls it empty, so whitespace-only text counts as empty.
        members.emplace_back(entry.name, entry.name == "LICENSE.txt" ? " \n" : reader.read_declared(entry));
    }
    std::vector<std::pair<std::string_view, std::string_view>> views(members.begin(), members.end());
    const fs::path blank_license = temp_ / "blank-license.orvochar";
    test::write_file(blank_license, probe::_package_archive(views));

    set_test_hook([](std::string_view point) {
        if (point == "validator-started") children_when_the_validator_started = child_processes();
    });
    try {
        // Called in this process, so the validator is a child of the test itself.
        orvo::manager::install(blank_license, directory_);
        ADD_FAILURE() << "installed";
    } catch (const ManagerError& error) {
        EXPECT_STREQ(error.what(), "invalid source package: LICENSE.txt is empty");
    }
    set_test_hook(nullptr);
    // Exactly one child ran while the validator was started, and none remain.
    EXPECT_EQ(children_when_the_validator_started, 1u);
    EXPECT_EQ(child_processes(), 0u);
    errno = 0;
    // waitpid(-1, ..., WNOHANG) fails with ECHILD only when no child exists at all, so an unreaped
    // zombie would fail here.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // The character directory was not even created.
    EXPECT_FALSE(fs::exists(directory_));
}

// Crash safety: the install is killed at each point between its writes.
class InstallCrash : public Install, public ::testing::WithParamInterface<const char*> {};

TEST_P(InstallCrash, PreviousCacheIntactOrNewOneComplete) {
    ASSERT_EQ(install(package_).status, 0);
    const std::string old_cache = cache_bytes();
    auto killed =
        test::run_program(ORVO_HOOKED_TOOL, {"--directory", directory_.string(), "install", revised_.string()},
                          {{"ORVO_TEST_KILL_AT", GetParam()},
                           {"ORVO_GLTF_VALIDATOR", (test::binary_dir() / "validators/gltf_validator").string()}});
    // run_program reports a death by signal as 128 plus the signal number.
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    const std::string after = cache_bytes();
    // The enabled cache is either the old bytes or a complete, valid new cache.
    EXPECT_TRUE(after == old_cache || _cache_valid(after));
    // Only a kill at after-cache leaves the new cache; every other point leaves the old one.
    EXPECT_EQ(after == old_cache, std::string_view(GetParam()) != "after-cache");
    // The content address only ever holds complete bytes.
    const fs::path source = directory_ / ("sample-walker." + _sha256(read_file(revised_)) + ".orvochar");
    if (fs::exists(source)) {
        EXPECT_EQ(read_file(source), read_file(revised_));
    }
    // The killed run left its lock; once a person removes it, a later install succeeds.
    fs::remove(directory_ / std::string(LOCK_NAME));
    auto again = install(revised_);
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(_cache_valid(cache_bytes()));
    // The killed process's temporary directory is not ours to check.
    for (const auto& entry : fs::directory_iterator(temp_ / "tmp")) fs::remove_all(entry.path());
}

INSTANTIATE_TEST_SUITE_P(Points, InstallCrash,
                         ::testing::Values("before-source", "before-record", "before-cache", "after-cache"));

// Killed after the source package was staged and synced but before it got its content address: the
// address stays free (no truncated file blocks the retry) and the retry publishes it whole.
TEST_F(Install, AKillBetweenStagingAndPublishingLeavesNoSourceAndTheRetrySucceeds) {
    const std::string source_name = "sample-walker." + _sha256(read_file(package_)) + ".orvochar";
    auto killed =
        test::run_program(ORVO_HOOKED_TOOL, {"--directory", directory_.string(), "install", package_.string()},
                          {{"ORVO_TEST_KILL_AT", "source-staged"},
                           {"ORVO_GLTF_VALIDATOR", (test::binary_dir() / "validators/gltf_validator").string()}});
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    EXPECT_FALSE(fs::exists(directory_ / source_name));
    // What the killed run leaves is its complete staging file, inert under a hidden name.
    std::vector<std::string> staged;
    for (const auto& [name, bytes] : snapshot(directory_)) {
        // A staging file is named after the source with a leading dot and some suffix.
        if (name.starts_with("." + source_name + ".")) {
            staged.push_back(name);
            EXPECT_EQ(bytes, read_file(package_)) << name;
        }
    }
    // Exactly one staging file, holding the whole package.
    EXPECT_EQ(staged.size(), 1u);

    // With the stale lock removed, the retry publishes the source despite the leftover staging
    // file.
    fs::remove(directory_ / std::string(LOCK_NAME));
    auto again = install(package_);
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(read_file(directory_ / source_name), read_file(package_));
    EXPECT_TRUE(_cache_valid(cache_bytes()));
    for (const auto& entry : fs::directory_iterator(temp_ / "tmp")) fs::remove_all(entry.path());
}

TEST_F(Install, ConcurrentInstallsOneCommits) {
    const std::string validator = (test::binary_dir() / "validators/gltf_validator").string();
    // The hooked tool creates paused once it stops; writing resume lets it go on.
    const fs::path paused = temp_ / "paused", resume = temp_ / "resume";
    auto first = std::async(std::launch::async, [&] {
        return test::run_program(ORVO_HOOKED_TOOL, {"--directory", directory_.string(), "install", package_.string()},
                                 {{"ORVO_TEST_PAUSE_AT", "before-source"},
                                  {"ORVO_TEST_PAUSED", paused.string()},
                                  {"ORVO_TEST_RESUME", resume.string()},
                                  {"ORVO_GLTF_VALIDATOR", validator}});
    });
    // Polls up to 6000 * 10 ms, 60 seconds, the same bound the hook waits for resume.
    for (int i = 0; i < 6000 && !fs::exists(paused); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(paused));
    // The first run holds the lock; the second fails at once.
    auto second = install(revised_);
    EXPECT_EQ(error_of(second),
              "another character import is active (remove the lock only after confirming no importer is running)");
    test::write_file(resume, "go");
    auto committed = first.get();
    EXPECT_EQ(committed.status, 0) << committed.out;
    // The cache on disk is the one the paused run committed.
    EXPECT_EQ(_sha256(cache_bytes()), committed.result.find("compiled_sha256")->as_string());
    EXPECT_FALSE(fs::exists(directory_ / std::string(LOCK_NAME)));
}

}  // namespace
}  // namespace orvo::manager
