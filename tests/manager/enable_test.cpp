/*
 * Drives set_enabled, which toggles an installed character by renaming its cache between
 * "<id>.orcc" and "<id>.orcc.disabled" inside the character directory. Each toggle must be a
 * rename of the same inode, seen by the listing but not written into the install record. A table
 * of refusals is checked against a directory snapshot, so a refused call must leave every entry as
 * it was. A test hook at "cache-rename" creates the destination between the checks and the rename,
 * which shows that rename never replaces a file.
 */
#include "manager/enable.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/json.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/listing.hpp"
#include "manager/support/installed_fixture.hpp"
#include "manager/test_hooks.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::failure_of;
using test::read_file;
using test::TempDir;
using test::write_cache;
using test::write_file;

// Read by create_destination, which is installed as a test hook and takes only the hook point, so
// the path it writes reaches it through this variable.
fs::path destination_to_create;

// Gives 0 when lstat fails, so a missing path never compares equal to the cache's real inode.
ino_t inode_of(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(SetEnabled, DisableAndEnableRenameTheSameFile) {
    TempDir temp;
    const test::Revision revision = test::write_revision(temp.path(), "abc", "1");
    write_cache(temp.path(), "abc", "1");
    const std::string cache = read_file(temp / "abc.orcc");
    // The inode is compared after each toggle to prove a rename rather than a copy.
    const ino_t inode = inode_of(temp / "abc.orcc");

    const JsonValue disabled = set_enabled("abc", temp.path(), false);
    // The result names the id, the new state, the cache's new file name, and that source history
    // was retained.
    EXPECT_EQ(report_json_text(disabled), report_json_text(JsonValue::object({
                                              {"id", "abc"},
                                              {"enabled", false},
                                              {"cache_file", "abc.orcc.disabled"},
                                              {"retained_source_history", true},
                                          })));
    EXPECT_FALSE(fs::exists(temp / "abc.orcc"));
    EXPECT_EQ(read_file(temp / "abc.orcc.disabled"), cache);
    EXPECT_EQ(inode_of(temp / "abc.orcc.disabled"), inode);
    // The listing follows the directory; the record keeps the state of its install.
    const JsonValue listing = list_installed(temp.path());
    // The listing reports disabled because the cache now carries the .disabled name.
    EXPECT_FALSE(listing.find("entries")->as_array().at(0).find("enabled")->as_bool());
    EXPECT_TRUE(_read_report(temp / revision.record_file).find("enabled")->as_bool());
    // Disabling an already disabled character is refused by name; enabling twice is refused the
    // same way below.
    EXPECT_EQ(failure_of([&] { set_enabled("abc", temp.path(), false); }), "character 'abc' is already disabled");

    const JsonValue enabled = set_enabled("abc", temp.path(), true);
    EXPECT_TRUE(enabled.find("enabled")->as_bool());
    EXPECT_EQ(enabled.find("cache_file")->as_string(), "abc.orcc");
    EXPECT_EQ(inode_of(temp / "abc.orcc"), inode);
    EXPECT_EQ(failure_of([&] { set_enabled("abc", temp.path(), true); }), "character 'abc' is already enabled");
    // The lock each call takes is released afterwards.
    EXPECT_FALSE(fs::exists(temp / std::string(LOCK_NAME)));
}

// One refusal case: a setup that arranges the directory, which direction to toggle, and the exact
// message expected.
struct Refusal {
    const char* name;
    void (*arrange)(const fs::path& directory);
    bool enable;
    const char* message;
};

// Each setup leaves the directory in a state set_enabled must refuse without renaming anything.
const Refusal REFUSALS[] = {
    {"not installed", [](const fs::path&) {}, false, "character 'abc' is not installed"},
    {"both caches",
     [](const fs::path& d) {
         write_cache(d, "abc", "1");
         // With false the second write produces the disabled cache, so both names exist at once.
         write_cache(d, "abc", "1", false);
     },
     true, "character 'abc' has both enabled and disabled caches"},
    {"cache is a link",
     [](const fs::path& d) {
         write_cache(d, "other", "1");
         // A link at the enabled name is unsafe even though it leads to a valid cache.
         fs::create_symlink(d / "other.orcc", d / "abc.orcc");
     },
     false, "installed cache for 'abc' is unsafe"},
    {"cache is a pipe", [](const fs::path& d) { ::mkfifo((d / "abc.orcc.disabled").c_str(), 0600); }, true,
     "installed cache for 'abc' is unsafe"},
    {"disabled cache fails the integrity test",
     [](const fs::path& d) {
         // Flipping the lowest bit of the last byte keeps the size but fails the integrity check.
         std::string cache = test::synthetic_cache(test::digest_of("1"));
         cache.back() = static_cast<char>(cache.back() ^ 1);
         write_file(d / "abc.orcc.disabled", cache);
     },
     true, "installed cache for 'abc' is invalid"},
    {"lock held",
     [](const fs::path& d) {
         write_cache(d, "abc", "1");
         // An empty file at the lock name holds the lock, as in the directory tests.
         write_file(d / std::string(LOCK_NAME), "");
     },
     false, "another character import is active (remove the lock only after confirming no importer is running)"},
};

TEST(SetEnabled, RefusalsRenameNothing) {
    for (const Refusal& refusal : REFUSALS) {
        SCOPED_TRACE(refusal.name);
        TempDir temp;
        refusal.arrange(temp.path());
        // The snapshot taken before the call is compared after it, so any rename, removal or new
        // file shows up.
        const auto before = test::directory_snapshot(temp.path());
        EXPECT_EQ(failure_of([&] { set_enabled("abc", temp.path(), refusal.enable); }), refusal.message);
        EXPECT_EQ(test::directory_snapshot(temp.path()), before);
    }
}

// Runs at the "cache-rename" point, after set_enabled's checks have passed, standing in for a
// program creating the destination at that moment.
void create_destination(std::string_view point) {
    if (point == "cache-rename") test::write_file(destination_to_create, "created meanwhile");
}

// Another program creates the destination between the checks and the rename: it is never replaced.
TEST(SetEnabled, ADestinationCreatedMeanwhileIsNotReplaced) {
    TempDir temp;
    write_cache(temp.path(), "abc", "1");
    destination_to_create = temp / "abc.orcc.disabled";
    // The hook is cleared right after the call so it cannot fire in later tests.
    set_test_hook(&create_destination);
    const std::string failure = failure_of([&] { set_enabled("abc", temp.path(), false); });
    set_test_hook(nullptr);
    // The rename fails on the existing destination instead of replacing it.
    EXPECT_EQ(failure, "destination cache state already exists");
    EXPECT_EQ(read_file(temp / "abc.orcc.disabled"), "created meanwhile");
    // Both files keep their places: the intruder's bytes stay at the disabled name and the enabled
    // cache is untouched.
    EXPECT_TRUE(fs::exists(temp / "abc.orcc"));
}

TEST(SetEnabled, AnInvalidIdIsRefusedBeforeTheDirectoryIsPrepared) {
    TempDir temp;
    // Each of these ids is refused by validation.
    for (const char* id : {"Abc", "a", "../abc", "abc/x", ".abc"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(failure_of([&] { set_enabled(id, temp / "characters", false); }), "invalid package id");
    }
    // The characters directory was never created, so the id is validated before the directory is
    // prepared.
    EXPECT_FALSE(fs::exists(temp / "characters"));
}

}  // namespace
}  // namespace orvo::manager
