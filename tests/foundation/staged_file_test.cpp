/*
 * Checks that publishing a file syncs its directory only after the destination name holds the
 * complete new bytes, and that no staging file is left behind. For each test, a directory sync
 * observer records every synced directory together with what the watched destination held at that
 * moment. The order of rename and sync therefore shows in the recorded contents. Each test sets
 * the global watched path before it calls the code under test.
 */
#include "foundation/staged_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/directory_sync.hpp"
#include "foundation/file_write.hpp"
#include "support/paths.hpp"

namespace orvo {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Each directory sync with what the watched destination held at that moment ("<absent>" without it).
fs::path watched;
// Shared by the observer and the assertions, and cleared in SetUp so each test sees only its own
// syncs.
std::vector<std::pair<fs::path, std::string>> syncs;

void record_sync(const fs::path& directory) {
    syncs.emplace_back(directory, fs::exists(watched) ? read_file(watched) : "<absent>");
}

class DirectorySyncs : public ::testing::Test {
   protected:
    void SetUp() override {
        syncs.clear();
        set_directory_sync_observer(&record_sync);
    }
    // Removing the observer stops syncs made outside these tests from being recorded into the
    // shared vector.
    void TearDown() override { set_directory_sync_observer(nullptr); }

    // The entries of the folder, to see that no staging file stays behind.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(temp_.path())) found.push_back(entry.path().filename());
        // Sorted so the comparison does not depend on the order of directory iteration.
        std::sort(found.begin(), found.end());
        return found;
    }

    TempDir temp_;
};

using Syncs = std::vector<std::pair<fs::path, std::string>>;

TEST_F(DirectorySyncs, AtomicReplacementSyncsTheDirectoryAfterTheRename) {
    watched = temp_ / "index.tsv";
    write_file(watched, "old");
    replace_file_atomically(watched, "new");
    // A single sync that already sees "new" shows the rename happened before the directory sync.
    EXPECT_EQ(syncs, (Syncs{{temp_.path(), "new"}}));
    EXPECT_EQ(names(), std::vector<std::string>{"index.tsv"});
}

TEST_F(DirectorySyncs, ExclusivePublicationSyncsTheDirectoryAfterTheNameAppears) {
    watched = temp_ / "source.orvochar";
    EXPECT_EQ(publish_new_file(watched, "bytes"), Publication::published);
    EXPECT_EQ(syncs, (Syncs{{temp_.path(), "bytes"}}));
    EXPECT_EQ(names(), std::vector<std::string>{"source.orvochar"});
    struct stat status {};
    ASSERT_EQ(::stat(watched.c_str(), &status), 0);
    // Only the permission bits are compared. A link count of one means no second name, such as a
    // staging link, still points at the file.
    EXPECT_EQ(status.st_mode & 07777, PRIVATE_FILE_MODE);
    EXPECT_EQ(status.st_nlink, 1u);

    // A taken name is left as it is, reported to the caller, and nothing is synced.
    syncs.clear();
    EXPECT_EQ(publish_new_file(watched, "other"), Publication::name_taken);
    EXPECT_EQ(read_file(watched), "bytes");
    EXPECT_TRUE(syncs.empty());
    EXPECT_EQ(names(), std::vector<std::string>{"source.orvochar"});
}

TEST_F(DirectorySyncs, AStagedFileIsCompleteBeforeItIsPublishedAndGoneIfNeverPublished) {
    watched = temp_ / "model.glb";
    {
        StagedFile staged(watched, "complete");
        // The staging name is in the destination's own directory, hidden by a leading dot and made
        // distinct per process by the pid.
        EXPECT_EQ(staged.staging(), temp_ / (".model.glb." + std::to_string(::getpid()) + ".tmp"));
        EXPECT_EQ(read_file(staged.staging()), "complete");
        EXPECT_FALSE(fs::exists(watched));
    }
    // Leaving the scope without publishing removes the staging file and syncs nothing.
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(syncs.empty());
}

}  // namespace
}  // namespace orvo
