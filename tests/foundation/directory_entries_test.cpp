/*
 * Checks directory listing, link-aware existence and stat helpers, and a rename that never
 * replaces an existing entry, all against real entries made in a temporary folder.
 */
#include "foundation/directory_entries.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/exclusive_rename.hpp"
#include "support/paths.hpp"

namespace orvo {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(DirectoryEntries, NamesInByteOrderWithHiddenNamesAndWithoutFollowingLinks) {
    TempDir temp;
    write_file(temp / "b", "");
    write_file(temp / ".hidden", "");
    // The bytes 0xC3 0xA9 sort after every ASCII name, and "B" (0x42) sorts before "a" (0x61), so
    // the expected order is plain byte order.
    write_file(temp / "\xc3\xa9", "");  // above every ASCII name
    write_file(temp / "B", "");
    fs::create_directory(temp / "a");
    fs::create_symlink(temp / "missing", temp / "dangling");
    EXPECT_EQ(directory_entry_names(temp.path()),
              (std::vector<std::string>{".hidden", "B", "a", "b", "dangling", "\xc3\xa9"}));

    // The link's target is missing, so these pass only because the link itself is checked and not
    // followed.
    EXPECT_TRUE(entry_exists(temp / "dangling"));
    EXPECT_TRUE(S_ISLNK(lstat_if_present(temp / "dangling")->st_mode));
    EXPECT_FALSE(lstat_if_present(temp / "nothing").has_value());
    EXPECT_THROW(directory_entry_names(temp / "dangling"), fs::filesystem_error);
}

TEST(ExclusiveRename, NeverReplacesAnEntry) {
    TempDir temp;
    write_file(temp / "from", "moving");
    write_file(temp / "file", "kept");
    fs::create_symlink(temp / "missing", temp / "dangling");
    EXPECT_FALSE(rename_without_replacing(temp / "from", temp / "file"));
    // A dangling link counts as an existing entry too, and it is left in place.
    EXPECT_FALSE(rename_without_replacing(temp / "from", temp / "dangling"));
    EXPECT_EQ(read_file(temp / "file"), "kept");
    EXPECT_TRUE(fs::is_symlink(temp / "dangling"));

    // Comparing inode numbers shows the entry itself was moved rather than copied.
    struct stat before {};
    ASSERT_EQ(::stat((temp / "from").c_str(), &before), 0);
    EXPECT_TRUE(rename_without_replacing(temp / "from", temp / "to"));
    struct stat after {};
    ASSERT_EQ(::stat((temp / "to").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_FALSE(fs::exists(temp / "from"));
    // A missing source is thrown as filesystem_error rather than returned as false.
    EXPECT_THROW(rename_without_replacing(temp / "from", temp / "again"), fs::filesystem_error);
}

}  // namespace
}  // namespace orvo
