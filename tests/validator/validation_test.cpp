/*
 * Tests the validation run against the fake validator through _validate_with_installation, which
 * is given the shipped manifest and skips verification. It covers what the validator is handed,
 * the record and summary built from its report, and the fixed order in which output faults are
 * judged. It also covers the bounds on output and run time, the cleanup of a killed or abandoned
 * run, and each schema check on the report. Separate tests cover validate_glb_bytes's input checks
 * before any run, the manifest check that refuses a copied fake, and the decoding of the last
 * stderr line.
 */
#include "validator/validation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "foundation/json.hpp"
#include "support/paths.hpp"
#include "validator/digest.hpp"
#include "validator/errors.hpp"
#include "validator/pins.hpp"
#include "validator/support/validator_fixtures.hpp"

namespace orvo::validator {
namespace {

namespace fs = std::filesystem;

// Runs the fake validator through every step after verification. The fake prints the report the test
// wrote, with the exit status and diagnostics the test chose. TMPDIR points into the test's folder, so
// that the run's private directory can be seen to be gone afterwards.
class FakeValidatorRun : public ::testing::Test {
   protected:
    void SetUp() override {
        // Runs create their private folder under TMPDIR, so TearDown finds a leftover there after
        // any test that left one behind.
        fs::create_directory(dir / "tmp");
        env.set("TMPDIR", (dir / "tmp").string());
    }
    void TearDown() override { EXPECT_TRUE(test::directory_names(dir / "tmp").empty()); }

    // The fake is driven by environment variables: the bytes it prints on stdout, its exit status
    // and its stderr text. Raw bytes let malformed output be tested.
    void print_bytes(const std::string& stdout_bytes, int status = 0, const std::string& stderr_text = "") {
        test::write_file(dir / "stdout", stdout_bytes);
        env.set("ORVO_FAKE_STDOUT_FILE", (dir / "stdout").string());
        env.set("ORVO_FAKE_EXIT", std::to_string(status));
        env.set("ORVO_FAKE_STDERR_TEXT", stderr_text);
    }
    void print(const JsonValue& report, int status = 0, const std::string& stderr_text = "") {
        print_bytes(report_json_text(report), status, stderr_text);
    }

    JsonValue validate(const std::string& payload = "glTF model bytes") {
        // The last argument is the timeout in seconds; the hung-validator test passes 1 and sees
        // "exceeded 1 seconds".
        return _validate_with_installation(payload, test::fake_validator(), test::shipped_build_manifest(), 30);
    }
    std::string failure(const std::string& payload = "glTF model bytes") {
        try {
            validate(payload);
        } catch (const ValidatorError& error) {
            return error.what();
        }
        // A placeholder instead of a throw, so EXPECT_EQ prints an unexpected success as a
        // readable mismatch.
        return "(no ValidatorError)";
    }

    test::TempDir dir;
    test::ScopedEnvironment env;
};

TEST_F(FakeValidatorRun, PassesTheFixedArgumentsInAPrivateDirectoryAndBuildsTheRecord) {
    fs::create_directory(dir / "record");
    // The fake writes what it received into this folder: argv, working folder, stdin and copies of
    // its input files.
    env.set("ORVO_FAKE_RECORD_DIR", (dir / "record").string());
    JsonValue messages = JsonValue::array();
    messages.push_back(test::report_message("UNUSED_OBJECT", 2, "/images/0"));
    JsonValue report = test::contract_report(0, messages);
    JsonValue info = JsonValue::object();
    info.set("anything", JsonValue::array({1, "two", 3.5}));
    // "info" passes the top-level schema check, unlike "timestamp" below, and its contents are not
    // inspected.
    report.set("info", info);
    print(report);

    // The 0xFF byte is not UTF-8; model.glb matching it shows the payload is written byte for
    // byte.
    const std::string payload = "glTF\x02 binary \xFF bytes";
    JsonValue record = validate(payload);

    // The program path comes first, then the fixed flags; the config and model are given as
    // relative names, so they resolve inside the private working folder.
    EXPECT_EQ(test::read_file(dir / "record" / "argv.txt"),
              test::fake_validator().string() +
                  "\n--stdout\n--validate-resources\n--no-write-timestamp\n--no-absolute-path\n--no-messages\n"
                  "--config\nvalidator-config.yaml\nmodel.glb\n");
    const fs::path working = test::read_file(dir / "record" / "cwd.txt");
    // The working folder is a fresh directory directly under the canonical form of TMPDIR.
    EXPECT_EQ(working.parent_path(), fs::canonical(dir / "tmp"));
    EXPECT_THAT(working.filename().string(), ::testing::StartsWith("orvo-gltf-validation."));
    EXPECT_EQ(test::read_file(dir / "record" / "stdin.txt"), "null");
    EXPECT_EQ(test::read_file(dir / "record" / "model.glb"), payload);
    // The issue limit written to the config is the same 256 that the record reports as max_issues
    // and that the message-list bound enforces.
    EXPECT_EQ(test::read_file(dir / "record" / "validator-config.yaml"), "max-issues: 256\n");

    const JsonValue manifest = test::shipped_build_manifest();
    JsonValue validator = JsonValue::object();
    validator.set("version", "2.0.0-dev.3.10");
    validator.set("commit", VALIDATOR_COMMIT);
    validator.set("target", "linux-x86_64");
    validator.set("distribution", "official-release");
    validator.set("build_executable_sha256", PINNED_BUILD_SHA256_LINUX_X86_64);
    // The digest is taken from the manifest, not from hashing the fake that actually ran.
    validator.set("executable_sha256", *manifest.find("executable_sha256"));
    validator.set("max_issues", 256);
    JsonValue expected = JsonValue::object();
    expected.set("schema", "orvo-gltf-validation-v1");
    expected.set("source_sha256", sha256_bytes(payload));
    expected.set("valid", true);
    expected.set("validator", validator);
    expected.set("report", report);  // "info" kept as it came
    // Compared as text, so key order and number formatting count as well as values.
    EXPECT_EQ(report_json_text(record), report_json_text(expected));

    // The summary flattens the record: counts from the report's issues, truncation as
    // diagnostics_truncated, and the validator fields with a validator_ prefix.
    JsonValue summary = _validation_summary(record);
    EXPECT_EQ(report_json_text(summary),
              "{\n"
              "  \"diagnostics_truncated\": false,\n"
              "  \"errors\": 0,\n"
              "  \"hints\": 0,\n"
              "  \"infos\": 0,\n"
              "  \"schema\": \"orvo-gltf-validation-v1\",\n"
              "  \"source_sha256\": \"" +
                  sha256_bytes(payload) +
                  "\",\n"
                  "  \"validator_commit\": \"" +
                  std::string(VALIDATOR_COMMIT) +
                  "\",\n"
                  "  \"validator_sha256\": \"" +
                  manifest.find("executable_sha256")->as_string() +
                  "\",\n"
                  "  \"validator_target\": \"linux-x86_64\",\n"
                  "  \"validator_version\": \"2.0.0-dev.3.10\",\n"
                  "  \"warnings\": 0\n"
                  "}\n");
}

TEST_F(FakeValidatorRun, ARecordOfAnInvalidModelIsReturnedNotThrown) {
    JsonValue messages = JsonValue::array();
    messages.push_back(test::report_message("ACCESSOR_INVALID", 0));
    // Exit status 1 with one counted error is consistent, so an invalid model yields a record
    // rather than an exception.
    print(test::contract_report(1, messages), 1);
    JsonValue record = validate();
    EXPECT_FALSE(record.find("valid")->as_bool());
    EXPECT_EQ(*_validation_summary(record).find("errors"), JsonValue(1));
}

TEST_F(FakeValidatorRun, OutputIsJudgedInItsFixedOrder) {
    // No report at all outranks the exit status.
    print_bytes("", 2, "boom\n");
    EXPECT_EQ(failure(), "glTF Validator report is not strict UTF-8 JSON");
    print_bytes("{\"uri\": NaN}", 0);
    EXPECT_EQ(failure(), "non-finite JSON number: NaN");
    print_bytes("[1]", 0);
    EXPECT_EQ(failure(), "glTF Validator report root must be an object");

    JsonValue bad_uri = test::contract_report();
    bad_uri.set("uri", "other.glb");
    // The wrong uri outranks the bad exit status 3.
    print(bad_uri, 3);
    EXPECT_EQ(failure(), "glTF Validator report identifies the wrong input");

    // The whole text is stripped to "first line\n\n  last line", and its last line "  last line"
    // is appended after ": ", giving three spaces.
    print(test::contract_report(), 3, "  first line\n\n  last line  \n \t\n");
    // White space is removed around the whole text, not around its last line.
    EXPECT_EQ(failure(), "glTF Validator exited 3:   last line");
    // When the stderr is only white space, no ": " suffix is added.
    print(test::contract_report(), 3, " \n\t ");
    EXPECT_EQ(failure(), "glTF Validator exited 3");
    print(test::contract_report(), 3);
    EXPECT_EQ(failure(), "glTF Validator exited 3");

    // Agreement is checked last: 0 errors needs exit 0 and errors need exit 1, so both pairs here
    // disagree.
    print(test::contract_report(0), 1);
    EXPECT_EQ(failure(), "glTF Validator exit status disagrees with its report");
    print(test::contract_report(2), 0);
    EXPECT_EQ(failure(), "glTF Validator exit status disagrees with its report");
}

TEST_F(FakeValidatorRun, ASignalledValidatorReportsTheNegatedSignal) {
    print(test::contract_report(), 0, "dying\n");
    env.set("ORVO_FAKE_SIGNAL", "9");
    // Death by signal 9 is reported as -9 with the last stderr line, even though the printed
    // report is fine.
    EXPECT_EQ(failure(), "glTF Validator exited -9: dying");
}

TEST_F(FakeValidatorRun, BoundsOfTheRunAndOfTheRecord) {
    print(test::contract_report(), 0);
    // 200 KiB of stderr is over the diagnostic bound.
    env.set("ORVO_FAKE_STDERR_FILL", std::to_string(200 * 1024));
    EXPECT_EQ(failure(), "glTF Validator emitted an oversized report or diagnostic");
    // nullopt removes the variable, so later runs print no filler.
    env.set("ORVO_FAKE_STDERR_FILL", std::nullopt);

    // Under 8 MiB as printed, over it as report JSON text (each "é" becomes \u00e9).
    JsonValue messages = JsonValue::array();
    JsonValue message = test::report_message("WIDE", 2);
    std::string wide;
    for (int i = 0; i < 1500000; ++i) wide += "\xC3\xA9";
    message.set("message", wide);
    messages.push_back(message);
    // Compact UTF-8 output keeps the characters raw, so the printed stdout stays under the bound.
    print_bytes(compact_utf8_json(test::contract_report(0, messages)), 0);
    EXPECT_EQ(failure(), "canonical glTF Validator report exceeds its bound");
}

TEST_F(FakeValidatorRun, AHungValidatorLeavesNothingBehind) {
    print(test::contract_report(), 0);
    env.set("ORVO_FAKE_PID_FILE", (dir / "pid").string());
    env.set("ORVO_FAKE_SLEEP_SECONDS", "30");
    try {
        // A 1-second timeout against a fake that sleeps 30 seconds.
        _validate_with_installation("model", test::fake_validator(), test::shipped_build_manifest(), 1);
        ADD_FAILURE();
    } catch (const ValidatorError& error) {
        EXPECT_STREQ(error.what(), "glTF Validator exceeded 1 seconds");
    }
    // The fake wrote its pid before sleeping; it must be gone or a zombie within process_gone's 3
    // seconds.
    EXPECT_TRUE(test::process_gone(test::read_pid(dir / "pid")));
}

// A validation started in the background and given up before its result is taken (its caller failed
// meanwhile) is stopped at once: the validator is killed and reaped, no child is left, not even a zombie,
// and its private directory is removed (TearDown).
TEST_F(FakeValidatorRun, AStartedValidationGivenUpLeavesNothingBehind) {
    print(test::contract_report(), 0);
    env.set("ORVO_FAKE_PID_FILE", (dir / "pid").string());
    env.set("ORVO_FAKE_SLEEP_SECONDS", "30");
    {
        // Scoped so the StartedValidation is destroyed at the closing brace while the fake is
        // still asleep.
        StartedValidation started =
            _start_with_installation("model", test::fake_validator(), test::shipped_build_manifest(), 30);
        // Waits up to 30 seconds (3000 × 10 ms) for the pid file, so destruction meets a validator
        // that is really running.
        for (int i = 0; i < 3000 && !fs::exists(dir / "pid"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(fs::exists(dir / "pid"));
    }
    EXPECT_TRUE(test::process_gone(test::read_pid(dir / "pid")));
    // errno is cleared so that a stale value cannot satisfy the check below.
    errno = 0;
    // waitpid(-1) failing with ECHILD means this process has no child at all, so the validator was
    // reaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// What fails before the validator runs is kept for finish(), so the caller decides what ranks first; the
// result is then exactly that of validate_glb_bytes.
TEST_F(FakeValidatorRun, AStartedValidationReportsThroughFinish) {
    // Empty input is accepted at construction, and its error is raised only by finish().
    StartedValidation empty{std::string_view()};
    EXPECT_THAT([&] { empty.finish(); },
                ::testing::ThrowsMessage<ValidatorError>(::testing::StrEq("GLB input must be non-empty bytes")));
    // A missing executable likewise fails only when finish() is called.
    StartedValidation unstartable = _start_with_installation("model", dir / "missing", test::shipped_build_manifest());
    EXPECT_THAT([&] { unstartable.finish(); },
                ::testing::ThrowsMessage<ValidatorError>(::testing::StartsWith("could not start glTF Validator: ")));

    print(test::contract_report(), 0);
    const std::string payload = "glTF model bytes";
    StartedValidation started =
        _start_with_installation(payload, test::fake_validator(), test::shipped_build_manifest());
    // The result of finish() must equal that of a synchronous run on the same fake output.
    EXPECT_EQ(report_json_text(started.finish()), report_json_text(validate()));
}

JsonValue with_issues(std::string_view key, JsonValue value) {
    JsonValue report = test::contract_report();
    // Replaces or adds one key inside issues and leaves the rest of the contract report as it is.
    report.find("issues")->set(key, std::move(value));
    return report;
}

JsonValue with_message(const std::function<void(JsonValue&)>& change) {
    JsonValue message = test::report_message("CODE", 1);
    change(message);
    JsonValue messages = JsonValue::array();
    // A valid message comes first, so each fault is reported at index 1; indices count from 0.
    messages.push_back(test::report_message("FIRST", 2));
    messages.push_back(message);
    return test::contract_report(0, messages);
}

TEST_F(FakeValidatorRun, EveryReportCheckHasItsMessage) {
    JsonValue extra_key = test::contract_report();
    extra_key.set("timestamp", "now");
    JsonValue missing_key = test::contract_report();
    missing_key.erase("validatorVersion");
    JsonValue wrong_type = test::contract_report();
    wrong_type.set("mimeType", "model/gltf+json");
    JsonValue version = test::contract_report();
    version.set("validatorVersion", "2.0.0-dev.3.9");
    JsonValue issues_extra = with_issues("numHidden", 0);
    JsonValue issues_missing = test::contract_report();
    issues_missing.find("issues")->erase("truncated");
    JsonValue too_many = JsonValue::array();
    // 257 messages are one over the 256 limit; at_limit sits exactly on it.
    for (int i = 0; i < 257; ++i) too_many.push_back(test::report_message("X", 2));
    JsonValue at_limit = JsonValue::array();
    for (int i = 0; i < 256; ++i) at_limit.push_back(test::report_message("X", 2));

    struct Case {
        const char* name;
        JsonValue report;
        const char* message;
    };
    // A messages value that is not an array shares the bound message. Counts must be integers, so
    // 1.0, true and "0" are refused. A message needs exactly one of pointer and offset, and the
    // offset must not be negative.
    const Case cases[] = {
        {"extra top-level key", extra_key, "glTF Validator report has an unexpected top-level schema"},
        {"missing top-level key", missing_key, "glTF Validator report has an unexpected top-level schema"},
        {"uri",
         [] {
             auto r = test::contract_report();
             r.set("uri", 1);
             return r;
         }(),
         "glTF Validator report identifies the wrong input"},
        {"mimeType", wrong_type, "glTF Validator did not recognize a GLB input"},
        {"validatorVersion", version, "glTF Validator report version changed"},
        {"issues not an object",
         [] {
             auto r = test::contract_report();
             r.set("issues", JsonValue::array());
             return r;
         }(),
         "glTF Validator issues object has an unexpected schema"},
        {"issues extra key", issues_extra, "glTF Validator issues object has an unexpected schema"},
        {"issues missing key", issues_missing, "glTF Validator issues object has an unexpected schema"},
        {"numErrors negative", with_issues("numErrors", -1), "glTF Validator numErrors is invalid"},
        {"numWarnings real", with_issues("numWarnings", 1.0), "glTF Validator numWarnings is invalid"},
        {"numInfos boolean", with_issues("numInfos", true), "glTF Validator numInfos is invalid"},
        {"numHints text", with_issues("numHints", "0"), "glTF Validator numHints is invalid"},
        {"messages not an array", with_issues("messages", JsonValue::object()),
         "glTF Validator message list exceeds its configured bound"},
        {"257 messages", with_issues("messages", too_many), "glTF Validator message list exceeds its configured bound"},
        {"truncated null", with_issues("truncated", nullptr), "glTF Validator truncated flag is invalid"},
        {"message not an object", with_issues("messages", JsonValue::array({1})),
         "glTF Validator message 0 is malformed"},
        {"message extra key", with_message([](JsonValue& m) { m.set("hint", "x"); }),
         "glTF Validator message 1 is malformed"},
        {"message without code", with_message([](JsonValue& m) { m.erase("code"); }),
         "glTF Validator message 1 is malformed"},
        {"message text", with_message([](JsonValue& m) { m.set("message", 5); }),
         "glTF Validator message 1 text is malformed"},
        {"severity boolean", with_message([](JsonValue& m) { m.set("severity", true); }),
         "glTF Validator message 1 severity is invalid"},
        {"severity 4", with_message([](JsonValue& m) { m.set("severity", 4); }),
         "glTF Validator message 1 severity is invalid"},
        {"both locations", with_message([](JsonValue& m) { m.set("offset", 0); }),
         "glTF Validator message 1 location is ambiguous"},
        {"no location", with_message([](JsonValue& m) { m.erase("pointer"); }),
         "glTF Validator message 1 location is ambiguous"},
        {"pointer", with_message([](JsonValue& m) { m.set("pointer", nullptr); }),
         "glTF Validator message 1 pointer is invalid"},
        {"offset", with_message([](JsonValue& m) {
             m.erase("pointer");
             m.set("offset", -4);
         }),
         "glTF Validator message 1 offset is invalid"},
    };
    for (const Case& c : cases) {
        // Each case is printed with exit 0, so only the report schema can fail.
        print(c.report, 0);
        EXPECT_EQ(failure(), c.message) << c.name;
    }
    // Accepted edges: 256 messages, an offset instead of a pointer, counts that disagree with the list.
    print(with_issues("messages", at_limit), 0);
    EXPECT_NO_THROW(validate());
    print(with_message([](JsonValue& m) {
        m.erase("pointer");
        m.set("offset", 12);
    }));
    EXPECT_NO_THROW(validate());
    // numErrors 3 with an empty list and exit 1 is accepted and marked invalid.
    print(test::contract_report(3), 1);
    EXPECT_FALSE(validate().find("valid")->as_bool());
}

TEST(ValidateGlbBytes, RefusesEmptyAndOversizedInputBeforeAnythingElse) {
    // With the variable unset, any attempt to resolve the installation fails, so only checks that
    // come before it can pass.
    test::ScopedEnvironment env("ORVO_GLTF_VALIDATOR", std::nullopt);
    EXPECT_THROW(
        {
            try {
                validate_glb_bytes("");
            } catch (const ValidatorError& error) {
                EXPECT_STREQ(error.what(), "GLB input must be non-empty bytes");
                throw;
            }
        },
        ValidatorError);
    // A reserved, never touched mapping: the size is refused before a byte is read.
    const std::size_t oversized_bytes = MAX_GLB_BYTES + 1;
    // NORESERVE asks for address space only, so the oversized view costs no memory as long as it
    // is never read.
    void* mapping = ::mmap(nullptr, oversized_bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    const std::string_view oversized(static_cast<const char*>(mapping), oversized_bytes);
    try {
        validate_glb_bytes(oversized);
        ADD_FAILURE();
    } catch (const ValidatorError& error) {
        EXPECT_STREQ(error.what(), "GLB input exceeds 536870912 bytes");
    }
    ::munmap(mapping, oversized_bytes);
    // The installation is resolved only after the size check: here it fails to resolve.
    try {
        // One byte passes the size check, so the failure moves on to resolving the installation.
        validate_glb_bytes("x");
        ADD_FAILURE();
    } catch (const ValidatorError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("requires ORVO_GLTF_VALIDATOR"));
    }
}

TEST(ValidateGlbBytes, AFakeValidatorNeverPassesVerification) {
    test::TempDir dir;
    // The fake is copied beside a copy of the shipped manifest, so verification compares it
    // against the shipped build's recorded values and refuses it at executable_bytes.
    fs::copy_file(test::fake_validator(), dir / "gltf_validator");
    test::write_file(dir / "gltf_validator.manifest.json", test::read_file(test::shipped_manifest()));
    try {
        validate_glb_bytes("glTF", dir / "gltf_validator", dir / "gltf_validator.manifest.json");
        ADD_FAILURE();
    } catch (const ValidatorError& error) {
        EXPECT_THAT(error.what(), ::testing::StartsWith("glTF Validator manifest executable_bytes mismatch"));
    }
}

TEST(StderrLastLine, DecodesStripsAndTakesTheLastLine) {
    struct Case {
        std::string bytes;
        std::string line;
    };
    // The whole text is decoded and stripped before the last line is taken, so indentation on that
    // line survives. Each invalid byte becomes one U+FFFD, a cut-off sequence becomes a single
    // U+FFFD, and the no-break space counts as white space.
    const Case cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"one", "one"},
        {"one\ntwo\n", "two"},
        {"one\r\ntwo\r\n\r\n", "two"},
        {"one\n   indented  \n", "   indented"},
        {"one\n two \xC2\x85three", "three"},  // U+0085
        {"a\xE2\x80\xA8"
         "b",
         "b"},  // U+2028
        {"bad \xFF\xFE byte", "bad \xEF\xBF\xBD\xEF\xBF\xBD byte"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
        {"\xC2\xA0 no-break space\xC2\xA0", "no-break space"},
    };
    for (const Case& c : cases) EXPECT_EQ(_stderr_last_line(c.bytes), c.line) << c.bytes;
}

}  // namespace
}  // namespace orvo::validator
