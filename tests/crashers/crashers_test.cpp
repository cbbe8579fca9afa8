// Replays what the fuzzers found and what they start from through the fuzz targets themselves.
//
// tests/crashers/<target>/ (any folder but support/) keeps every input a fuzz target ever crashed on: each must now be
// refused in order (one message line of the reader's own failure type), never crash. fuzz/corpus/<target>/ holds the
// seeds and fuzz/grown/<target>/ the inputs long fuzz runs grew from them, one for every edge the seeds miss: each
// must run cleanly, accepted or refused, so a change that breaks a path a long run once reached shows here. Under the
// sanitized build this replays all of them under AddressSanitizer and UndefinedBehaviorSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "crashers/support/replay.hpp"
#include "fuzz_target.hpp"
#include "support/paths.hpp"

namespace orvo::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> sorted_entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    if (!fs::is_directory(folder)) return entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(Crashers, EveryKeptInputIsRefusedInOrder) {
    for (const auto& folder : sorted_entries(test::source_dir() / "tests" / "crashers")) {
        if (!fs::is_directory(folder) || folder.filename() == "support") continue;
        Target target = find_target(folder.filename().string());
        ASSERT_NE(target, nullptr) << "no fuzz target named " << folder.filename();
        for (const auto& input : sorted_entries(folder)) {
            SCOPED_TRACE(input.string());
            EXPECT_EQ(run_exactly(target, test::read_file(input)), Outcome::refused);
        }
    }
}

TEST(FuzzSeeds, EverySeedAndGrownInputRunsCleanly) {
    for (const char* corpus : {"corpus", "grown"}) {
        for (const auto& folder : sorted_entries(test::source_dir() / "fuzz" / corpus)) {
            Target target = find_target(folder.filename().string());
            ASSERT_NE(target, nullptr) << "inputs for no fuzz target: " << folder;
            for (const auto& input : sorted_entries(folder)) {
                SCOPED_TRACE(input.string());
                (void)run_exactly(target, test::read_file(input));
            }
        }
    }
}

}  // namespace
}  // namespace orvo::fuzz
