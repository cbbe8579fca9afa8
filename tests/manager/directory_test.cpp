/*
 * Exercises the character-directory primitives against real files in a fresh TempDir per test.
 * Each test checks the returned value and also what is left on disk: permission bits, link targets
 * left alone, staging names cleared or left inert, and the lock entry removed. The lock and write
 * tests pin down that every refusal leaves existing entries, links included, as they were. The
 * fork test depends on the test hook firing at "exclusive-staged" inside _write_exclusive, so it
 * fixes the order of staging the bytes before publishing them under the final name.
 */
#include "manager/directory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/digest.hpp"
#include "manager/errors.hpp"
#include "manager/support/directory_state.hpp"
#include "manager/test_hooks.hpp"
#include "probe/errors.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::message_of;
using test::read_file;
using test::TempDir;
using test::write_file;

// Uses lstat so a link reports its own mode, not its target's, and masks with 07777 to keep the
// permission and special bits while dropping the file-type bits. A failed lstat is recorded as a
// test failure, but the zero-initialised struct still yields 0.
mode_t mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

// The leaf and both missing ancestors are created. The result equals fs::canonical, so callers get
// an absolute, resolved path.
TEST(PrepareDirectory, CreatesPrivateDirectoryAndParents) {
    TempDir temp;
    auto target = temp / "a/b/characters";
    auto resolved = _prepare_directory(target);
    EXPECT_EQ(resolved, fs::canonical(target));
    EXPECT_EQ(mode_of(target), 0700u);
    // An existing directory is accepted with its permissions unchanged.
    ::chmod(target.c_str(), 0755);
    // A second call on the existing directory returns the same resolved path and does not tighten
    // the 0755 set above back to 0700.
    EXPECT_EQ(_prepare_directory(target), resolved);
    EXPECT_EQ(mode_of(target), 0755u);
}

// Only the final component must be a real directory: a link there is refused, while a link among
// the ancestors is resolved through.
TEST(PrepareDirectory, RefusesLinksAndFiles) {
    TempDir temp;
    fs::create_directory(temp / "real");
    fs::create_directory_symlink(temp / "real", temp / "link");
    EXPECT_EQ(message_of([&] { _prepare_directory(temp / "link"); }), "character directory must be a real directory");
    // A link among the ancestors is fine and resolved.
    auto resolved = _prepare_directory(temp / "link/inner");
    // inner is created under real/, the link's target, so comparing with the canonical path
    // confirms the link was resolved rather than kept in the result.
    EXPECT_EQ(resolved, fs::canonical(temp / "real/inner"));

    write_file(temp / "file", "x");
    try {
        // A regular file at the name surfaces as a filesystem_error carrying EEXIST rather than
        // the link message, so callers can tell an occupied name from a link.
        _prepare_directory(temp / "file");
        ADD_FAILURE() << "a regular file was accepted";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    fs::create_symlink(temp / "missing", temp / "dangling");
    try {
        // A dangling link also gives EEXIST: the name is taken even though nothing it points to
        // exists.
        _prepare_directory(temp / "dangling");
        ADD_FAILURE() << "a dangling link was accepted";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code().value(), EEXIST);
    }
}

// Any entry at LOCK_NAME counts as a held lock, whatever its kind or contents.
TEST(DirectoryLock, FailsAtOnceWhenAnyEntryHoldsTheName) {
    TempDir temp;
    auto lock = temp / std::string(LOCK_NAME);
    std::string inside;
    // While the section runs, the lock file holds exactly "pid=<pid>\n" for this process, read
    // from inside the callback.
    _locked(temp.path(), [&] { inside = read_file(lock); });
    EXPECT_EQ(inside, "pid=" + std::to_string(::getpid()) + "\n");
    // The lock entry is gone once the section returns normally.
    EXPECT_FALSE(fs::exists(lock));

    // Not re-entrant, and the lock goes away after a failed section too.
    EXPECT_EQ(message_of([&] { _locked(temp.path(), [&] { _locked(temp.path(), [] {}); }); }),
              std::string(LOCK_HELD_MESSAGE));
    // The inner _locked call throws LOCK_HELD_MESSAGE through the outer section, and the outer
    // lock is still removed on that exceptional exit.
    EXPECT_FALSE(fs::exists(lock));

    // An empty regular file is enough to block; the contents are never checked.
    write_file(lock, "");
    EXPECT_EQ(message_of([&] { _locked(temp.path(), [] {}); }), std::string(LOCK_HELD_MESSAGE));
    fs::remove(lock);
    // A dangling link at the lock name also blocks, and the refused call leaves the link in place
    // rather than removing an entry it did not create.
    fs::create_symlink(temp / "nowhere", lock);
    EXPECT_EQ(message_of([&] { _locked(temp.path(), [] {}); }), std::string(LOCK_HELD_MESSAGE));
    EXPECT_TRUE(fs::is_symlink(lock));
}

TEST(WriteExclusive, CreatesPrivateFileAndNeverReplaces) {
    TempDir temp;
    auto path = temp / "a.json";
    // The returned identity describes the inode that was created, matching identity_of on a fresh
    // stat of the path, and the new file is private (0600).
    auto identity = _write_exclusive(path, "hello");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(identity, identity_of(status));
    EXPECT_EQ(mode_of(path), 0600u);
    // A second write to an existing name throws and leaves the first bytes unchanged.
    EXPECT_THROW(_write_exclusive(path, "other"), fs::filesystem_error);
    EXPECT_EQ(read_file(path), "hello");

    fs::create_symlink(temp / "target", temp / "link");
    // A link at the name is refused rather than followed, so its target is never created.
    EXPECT_THROW(_write_exclusive(temp / "link", "x"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(temp / "target"));
}

// A run killed between staging and publishing leaves no file under the final name, so the retry (another
// process, another staging name) succeeds.
TEST(WriteExclusive, AKillBeforePublishingLeavesNothingThatBlocksTheRetry) {
    TempDir temp;
    const auto path = temp / "export.glb";
    const std::string bytes(100000, 'x');
    // Forking confines the SIGKILL raised by the hook to the child, while the parent checks the
    // aftermath.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook runs at the moment the bytes are staged but not yet published under the final
        // name.
        set_test_hook([](std::string_view point) {
            if (point == "exclusive-staged") ::kill(::getpid(), SIGKILL);
        });
        _write_exclusive(path, bytes);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have died by SIGKILL; a normal exit would mean the hook point was never
    // reached.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // symlink_status makes even a dangling link count, so nothing of any kind may occupy the final
    // name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));

    // The parent has a different pid, so its staging name differs from the one the child left, and
    // the retry does not collide with it.
    _write_exclusive(path, bytes);
    EXPECT_EQ(read_file(path), bytes);
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        // Only the published file and the killed run's inert staging file remain.
        const std::string name = entry.path().filename().string();
        // Staging names follow ".<name>.<pid>.tmp"; a child with pid 4321, for example, leaves
        // ".export.glb.4321.tmp".
        EXPECT_TRUE(name == "export.glb" || name == ".export.glb." + std::to_string(child) + ".tmp") << name;
    }
}

TEST(WriteAtomic, ReplacesWholeAndLeavesNoStagingFile) {
    TempDir temp;
    auto path = temp / "index.tsv";
    // _write_atomic stages under ".<name>.<pid>.tmp" and then replaces the final name in one step,
    // so readers see the old bytes or the new, never a mix.
    _write_atomic(path, "old");
    // A staging file left by a killed run of the same pid is cleared first.
    auto staging = temp / (".index.tsv." + std::to_string(::getpid()) + ".tmp");
    // A file already sitting at this process's own staging name must be cleared, not treated as a
    // conflict.
    write_file(staging, "stale");
    _write_atomic(path, "new");
    EXPECT_EQ(read_file(path), "new");
    EXPECT_FALSE(fs::exists(staging));
    // The replacement is private (0600) regardless of what the old file's mode was.
    EXPECT_EQ(mode_of(path), 0600u);

    // A link at the final name is replaced, not followed.
    write_file(temp / "victim", "keep");
    // Writing through "linked" must replace the link entry itself with a regular file; the victim
    // it pointed to keeps its bytes.
    fs::create_symlink(temp / "victim", temp / "linked");
    _write_atomic(temp / "linked", "replaced");
    EXPECT_FALSE(fs::is_symlink(temp / "linked"));
    EXPECT_EQ(read_file(temp / "victim"), "keep");

    // A failed replacement keeps the old bytes and leaves no staging file.
    fs::create_directory(temp / "dir");
    // A directory cannot be replaced: the call throws, the directory survives, and this pid's
    // staging file is removed even on that failure path.
    EXPECT_THROW(_write_atomic(temp / "dir", "x"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(temp / "dir"));
    EXPECT_FALSE(fs::exists(temp / (".dir." + std::to_string(::getpid()) + ".tmp")));
}

TEST(UnlinkCreatedExact, RemovesOnlyTheVeryFile) {
    TempDir temp;
    auto path = temp / "f";
    // _unlink_created_exact removes a path only while it is still the exact inode in the identity
    // and, when a digest is passed, its bytes hash to that digest.
    auto identity = _write_exclusive(path, "abc");

    // Wrong digest: kept.
    _unlink_created_exact(path, identity, _sha256("other"));
    // The identity matches but the digest of "abc" is not that of "other", so the file stays.
    EXPECT_TRUE(fs::exists(path));
    // Replaced by another file: kept.
    fs::remove(path);
    _write_exclusive(temp / "g", "pad");  // keep the old inode from being reused at once
    // Same name and same bytes, but a new inode.
    _write_exclusive(path, "abc");
    // With no digest passed, the identity check alone keeps the replacement from being removed.
    _unlink_created_exact(path, identity);
    EXPECT_TRUE(fs::exists(path));
    // Now a link to the original content: kept.
    auto fresh = _write_exclusive(temp / "h", "abc");
    fs::remove(path);
    // The entry at f is now a link to h, whose identity is fresh.
    fs::create_symlink(temp / "h", path);
    // The link's own inode does not match h's identity and the link is not followed, so it is
    // kept.
    _unlink_created_exact(path, fresh);
    EXPECT_TRUE(fs::is_symlink(path));
    // Matching identity and digest: removed.
    _unlink_created_exact(temp / "h", fresh, _sha256("abc"));
    // Only h's own path, with both its identity and the SHA-256 of "abc", removes it.
    EXPECT_FALSE(fs::exists(temp / "h"));
}

TEST(ReadReport, BoundsKindAndShape) {
    TempDir temp;
    write_file(temp / "ok.json", R"({"schema":"x"})");
    // _read_report requires a regular non-link file within MAX_REPORT_BYTES whose top level is a
    // JSON object without duplicate keys.
    EXPECT_EQ(_read_report(temp / "ok.json").find("schema")->as_string(), "x");

    // One byte past MAX_REPORT_BYTES. Spaces alone would be a syntax error, so getting the size
    // message shows the bound is checked before parsing.
    write_file(temp / "big.json", std::string(MAX_REPORT_BYTES + 1, ' '));
    write_file(temp / "array.json", "[]");
    // A link to a valid report is refused with the same message as a directory.
    fs::create_symlink(temp / "ok.json", temp / "link.json");
    fs::create_directory(temp / "dir.json");
    const std::pair<const char*, const char*> cases[] = {
        {"big.json", "provenance report exceeds 64 KiB"},
        {"array.json", "provenance report must be an object"},
        {"link.json", "provenance report must be a regular file"},
        {"dir.json", "provenance report must be a regular file"},
    };
    // Each case is checked on its own and tagged with its file name, so one failure does not hide
    // the others.
    for (auto [name, message] : cases) EXPECT_EQ(message_of([&] { _read_report(temp / name); }), message) << name;
    write_file(temp / "dup.json", R"({"a":1,"a":2})");
    // Duplicate keys are refused with the key named, rather than letting one of the values win.
    EXPECT_EQ(message_of([&] { _read_report(temp / "dup.json"); }), "provenance report contains duplicate key 'a'");
}

TEST(ReadBoundedJsonObject, UsesTheDescription) {
    TempDir temp;
    write_file(temp / "draft.json", std::string(101, ' '));
    // The caller's description prefixes every message, and the byte bound is the one passed in:
    // 101 spaces against 100 fail on size before any parsing.
    EXPECT_EQ(message_of([&] { _read_bounded_json_object(temp / "draft.json", 100, "rig draft"); }),
              "rig draft exceeds 100 bytes");
    write_file(temp / "draft.json", "1");
    EXPECT_EQ(message_of([&] { _read_bounded_json_object(temp / "draft.json", 100, "rig draft"); }),
              "rig draft must be an object");
    fs::create_symlink(temp / "draft.json", temp / "l");
    // Links are refused here too, and this message says "regular JSON file", unlike
    // _read_report's.
    EXPECT_EQ(message_of([&] { _read_bounded_json_object(temp / "l", 100, "Workshop build draft"); }),
              "Workshop build draft must be a regular JSON file");
}

TEST(BoundedAuthoringInput, RefusesPipesAndOversizedFiles) {
    TempDir temp;
    write_file(temp / "exact", std::string(10, 'x'));
    // The bound is inclusive: exactly 10 bytes against a limit of 10 is read in full.
    EXPECT_EQ(_bounded_authoring_input(temp / "exact", 10, "model").size(), 10u);
    write_file(temp / "over", std::string(11, 'x'));
    // One byte over the limit fails with the description and the limit in the message.
    EXPECT_EQ(message_of([&] { _bounded_authoring_input(temp / "over", 10, "model"); }), "model exceeds 10 bytes");
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
    // A FIFO is refused because it is not a regular file.
    EXPECT_EQ(message_of([&] { _bounded_authoring_input(temp / "pipe", 10, "model"); }),
              "model must resolve to a regular file");
    // A missing file gives an errno-style message that names the path in quotes, wrapped in
    // "cannot read <description>:".
    EXPECT_EQ(message_of([&] { _bounded_authoring_input(temp / "missing", 10, "model"); }),
              "cannot read model: [Errno 2] No such file or directory: '" + (temp / "missing").string() + "'");
    // Links are followed for author inputs.
    fs::create_symlink(temp / "exact", temp / "link");
    // Unlike the report readers, author inputs follow a link to its regular-file target.
    EXPECT_EQ(_bounded_authoring_input(temp / "link", 10, "model").size(), 10u);
}

}  // namespace
}  // namespace orvo::manager
