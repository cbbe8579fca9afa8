/*
 * Tests _run_bounded by running a fake validator whose behaviour each test sets through
 * ORVO_FAKE_* environment variables: output sizes, exit status, signals, sleeps, leaving its
 * process group, and starting a grandchild. The fixture gives each test a fresh temporary folder
 * as the working directory and a ScopedEnvironment for those variables. run returns the result,
 * and failure returns the ValidatorError message. Expected messages are compared as exact strings.
 */
#include "validator/bounded_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "support/paths.hpp"
#include "validator/errors.hpp"
#include "validator/support/validator_fixtures.hpp"

namespace orvo::validator {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The short time-out of these tests; the command path always uses VALIDATION_TIMEOUT_SECONDS.
constexpr int SHORT_TIMEOUT_SECONDS = 1;

class BoundedRun : public ::testing::Test {
   protected:
    // The default limit of 30 seconds sits well above any expected run, so only the time-out tests
    // reach their limit.
    BoundedRunResult run(int timeout_seconds = SHORT_TIMEOUT_SECONDS * 30) {
        return _run_bounded({test::fake_validator().string(), "--stdout"}, dir.path(), timeout_seconds);
    }
    // Returns the error text, or a marker that no expected message equals, so a run that
    // unexpectedly succeeds fails the comparison visibly.
    std::string failure(int timeout_seconds = SHORT_TIMEOUT_SECONDS * 30) {
        try {
            run(timeout_seconds);
        } catch (const ValidatorError& error) {
            return error.what();
        }
        return "(no ValidatorError)";
    }

    test::TempDir dir;
    test::ScopedEnvironment env;
};

TEST_F(BoundedRun, CapturesBothStreamsAndTheExitStatus) {
    env.set("ORVO_FAKE_STDERR_TEXT", "diagnostic\n");
    env.set("ORVO_FAKE_STDOUT_FILL", "70000");  // more than one pipe chunk
    env.set("ORVO_FAKE_EXIT", "5");
    // The exit status 5 must come back unchanged, next to the full contents of both streams.
    BoundedRunResult result = run();
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.stdout_bytes, std::string(70000, 'x'));
    EXPECT_EQ(result.stderr_bytes, "diagnostic\n");
}

// Each bound is inclusive: a stream of exactly MAX_REPORT_BYTES or MAX_STDERR_BYTES is returned
// whole. Adding one byte to stdout, or sending 200 KiB to stderr, gives the same oversized
// message.
TEST_F(BoundedRun, AStreamExactlyAtItsBoundIsKeptOneByteMoreIsRefused) {
    env.set("ORVO_FAKE_STDOUT_FILL", std::to_string(MAX_REPORT_BYTES));
    env.set("ORVO_FAKE_STDERR_FILL", std::to_string(MAX_STDERR_BYTES));
    BoundedRunResult result = run();
    EXPECT_EQ(result.stdout_bytes.size(), MAX_REPORT_BYTES);
    EXPECT_EQ(result.stderr_bytes.size(), MAX_STDERR_BYTES);

    const std::string oversized = "glTF Validator emitted an oversized report or diagnostic";
    env.set("ORVO_FAKE_STDOUT_FILL", std::to_string(MAX_REPORT_BYTES + 1));
    // std::nullopt clears the stderr size from the first run, so only stdout is over its bound.
    env.set("ORVO_FAKE_STDERR_FILL", std::nullopt);
    EXPECT_EQ(failure(), oversized);

    // 200 KiB of diagnostics before a clean exit: still oversized.
    env.set("ORVO_FAKE_STDOUT_FILL", "10");
    env.set("ORVO_FAKE_STDERR_FILL", std::to_string(200 * 1024));
    EXPECT_EQ(failure(), oversized);
}

TEST_F(BoundedRun, AFloodingValidatorIsKilledAndReaped) {
    env.set("ORVO_FAKE_PID_FILE", (dir / "pid").string());
    // A billion bytes followed by a 30-second sleep: the test passes only if the run stops at the
    // size bound within 10 seconds and the recorded pid no longer exists.
    env.set("ORVO_FAKE_STDOUT_FILL", "1000000000");
    env.set("ORVO_FAKE_SLEEP_SECONDS", "30");
    const auto start = Clock::now();
    EXPECT_EQ(failure(), "glTF Validator emitted an oversized report or diagnostic");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(test::process_gone(test::read_pid(dir / "pid")));
}

TEST_F(BoundedRun, AFloodingValidatorThatLeftItsProcessGroupIsStillKilled) {
    env.set("ORVO_FAKE_PID_FILE", (dir / "pid").string());
    // The child moves out of its process group, so killing only that group would not reach it; the
    // pid check shows it was still ended.
    env.set("ORVO_FAKE_LEAVE_GROUP", "1");
    env.set("ORVO_FAKE_STDOUT_FILL", "1000000000");
    const auto start = Clock::now();
    EXPECT_EQ(failure(), "glTF Validator emitted an oversized report or diagnostic");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(test::process_gone(test::read_pid(dir / "pid")));
}

TEST_F(BoundedRun, AHungValidatorTimesOutIsKilledAndReaped) {
    env.set("ORVO_FAKE_PID_FILE", (dir / "pid").string());
    env.set("ORVO_FAKE_SLEEP_SECONDS", "30");
    const auto start = Clock::now();
    // The message carries the limit in seconds. The elapsed time must reach the limit but stay
    // under the limit plus 5 seconds.
    EXPECT_EQ(failure(SHORT_TIMEOUT_SECONDS), "glTF Validator exceeded 1 seconds");
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::seconds(SHORT_TIMEOUT_SECONDS));
    EXPECT_LT(elapsed, std::chrono::seconds(SHORT_TIMEOUT_SECONDS + 5));
    EXPECT_TRUE(test::process_gone(test::read_pid(dir / "pid")));
}

TEST_F(BoundedRun, ADescendantHoldingThePipesOpenCountsAsATimeOutAndIsKilled) {
    // The child itself writes 10 bytes, while a grandchild keeps the pipes open. This must be
    // reported as a time-out, and the grandchild must be gone afterwards.
    env.set("ORVO_FAKE_GRANDCHILD_PID_FILE", (dir / "grandchild").string());
    env.set("ORVO_FAKE_STDOUT_FILL", "10");
    EXPECT_EQ(failure(SHORT_TIMEOUT_SECONDS), "glTF Validator exceeded 1 seconds");
    EXPECT_TRUE(test::process_gone(test::read_pid(dir / "grandchild")));
}

TEST_F(BoundedRun, ASignalEndingIsTheNegatedSignalNumber) {
    // A child killed by SIGSEGV reports -SIGSEGV, which keeps signal endings apart from exit
    // codes, since those are never negative.
    env.set("ORVO_FAKE_SIGNAL", std::to_string(SIGSEGV));
    EXPECT_EQ(run().status, -SIGSEGV);
}

TEST_F(BoundedRun, StartFailuresNameTheSystemsReason) {
    // A file without execute permission fails with the system's error text after the fixed prefix.
    // A missing path must also throw, but its message is not checked.
    test::write_file(dir / "not-executable", "data");
    EXPECT_EQ(
        [&] {
            try {
                _run_bounded({(dir / "not-executable").string()}, dir.path(), SHORT_TIMEOUT_SECONDS);
            } catch (const ValidatorError& error) {
                return std::string(error.what());
            }
            return std::string();
        }(),
        "could not start glTF Validator: Permission denied");
    EXPECT_THROW(_run_bounded({(dir / "missing").string()}, dir.path(), SHORT_TIMEOUT_SECONDS), ValidatorError);
}

}  // namespace
}  // namespace orvo::validator
