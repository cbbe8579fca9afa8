/*
 * Exercises remove and clean in-process against a fresh character directory and checks every
 * outcome by comparing directory snapshots taken before and after. A hook registered with
 * set_test_hook reaches call_on_point at each named point of the operation, and each test swaps
 * its own lambda into on_point to act there: replacing files, recreating names, counting batches
 * or logging events. The Library fixture registers the hook before each test, removes it
 * afterwards and checks the lock file is gone. Table-driven cases (REMOVE_REFUSALS,
 * RECOVERY_CASES) call start_over per entry so every case begins from an empty directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "foundation/digest.hpp"
#include "foundation/directory_sync.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/clean.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/journal.hpp"
#include "manager/package_source.hpp"
#include "manager/remove.hpp"
#include "manager/support/character_directory_test.hpp"
#include "manager/support/installed_fixture.hpp"
#include "manager/support/sample_package.hpp"
#include "manager/test_hooks.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::directory_snapshot;
using test::failure_of;
using test::quarantines_in;
using test::read_file;
using test::Revision;
using test::TempDir;
using test::texts;
using test::write_cache;
using test::write_file;
using test::write_revision;

// The test's reaction to the named points of the operation under test, in this process.
std::function<void(std::string_view)> on_point;
// The address of this free function is what set_test_hook receives, so tests can assign capturing
// lambdas to on_point at any time without re-registering; when on_point is empty the point is
// ignored.
void call_on_point(std::string_view point) {
    if (on_point) on_point(point);
}

// Takes its argument by value and returns the sorted copy, so expected name lists can be written
// in any order.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces `path` by a file with new bytes and a new identity.
void replace_file(const fs::path& path) {
    // Renaming a sibling over the path swaps in a different file (new inode, bytes "replaced") at
    // the same name, which removal must notice as a change to a file it already chose.
    write_file(path.string() + ".new", "replaced");
    fs::rename(path.string() + ".new", path);
}

class Library : public test::CharacterDirectoryTest {
   protected:
    // The hook is process-wide, so TearDown unregisters it and clears on_point; otherwise a lambda
    // capturing a finished test's locals could run in a later test. Every test, including failing
    // operations, must end with the lock released.
    void SetUp() override { set_test_hook(&call_on_point); }
    void TearDown() override {
        set_test_hook(nullptr);
        on_point = nullptr;
        EXPECT_FALSE(fs::exists(directory_ / std::string(LOCK_NAME)));
    }

    // An installed id with revisions tagged `tags`, the cache built from `active`.
    std::vector<Revision> install(const std::string& id, const std::vector<std::string>& tags,
                                  const std::string& active, bool enabled = true) {
        // Returns the revisions in tag order, so callers index them as abc[0], abc[1]; `enabled`
        // is passed to write_cache (CleanRetiresInactiveRevisions passes false).
        std::vector<Revision> revisions;
        for (const std::string& tag : tags) revisions.push_back(write_revision(directory_, id, tag));
        write_cache(directory_, id, active, enabled);
        return revisions;
    }
};

TEST_F(Library, RemoveRetiresTheWholeHistoryInOrderAndNothingElse) {
    // "abc.x" shares abc's name prefix and the failure directory and launcher index are unrelated
    // files; all of them must survive with their bytes. The expected list runs cache, sources,
    // then records, each group sorted.
    const auto abc = install("abc", {"1", "2"}, "2");
    install("abc.x", {"3"}, "3");
    fs::create_directory(directory_ / ".failed-character-imports");
    write_file(directory_ / ".failed-character-imports" / (test::digest_of("f") + ".json"), "{}");
    write_file(directory_ / ".launcher-character-failures.tsv", "index\n");
    auto before = directory_snapshot(directory_);

    const JsonValue result = remove("abc", directory_);
    const std::vector<std::string> sources = sorted({abc[0].source_file, abc[1].source_file});
    const std::vector<std::string> records = sorted({abc[0].record_file, abc[1].record_file});
    EXPECT_EQ(texts(result.find("removed")),
              (std::vector<std::string>{"abc.orcc", sources[0], sources[1], records[0], records[1]}));
    // With every deletion done, cleanup_pending is false and the list of pending files is absent
    // rather than empty.
    EXPECT_FALSE(result.find("cleanup_pending")->as_bool());
    EXPECT_EQ(result.find("cleanup_pending_files"), nullptr);
    EXPECT_EQ(result.find("id")->as_string(), "abc");
    EXPECT_TRUE(quarantines_in(directory_).empty());
    // Only the names reported as removed may disappear; every other entry must stay byte for byte.
    for (const std::string& name : texts(result.find("removed"))) before.erase(name);
    EXPECT_EQ(directory_snapshot(directory_), before);
}

// One refused removal: `arrange` prepares the directory and `expected` is the exact failure
// message.
struct RemoveRefusal {
    const char* name;
    void (*arrange)(const fs::path& directory);
    std::string expected;
};

// Builds the "abc.<sha256 of tag>.json" form of a record name, so a directory with that name is
// something removal treats as abc's record.
std::string record_name(std::string_view tag) {
    return "abc." + _sha256(tag) + ".json";
}

const RemoveRefusal REMOVE_REFUSALS[] = {
    {"nothing installed", [](const fs::path&) {}, "no regular installed files matched that character id"},
    {"only another id's files",
     [](const fs::path& d) {
         // These names start with "abc." but belong to abc.x or carry no digest, so none of them
         // counts as abc's; the outcome equals an empty directory.
         write_revision(d, "abc.x", "1");
         write_cache(d, "abc.x", "1");
         write_file(d / "abc.json", "{}");
         write_file(d / "abc.not-a-digest.json", "{}");
     },
     "no regular installed files matched that character id"},
    {"the cache is a link",
     [](const fs::path& d) {
         write_revision(d, "abc", "1");
         write_cache(d, "other", "1");
         // The cache name is a link to a regular file; the link itself is not a regular file, so
         // removal refuses.
         fs::create_symlink(d / "other.orcc", d / "abc.orcc");
     },
     "removal made no changes because owned-looking entries were not real regular files: abc.orcc"},
    {"a dangling link and a record that is a directory",
     [](const fs::path& d) {
         // The message lists both offending entries, the dangling link first and the directory
         // record second.
         write_cache(d, "abc", "1");
         fs::create_symlink(d / "missing", d / "abc.orcc.disabled");
         fs::create_directory(d / record_name("r"));
     },
     "removal made no changes because owned-looking entries were not real regular files: abc.orcc.disabled, " +
         record_name("r")},
    {"a pipe as a source",
     [](const fs::path& d) {
         // The source name below is a FIFO, which is not a regular file and is refused like links
         // and directories.
         write_cache(d, "abc", "1");
         ::mkfifo((d / ("abc." + _sha256("p") + ".orvochar")).c_str(), 0600);
     },
     "removal made no changes because owned-looking entries were not real regular files: abc." + _sha256("p") +
         ".orvochar"},
};

// For each refusal nothing may change and no quarantine may appear.
TEST_F(Library, RemoveRefusesBeforeAnythingMoves) {
    for (const RemoveRefusal& refusal : REMOVE_REFUSALS) {
        SCOPED_TRACE(refusal.name);
        start_over();
        refusal.arrange(directory_);
        const auto before = directory_snapshot(directory_);
        EXPECT_EQ(failure_of([&] { remove("abc", directory_); }), refusal.expected);
        EXPECT_EQ(directory_snapshot(directory_), before);
        EXPECT_TRUE(quarantines_in(directory_).empty());
    }
    // An uppercase id fails validation before the directory path is touched, so the path is never
    // created.
    EXPECT_EQ(failure_of([&] { remove("ABC", *temp_ / "never"); }), "invalid package id");
    EXPECT_FALSE(fs::exists(*temp_ / "never"));
}

// Eleven directories take record names; the message names the first eight in sorted order and
// summarises the remaining 11 - 8 = 3.
TEST_F(Library, MoreThanEightUnsafeEntriesAreCounted) {
    write_cache(directory_, "abc", "1");
    std::vector<std::string> names;
    for (int i = 0; i < 11; ++i) names.push_back(record_name(std::to_string(i)));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) fs::create_directory(directory_ / name);
    std::string expected = "removal made no changes because owned-looking entries were not real regular files: ";
    for (int i = 0; i < 8; ++i) expected += (i > 0 ? ", " : "") + names[static_cast<std::size_t>(i)];
    EXPECT_EQ(failure_of([&] { remove("abc", directory_); }), expected + ", and 3 more");
}

// A removal whose journal its own reader would refuse could never be recovered after a crash: it is refused
// before anything moves, and clean (which retires in bounded batches) is the way forward.
TEST_F(Library, ARemovalTooLargeForOneJournalIsRefusedAndCleanRetiresInBatches) {
    // 600 revisions of two files each plus the cache give 1201 files, more than one journal can
    // hold, so remove refuses before moving anything.
    std::vector<std::string> tags;
    for (int i = 0; i < 600; ++i) tags.push_back(std::to_string(i));
    install("abc", tags, "599");
    const auto before = directory_snapshot(directory_);
    EXPECT_EQ(failure_of([&] { remove("abc", directory_); }),
              "removal made no changes because character 'abc' has 1201 files, more than one removal can journal; "
              "run clean first to retire its inactive revisions");
    EXPECT_EQ(directory_snapshot(directory_), before);

    int quarantines = 0;
    // Each batch creates one quarantine, so counting "quarantine-created" counts batches; 599
    // inactive revisions give 1198 names.
    on_point = [&](std::string_view point) { quarantines += point == "quarantine-created" ? 1 : 0; };
    const JsonValue cleaned = clean(directory_);
    EXPECT_EQ(quarantines, 2);  // 1,198 names of about 80 bytes: over 1,024 names and over 64 KiB
    const std::vector<std::string> removed = texts(cleaned.find("removed"));
    EXPECT_EQ(removed.size(), 1198u);
    EXPECT_EQ(removed, sorted(removed));
    EXPECT_FALSE(cleaned.find("cleanup_pending")->as_bool());
    EXPECT_TRUE(quarantines_in(directory_).empty());
    // Only the cache and the active revision's two files remain, so a plain remove now fits in one
    // journal and takes those three.
    EXPECT_EQ(directory_snapshot(directory_).size(), 3u);
    const JsonValue removed_all = remove("abc", directory_);
    EXPECT_EQ(texts(removed_all.find("removed")).size(), 3u);
}

// The first record is replaced right after the first move, so the identity check on a later file
// fails and every moved file goes back; only the replaced record differs from the snapshot.
TEST_F(Library, AFileReplacedAfterItWasChosenRollsEverythingBack) {
    const auto abc = install("abc", {"1"}, "1");
    const auto before = directory_snapshot(directory_);
    on_point = [&](std::string_view point) {
        if (point == "file-moved-1") replace_file(directory_ / abc[0].record_file);
    };
    EXPECT_EQ(failure_of([&] { remove("abc", directory_); }),
              "removal made no changes: " + abc[0].record_file + " changed while removal was being prepared");
    auto after = directory_snapshot(directory_);
    EXPECT_EQ(after.at(abc[0].record_file), "replaced");
    after[abc[0].record_file] = before.at(abc[0].record_file);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(quarantines_in(directory_).empty());
}

// At the second move the first moved file's name is recreated, so rolling it back would overwrite
// it, and the record is replaced, so the third move fails; roll-back stays incomplete and the
// quarantine remains armed holding the original cache.
TEST_F(Library, AnIncompleteRollBackLeavesAnArmedQuarantineThatCleanMovesBackLater) {
    const auto abc = install("abc", {"1"}, "1");
    const auto before = directory_snapshot(directory_);
    on_point = [&](std::string_view point) {
        if (point != "file-moved-2") return;
        write_file(directory_ / "abc.orcc", "recreated");  // blocks the roll-back of the first file
        replace_file(directory_ / abc[0].record_file);     // stops the third move
    };
    const std::string failure = failure_of([&] { remove("abc", directory_); });
    on_point = nullptr;
    const std::vector<std::string> quarantines = quarantines_in(directory_);
    ASSERT_EQ(quarantines.size(), 1u);
    EXPECT_EQ(failure,
              "removal was interrupted and automatic recovery was not complete for: abc.orcc; retained "
              "files remain in " +
                  quarantines[0]);
    const fs::path quarantine = directory_ / quarantines[0];
    EXPECT_EQ(_read_removal_journal(quarantine).phase, "armed");
    EXPECT_EQ(read_file(quarantine / "abc.orcc"), before.at("abc.orcc"));

    // The recreated path blocks recovery: nothing moves, the quarantine is pending.
    JsonValue cleaned = clean(directory_);
    EXPECT_EQ(texts(cleaned.find("recovery_pending")), quarantines);
    EXPECT_TRUE(texts(cleaned.find("recovered_files")).empty());
    EXPECT_TRUE(fs::exists(quarantine / "abc.orcc"));

    // Once the recreated cache is gone and the record has its old bytes, nothing blocks recovery
    // and the snapshot equals the one taken before removal.
    fs::remove(directory_ / "abc.orcc");
    write_file(directory_ / abc[0].record_file, before.at(abc[0].record_file));
    cleaned = clean(directory_);
    EXPECT_EQ(texts(cleaned.find("recovered_files")), std::vector<std::string>{"abc.orcc"});
    EXPECT_TRUE(texts(cleaned.find("removed")).empty());
    EXPECT_EQ(directory_snapshot(directory_), before);
    EXPECT_TRUE(quarantines_in(directory_).empty());
}

// Quarantines left behind, as the next clean finds them. The directory also holds the installed "abc".
struct RecoveryCase {
    // `phase` is written into the journal; `restored` and `retired` are the expected
    // recovered_files and retired_cleanup_files; `pending` means clean must leave the directory
    // and the quarantine exactly as found.
    const char* name;
    const char* phase;
    std::vector<std::string> in_quarantine;  // journalled files present in the quarantine
    void (*disturb)(const fs::path& directory, const fs::path& quarantine);
    std::vector<std::string> restored;
    std::vector<std::string> retired;
    bool pending;
};

// Journalled names of an id "gone" that is not installed, so restoring them cannot collide with
// abc's files.
const std::vector<std::string> GONE = {"gone.orcc", "gone.1.orvochar", "gone.2.json"};

// An armed quarantine is moved back and a retired one has its remaining files deleted; anything
// unexpected (a recreated name, a foreign file, a damaged, missing or linked journal, a quarantine
// that is a link or a file) leaves the whole quarantine pending with nothing restored.
const RecoveryCase RECOVERY_CASES[] = {
    {"armed, two of three moved",
     "armed",
     {"gone.orcc", "gone.1.orvochar"},
     nullptr,
     {"gone.orcc", "gone.1.orvochar"},
     {},
     false},
    {"armed, one name recreated",
     "armed",
     {"gone.orcc", "gone.1.orvochar"},
     [](const fs::path& d, const fs::path&) { write_file(d / "gone.1.orvochar", "new"); },
     {},
     {},
     true},
    {"retired, one file left", "retired", {"gone.2.json"}, nullptr, {}, {"gone.2.json"}, false},
    {"armed, a journalled name longer than any file name can be",
     "armed",
     {"gone.orcc"},
     [](const fs::path&, const fs::path& q) {
         // The journal now names gone.orcc and a 510-byte name, over the usual 255-byte file name
         // limit, so no such entry can exist; recovery skips it and still restores gone.orcc.
         std::string name;
         for (int i = 0; i < 255; ++i) name += "\xc3\xa9";  // 255 characters, 510 bytes
         write_file(q / ".removal-journal.json", _removal_journal("clean", "armed", {"gone.orcc", name}));
     },
     {"gone.orcc"},
     {},
     false},
    {"a foreign file",
     "retired",
     {"gone.2.json"},
     [](const fs::path&, const fs::path& q) { write_file(q / "foreign", ""); },
     {},
     {},
     true},
    {"killed while the journal was replaced",
     "armed",
     {"gone.orcc", "gone.1.orvochar", "gone.2.json"},
     [](const fs::path&, const fs::path& q) {
         // A staged journal saying "retired" sits beside the armed one; expected results restore
         // all three files, so an unpublished staging file does not count as the commit.
         write_file(q / "..removal-journal.json.4242.tmp", _removal_journal("clean", "retired", GONE));
     },
     GONE,
     {},
     false},
    {"a link where the journal's staging file would be",
     "armed",
     {"gone.orcc"},
     [](const fs::path&, const fs::path& q) { fs::create_symlink("/", q / "..removal-journal.json.4242.tmp"); },
     {},
     {},
     true},
    {"a damaged journal",
     "armed",
     {"gone.orcc"},
     [](const fs::path&, const fs::path& q) { write_file(q / ".removal-journal.json", "{\"phase\": \"armed\""); },
     {},
     {},
     true},
    {"no journal",
     "armed",
     {"gone.orcc"},
     [](const fs::path&, const fs::path& q) { fs::remove(q / ".removal-journal.json"); },
     {},
     {},
     true},
    {"a link to a directory",
     "armed",
     {},
     [](const fs::path& d, const fs::path& q) {
         // The quarantine name becomes a link to a directory holding a retired journal; clean must
         // not follow it and delete "elsewhere".
         fs::remove_all(q);
         fs::create_directory(d / "elsewhere");
         write_file(d / "elsewhere" / ".removal-journal.json", _removal_journal("clean", "retired", {"elsewhere"}));
         fs::create_symlink(d / "elsewhere", q);
     },
     {},
     {},
     true},
    {"a regular file",
     "armed",
     {},
     [](const fs::path&, const fs::path& q) {
         // The quarantine name becomes an empty regular file.
         fs::remove_all(q);
         write_file(q, "");
     },
     {},
     {},
     true},
};

TEST_F(Library, CleanRecoversLeftQuarantinesOrLeavesThemPending) {
    for (const RecoveryCase& item : RECOVERY_CASES) {
        SCOPED_TRACE(item.name);
        start_over();
        install("abc", {"1"}, "1");
        // The name has the ".remove-" form that clean scans for.
        const fs::path quarantine = directory_ / ".remove-abcd_123";
        fs::create_directory(quarantine);
        write_file(quarantine / ".removal-journal.json", _removal_journal("clean", item.phase, GONE));
        for (const std::string& name : item.in_quarantine) write_file(quarantine / name, "bytes of " + name);
        if (item.disturb) item.disturb(directory_, quarantine);
        const auto before = directory_snapshot(directory_);
        // is_directory follows links, so the is_symlink check keeps the link case out; for the
        // link and regular-file cases the snapshot stays empty and the quarantine comparison is
        // skipped.
        const auto quarantined = fs::is_directory(quarantine) && !fs::is_symlink(quarantine)
                                     ? directory_snapshot(quarantine)
                                     : std::map<std::string, std::string>{};

        // Recovery alone never reports removals here, even though it runs in the same clean as
        // retirement.
        const JsonValue cleaned = clean(directory_);
        EXPECT_EQ(texts(cleaned.find("recovered_files")), item.restored);
        EXPECT_EQ(texts(cleaned.find("retired_cleanup_files")), item.retired);
        EXPECT_TRUE(texts(cleaned.find("removed")).empty());
        if (item.pending) {
            EXPECT_EQ(texts(cleaned.find("recovery_pending")), std::vector<std::string>{".remove-abcd_123"});
            EXPECT_EQ(directory_snapshot(directory_), before);
            if (!quarantined.empty()) {
                EXPECT_EQ(directory_snapshot(quarantine), quarantined);
            }
        } else {
            EXPECT_TRUE(texts(cleaned.find("recovery_pending")).empty());
            EXPECT_FALSE(fs::exists(quarantine));
            for (const std::string& name : item.restored) EXPECT_EQ(read_file(directory_ / name), "bytes of " + name);
        }
    }
}

// A run killed between creating its quarantine and publishing the journal, or between deleting the journal
// and the quarantine, leaves an empty quarantine; nothing was ever moved into it, so clean removes it.
TEST_F(Library, AnEmptyQuarantineIsRemoved) {
    // A quarantine with no journal and no files holds nothing to recover, so clean deletes it
    // instead of reporting it pending.
    fs::create_directory(directory_ / ".remove-empty___");
    const JsonValue cleaned = clean(directory_);
    EXPECT_TRUE(texts(cleaned.find("recovery_pending")).empty());
    EXPECT_TRUE(quarantines_in(directory_).empty());
}

TEST_F(Library, MoreThan256QuarantinesFailCleanWithoutChanges) {
    install("abc", {"1", "2"}, "2");
    // Each quarantine holds a foreign file, so each would be left pending; 257 is one more than
    // clean accepts.
    for (int i = 0; i < 257; ++i) {
        const fs::path quarantine = directory_ / (".remove-" + std::to_string(10000000 + i));
        fs::create_directory(quarantine);
        write_file(quarantine / "foreign", "");
    }
    const auto before = directory_snapshot(directory_);
    EXPECT_EQ(failure_of([&] { clean(directory_); }), "more than 256 removal quarantines need review");
    EXPECT_EQ(directory_snapshot(directory_), before);
    EXPECT_EQ(quarantines_in(directory_).size(), 257u);

    // With 256 left, clean proceeds: every quarantine is reported pending while abc's inactive
    // revision 1 (two files) is still retired.
    fs::remove_all(directory_ / ".remove-10000256");
    const JsonValue cleaned = clean(directory_);
    EXPECT_EQ(texts(cleaned.find("recovery_pending")).size(), 256u);
    EXPECT_EQ(texts(cleaned.find("removed")).size(), 2u);
}

TEST_F(Library, CleanRetiresInactiveRevisionsAndKeepsEverythingElse) {
    // abc's active revision is 2 and the cache is disabled; revisions 1 and 3 are stale, gone's
    // revision has no cache, and the lone source is named by no record, so it stays.
    const auto abc = install("abc", {"1", "2", "3"}, "2", false);
    install("abc.x", {"4"}, "4");
    const Revision gone = write_revision(directory_, "gone", "5");  // not installed
    write_file(directory_ / ("lone." + _sha256("lone") + ".orvochar"), "a source no record names");
    write_file(directory_ / ".launcher-character-revisions.tsv", "index\n");
    fs::create_directory(directory_ / ".failed-character-imports");
    // A launcher result file holding a copy of a stale record: not a record, and no second claim on its files.
    JsonValue result_file = abc[0].record;
    result_file.set("ok", true);
    write_file(directory_ / "result.json", report_json_text(result_file));
    auto before = directory_snapshot(directory_);

    const JsonValue cleaned = clean(directory_);
    const std::vector<std::string> expected = sorted({abc[0].record_file, abc[0].source_file, abc[2].record_file,
                                                      abc[2].source_file, gone.record_file, gone.source_file});
    // Expected removals are abc's revisions 1 and 3 plus gone's revision, in sorted order.
    EXPECT_EQ(texts(cleaned.find("removed")), expected);
    EXPECT_FALSE(cleaned.find("cleanup_pending")->as_bool());
    for (const char* key : {"recovered_files", "retired_cleanup_files", "recovery_pending"}) {
        EXPECT_TRUE(texts(cleaned.find(key)).empty()) << key;
    }
    for (const std::string& name : expected) before.erase(name);
    EXPECT_EQ(directory_snapshot(directory_), before);

    // A second clean finds nothing left to retire.
    const JsonValue again = clean(directory_);
    EXPECT_TRUE(texts(again.find("removed")).empty());
    EXPECT_FALSE(again.find("cleanup_pending")->as_bool());
    EXPECT_TRUE(quarantines_in(directory_).empty());
}

TEST_F(Library, CleanRefusesWhenAStaleSourceIsNotARegularFile) {
    install("abc", {"1"}, "1");
    // The stale revision's source name is turned into a directory, so clean refuses and names it.
    const Revision stale = write_revision(directory_, "abc", "2");
    fs::remove(directory_ / stale.source_file);
    fs::create_directory(directory_ / stale.source_file);
    const auto before = directory_snapshot(directory_);
    EXPECT_EQ(failure_of([&] { clean(directory_); }),
              "clean made no changes because stale owned entries were unsafe: " + stale.source_file);
    EXPECT_EQ(directory_snapshot(directory_), before);
}

// The revisions of an id whose cache fails the integrity test are the only way back to a working cache.
TEST_F(Library, CleanKeepsEveryRevisionOfAnIdWhoseCacheIsInvalid) {
    install("abc", {"1", "2"}, "2");
    // Flipping the low bit of the cache's last byte makes it fail the integrity check; abc's
    // inactive revision 1 is then kept and only gone's files go.
    std::string cache = read_file(directory_ / "abc.orcc");
    cache[cache.size() - 1] = static_cast<char>(cache.back() ^ 1);
    write_file(directory_ / "abc.orcc", cache);
    const Revision gone = write_revision(directory_, "gone", "3");
    const JsonValue cleaned = clean(directory_);
    EXPECT_EQ(texts(cleaned.find("removed")), sorted({gone.record_file, gone.source_file}));
}

// A rebuild under the current compiler rewrote the record of the installed source, then its cache write
// failed: the installed cache is still the legacy compiler's build of that source. The source is the only
// way back to it and must stay; a source that builds something else is stale as before.
TEST_F(Library, CleanKeepsTheSourceThatBuiltTheInstalledCacheUnderAnEarlierCompiler) {
    const fs::path package = *temp_ / "sample.orvochar";
    test::build_sample_package(package);
    const std::string bytes = read_file(package);
    const PackageSource source(bytes);
    // Converts a raw digest to lowercase hex, the form compared with cache_source_digest in
    // records and with synthetic caches.
    const auto hex = [](const compiler::SourceDigest& digest) {
        return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    };
    const std::string current = hex(_compiler_source_digest(source));
    // The legacy digest comes from the last entry of LEGACY_COMPILER_IDS.
    const std::string legacy = hex(_compiler_source_digest(source, compiler::LEGACY_COMPILER_IDS.back()));

    const std::string stem = "sample-walker." + _sha256(bytes);
    write_file(directory_ / (stem + ".orvochar"), bytes);
    // The record claims the current compiler's digest while the cache written next carries the
    // legacy digest of the same source.
    const JsonValue record = JsonValue::object({
        {"schema", "orvo-character-install-v1"},
        {"id", "sample-walker"},
        {"source_sha256", _sha256(bytes)},
        {"cache_source_digest", current},
        {"source_file", stem + ".orvochar"},
    });
    write_file(directory_ / (stem + ".json"), report_json_text(record));
    write_file(directory_ / "sample-walker.orcc", test::synthetic_cache(legacy));
    EXPECT_TRUE(texts(clean(directory_).find("removed")).empty());

    // A cache carrying an unrelated digest ties nothing to the source, so the source and its
    // record become stale.
    write_file(directory_ / "sample-walker.orcc", test::synthetic_cache(test::digest_of("other")));
    EXPECT_EQ(texts(clean(directory_).find("removed")), sorted({stem + ".json", stem + ".orvochar"}));
}

// Shared log: on_point appends point names and record_sync appends "sync <directory name>",
// interleaved in call order.
std::vector<std::string> events;
void record_sync(const fs::path& directory) {
    events.push_back("sync " + directory.filename().string());
}

// The commit is a rename of the journal; the quarantine and the character directory are synced after it and
// before the first deletion, so a power loss cannot undo the commit while deletions persist.
TEST_F(Library, TheCommitIsDurableBeforeAnythingIsDeleted) {
    install("abc", {"1"}, "1");
    events.clear();
    on_point = [](std::string_view point) { events.push_back(std::string(point)); };
    set_directory_sync_observer(&record_sync);
    remove("abc", directory_);
    set_directory_sync_observer(nullptr);
    // `at` returns the index of the first matching event, or events.size() when absent, which the
    // ASSERT_LT below rules out for the first deletion.
    const auto at = [](const std::string& event) {
        return std::find(events.begin(), events.end(), event) - events.begin();
    };
    const auto staged = at("journal-staged");
    const auto deleted = at("file-deleted-1");
    ASSERT_LT(deleted, static_cast<std::ptrdiff_t>(events.size()));
    std::set<std::string> synced;
    // Collects events from journal-staged up to, but not including, file-deleted-1; the set keeps
    // each name once, so the count checks that exactly one quarantine name was synced in that
    // window.
    for (auto i = staged; i < deleted; ++i) synced.insert(events[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(synced.contains("sync characters"));
    EXPECT_EQ(std::count_if(synced.begin(), synced.end(),
                            [](const std::string& event) { return event.starts_with("sync .remove-"); }),
              1);
}

}  // namespace
}  // namespace orvo::manager
