// The installed-character commands on the project's sample character, run as the launcher runs them.
#include <gtest/gtest.h>

#include "foundation/digest.hpp"
#include "manager/support/character_directory_test.hpp"
#include "manager/support/installed_fixture.hpp"
#include "manager/support/sample_package.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::run_tool;

// Two packages share the id sample-walker and differ only in display name, so they install as two
// revisions of one id.
class SampleLibrary : public test::CharacterDirectoryTest {
   protected:
    void SetUp() override {
        test::build_sample_package(first_);
        test::build_sample_package(second_,
                                   [](JsonValue& manifest) { manifest.set("display_name", "Sample Walker II"); });
    }

    // Runs the tool on this fixture's directory and expects exit status 0, printing the output on
    // failure. Callers read the parsed JSON in result.
    test::ToolRun run(const std::vector<std::string>& command) {
        std::vector<std::string> args{"--directory", directory_.string()};
        args.insert(args.end(), command.begin(), command.end());
        test::ToolRun result = run_tool(args);
        EXPECT_EQ(result.status, 0) << result.out;
        return result;
    }

    // (report file, active, enabled) of each listed entry.
    std::vector<std::tuple<std::string, bool, bool>> listed() {
        std::vector<std::tuple<std::string, bool, bool>> entries;
        const test::ToolRun listing = run({"list"});
        // Each entry contributes its report file with its active and enabled flags, which are what
        // the lifecycle checks compare.
        for (const JsonValue& entry : listing.result.find("entries")->as_array()) {
            entries.emplace_back(entry.find("report_file")->as_string(), entry.find("active")->as_bool(),
                                 entry.find("enabled")->as_bool());
        }
        return entries;
    }

    fs::path first_ = *temp_ / "first.orvochar";
    fs::path second_ = *temp_ / "second.orvochar";
};

TEST_F(SampleLibrary, InstallListDisableEnableCleanRemove) {
    // Record names are the id, the SHA-256 of the package bytes and ".json", computed here from
    // the package files.
    const std::string first_record = "sample-walker." + _sha256(read_file(first_)) + ".json";
    const std::string second_record = "sample-walker." + _sha256(read_file(second_)) + ".json";
    run({"install", first_.string()});
    run({"install", second_.string()});
    // A failed import's record and the launcher's review index are not the character's.
    fs::create_directory(directory_ / ".failed-character-imports");
    test::write_file(directory_ / ".failed-character-imports" / (test::digest_of("failure") + ".json"), "{}\n");
    // The candidate index is written inside the directory under a reserved launcher name, so clean
    // and remove must leave it alone.
    run({"write-candidate-index", first_.string(), (directory_ / ".launcher-character-candidate.tsv").string()});

    using Entries = std::vector<std::tuple<std::string, bool, bool>>;
    // Listed in name order, one entry per revision; only the one the cache was built from is active.
    const auto expected = [&](bool enabled) {
        // The second install built the current cache, so only its revision is active. Sorting
        // mirrors the listing's name order, which depends on the digests.
        Entries entries{{first_record, false, enabled}, {second_record, true, enabled}};
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    EXPECT_EQ(listed(), expected(true));

    // Disabling renames the cache to its .disabled name, and both revisions then list as disabled.
    const test::ToolRun disabled = run({"disable", "sample-walker"});
    EXPECT_EQ(disabled.result.find("cache_file")->as_string(), "sample-walker.orcc.disabled");
    EXPECT_EQ(listed(), expected(false));
    const test::ToolRun enabled = run({"enable", "sample-walker"});
    EXPECT_TRUE(enabled.result.find("enabled")->as_bool());
    EXPECT_TRUE(enabled.result.find("retained_source_history")->as_bool());

    // Clean drops the inactive revision: two entries are removed, its record first, and only the
    // second revision stays listed.
    const test::ToolRun cleaned = run({"clean"});
    const JsonValue& removed = *cleaned.result.find("removed");
    ASSERT_EQ(removed.as_array().size(), 2u);
    EXPECT_EQ(removed.as_array()[0].as_string(), first_record);
    EXPECT_EQ(listed(), (Entries{{second_record, true, true}}));

    // Three entries go and no cleanup is left pending.
    const test::ToolRun gone = run({"remove", "sample-walker"});
    EXPECT_EQ(gone.result.find("removed")->as_array().size(), 3u);
    EXPECT_FALSE(gone.result.find("cleanup_pending")->as_bool());
    std::vector<std::string> left;
    // Only the failed-imports folder and the candidate index remain, so remove left alone every
    // entry it does not own.
    for (const auto& entry : fs::directory_iterator(directory_)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".failed-character-imports", ".launcher-character-candidate.tsv"}));
    EXPECT_FALSE(fs::is_empty(directory_ / ".failed-character-imports"));
    EXPECT_TRUE(listed().empty());
}

}  // namespace
}  // namespace orvo::manager
