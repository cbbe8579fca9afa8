/*
 * Runs shell scripts through run_bounded_process to check that input is fed while output is
 * drained, that a child closing its input early still reports its own status, the truncate and
 * kill overflow policies, and a program that cannot start.
 */
#include "foundation/bounded_process.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvo {
namespace {

constexpr int TIMEOUT_SECONDS = 60;

BoundedProcessRequest shell(const std::string& script, std::optional<std::string_view> input = std::nullopt) {
    BoundedProcessRequest request;
    request.arguments = {"/bin/sh", "-c", script};
    request.standard_input = input;
    // Standard output is killed past 64 MiB and standard error truncated at 4096 bytes; each test
    // changes what it needs.
    request.standard_output = {64u << 20, StreamOverflow::kill};
    request.standard_error = {4096, StreamOverflow::truncate};
    request.timeout_seconds = TIMEOUT_SECONDS;
    return request;
}

TEST(BoundedProcess, FeedsALargeInputWhileDrainingTheAnswer) {
    // Far beyond any pipe buffer: a program that answers while it reads would block a runner that wrote
    // everything first.
    std::string input(16u << 20, '\0');
    // A repeating i * 7 byte pattern, so a lost, reordered or duplicated chunk breaks the
    // comparison.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7);
    const BoundedProcessResult run = run_bounded_process(shell("cat; echo done >&2", input));
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.stdout_bytes == input);
    EXPECT_EQ(run.stderr_bytes, "done\n");
}

TEST(BoundedProcess, AProgramThatStopsReadingEndsTheFeedingNotTheCaller) {
    const std::string input(8u << 20, 'x');
    // head reads 10 bytes of 8 MiB and exits, so the rest of the feed cannot be written; the
    // status must still be the script's 4.
    const BoundedProcessResult run = run_bounded_process(shell("head -c 10 >/dev/null; exit 4", input));
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 4);
}

TEST(BoundedProcess, KeepsTheHeadOfATruncatedStreamAndKillsAtAHardBound) {
    // 300000 bytes to standard error exceed the 4096 truncate bound: the first 4096 are kept,
    // overflowed stays false and standard output is still read.
    BoundedProcessRequest flood = shell("head -c 300000 /dev/zero >&2; echo ok");
    const BoundedProcessResult kept = run_bounded_process(flood);
    EXPECT_FALSE(kept.overflowed);
    EXPECT_EQ(kept.stderr_bytes.size(), 4096u);
    EXPECT_EQ(kept.stdout_bytes, "ok\n");

    BoundedProcessRequest endless = shell("while :; do echo xxxxxxxxxxxxxxxx; done");
    // The loop never ends by itself, so only the 1 MiB kill bound stops it, before the 60-second
    // timeout.
    endless.standard_output = {1u << 20, StreamOverflow::kill};
    const BoundedProcessResult killed = run_bounded_process(endless);
    EXPECT_TRUE(killed.overflowed);
    EXPECT_FALSE(killed.timed_out);
    EXPECT_LE(killed.stdout_bytes.size(), 1u << 20);
}

TEST(BoundedProcess, ReportsAProgramThatCannotStart) {
    BoundedProcessRequest request = shell("");
    // shell("") supplies only the limits and timeout; the arguments are replaced by a path that
    // does not exist.
    request.arguments = {"/nonexistent/program"};
    const BoundedProcessResult run = run_bounded_process(request);
    EXPECT_FALSE(run.started);
    EXPECT_FALSE(run.start_error.empty());
}

}  // namespace
}  // namespace orvo
