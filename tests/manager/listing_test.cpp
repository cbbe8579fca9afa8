/*
 * Exercises list_installed, which reads a character directory and returns JSON holding a schema,
 * the canonical directory path and one entry per revision record. Helpers write revisions (a
 * record plus its retained source) and caches, and entries are then looked up by report_file. The
 * cases cover creation of a missing directory with mode 0700, and active and enabled flags taken
 * from the cache on disk now rather than from the record. They also cover ids that share a prefix
 * and a table of damaged records and caches that must drop only their own entry. A last case runs
 * the list command through the tool.
 */
#include "manager/listing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "foundation/json.hpp"
#include "manager/directory.hpp"
#include "manager/support/installed_fixture.hpp"
#include "manager/support/sample_package.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::Revision;
using test::TempDir;
using test::write_cache;
using test::write_file;
using test::write_revision;

// directory_ is not created by the fixture, so each test decides whether it exists.
class Listing : public ::testing::Test {
   protected:
    // The listed report files, in order.
    std::vector<std::string> listed() {
        // Keeps listing order, so comparisons check order as well as membership.
        std::vector<std::string> names;
        const JsonValue listing = list_installed(directory_);
        for (const JsonValue& entry : listing.find("entries")->as_array()) {
            names.push_back(entry.find("report_file")->as_string());
        }
        return names;
    }
    // Returns nullptr when no entry has that report file, so callers assert presence before
    // dereferencing.
    const JsonValue* entry_for(const JsonValue& listing, const std::string& report_file) {
        for (const JsonValue& entry : listing.find("entries")->as_array()) {
            if (entry.find("report_file")->as_string() == report_file) return &entry;
        }
        return nullptr;
    }

    TempDir temp_;
    fs::path directory_ = temp_ / "characters";
};

TEST_F(Listing, EmptyAndMissingDirectoriesListNothing) {
    // Neither characters nor characters/new exists yet, so listing creates both; canonical()
    // succeeds only because the directory now exists.
    const JsonValue created = list_installed(directory_ / "new");
    EXPECT_EQ(created.find("schema")->as_string(), "orvo-character-install-v1");
    EXPECT_EQ(created.find("directory")->as_string(), fs::canonical(directory_ / "new").string());
    EXPECT_TRUE(created.find("entries")->as_array().empty());
    struct stat status {};
    ASSERT_EQ(::stat((directory_ / "new").c_str(), &status), 0);
    // The permission bits must be exactly 0700.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(Listing, EntriesComeFromTheRecordAndTheDirectoryAsItIsNow) {
    fs::create_directory(directory_);
    // Two revisions of abc, with the cache built from the second, so only that one is active.
    const Revision first = write_revision(directory_, "abc", "1");
    const Revision second = write_revision(directory_, "abc", "2");
    write_cache(directory_, "abc", "2");

    JsonValue listing = list_installed(directory_);
    ASSERT_EQ(listing.find("entries")->as_array().size(), 2u);
    const JsonValue* active = entry_for(listing, second.record_file);
    const JsonValue* inactive = entry_for(listing, first.record_file);
    ASSERT_NE(active, nullptr);
    ASSERT_NE(inactive, nullptr);
    EXPECT_TRUE(active->find("active")->as_bool());
    EXPECT_FALSE(inactive->find("active")->as_bool());
    // Comparing serialized text checks every member and value at once, and no member beyond these
    // twelve may appear.
    const JsonValue expected = JsonValue::object({
        {"id", "abc"},
        {"display_name", "Character 2"},
        {"source_sha256", second.source_sha256},
        {"compiler", "orvo-character-compiler/9"},
        {"active", true},
        {"enabled", true},
        {"installed_unix", 1700000000},
        {"cache_source_digest", second.cache_source_digest},
        {"source_file", second.source_file},
        {"cache_file", "abc.orcc"},
        {"source_present", true},
        {"report_file", second.record_file},
    });
    EXPECT_EQ(report_json_text(*active), report_json_text(expected));

    // Disabled by renaming: the listing says so while the record still says enabled; a missing source and
    // absent optional members take their defaults.
    fs::rename(directory_ / "abc.orcc", directory_ / "abc.orcc.disabled");
    fs::remove(directory_ / first.source_file);
    // A copy of the first record with its optional members removed, written back over the file.
    JsonValue bare = first.record;
    bare.erase("display_name");
    bare.erase("compiler");
    bare.erase("installed_unix");
    write_file(directory_ / first.record_file, report_json_text(bare));
    listing = list_installed(directory_);
    active = entry_for(listing, second.record_file);
    inactive = entry_for(listing, first.record_file);
    ASSERT_NE(active, nullptr);
    ASSERT_NE(inactive, nullptr);
    EXPECT_FALSE(active->find("enabled")->as_bool());
    EXPECT_EQ(active->find("cache_file")->as_string(), "abc.orcc.disabled");
    // The record on disk still says enabled; the listing's false comes only from the .disabled
    // cache name.
    EXPECT_TRUE(_read_report(directory_ / second.record_file).find("enabled")->as_bool());
    EXPECT_TRUE(active->find("active")->as_bool());
    EXPECT_FALSE(inactive->find("source_present")->as_bool());
    // The defaults are the id for display_name, an empty string for compiler and null for
    // installed_unix.
    EXPECT_EQ(inactive->find("display_name")->as_string(), "abc");
    EXPECT_EQ(inactive->find("compiler")->as_string(), "");
    EXPECT_TRUE(inactive->find("installed_unix")->is_null());
}

TEST_F(Listing, ABrokenCacheListsEveryRevisionInactive) {
    fs::create_directory(directory_);
    write_revision(directory_, "abc", "1");
    write_revision(directory_, "abc", "2");
    write_cache(directory_, "abc", "2");
    std::string cache = read_file(directory_ / "abc.orcc");
    // Flipping the lowest bit of the last byte damages the cache; neither revision is then active,
    // yet both stay listed.
    cache.back() = static_cast<char>(cache.back() ^ 1);
    write_file(directory_ / "abc.orcc", cache);
    const JsonValue listing = list_installed(directory_);
    ASSERT_EQ(listing.find("entries")->as_array().size(), 2u);
    for (const JsonValue& entry : listing.find("entries")->as_array()) EXPECT_FALSE(entry.find("active")->as_bool());
}

// Ids that share a prefix: "abc.*" also matches abc.x's files, and neither id borrows the other's cache.
TEST_F(Listing, IdsThatShareAPrefixKeepTheirOwnEntries) {
    fs::create_directory(directory_);
    const Revision abc = write_revision(directory_, "abc", "1");
    const Revision abcx = write_revision(directory_, "abc.x", "2");
    write_cache(directory_, "abc", "1");
    // false writes the cache under its .disabled name, as the expected cache_file shows.
    write_cache(directory_, "abc.x", "2", false);
    const JsonValue listing = list_installed(directory_);
    ASSERT_EQ(listing.find("entries")->as_array().size(), 2u);
    EXPECT_EQ(entry_for(listing, abc.record_file)->find("cache_file")->as_string(), "abc.orcc");
    EXPECT_EQ(entry_for(listing, abcx.record_file)->find("cache_file")->as_string(), "abc.x.orcc.disabled");
    // Each id is matched to its own cache, so both revisions are active.
    EXPECT_TRUE(entry_for(listing, abc.record_file)->find("active")->as_bool());
    EXPECT_TRUE(entry_for(listing, abcx.record_file)->find("active")->as_bool());
}

// Every state below only skips its own entry; the record of the installed id "ok" is always listed, and
// nothing blocks on a pipe.
struct SkipCase {
    const char* name;
    // Damages the bad revision after ok and bad are both written.
    void (*arrange)(const fs::path& directory, const Revision& bad);
};

// Writes a record's serialized text over the named file.
void write_record(const fs::path& directory, const std::string& file, const JsonValue& record) {
    write_file(directory / file, report_json_text(record));
}

// Most cases first give bad a valid cache, so only the named defect keeps its entry out. "id not
// installed" has no cache at all, so a record without a cache is not listed.
const SkipCase SKIP_CASES[] = {
    {"id not installed", [](const fs::path&, const Revision&) {}},
    {"name differs from its source_sha256",
     [](const fs::path& d, const Revision& bad) {
         write_cache(d, "bad", "b");
         JsonValue record = bad.record;
         // The digest in the record no longer matches the one in its file name.
         record.set("source_sha256", test::digest_of("other"));
         write_record(d, bad.record_file, record);
     }},
    {"source_file names another file",
     [](const fs::path& d, const Revision& bad) {
         write_cache(d, "bad", "b");
         JsonValue record = bad.record;
         // source_file points at a name under id ok, which bad must not claim.
         record.set("source_file", "ok." + bad.source_sha256 + ".orvochar");
         write_record(d, bad.record_file, record);
     }},
    {"no source_file",
     [](const fs::path& d, const Revision& bad) {
         write_cache(d, "bad", "b");
         JsonValue record = bad.record;
         record.erase("source_file");
         write_record(d, bad.record_file, record);
     }},
    {"another schema",
     [](const fs::path& d, const Revision& bad) {
         write_cache(d, "bad", "b");
         JsonValue record = bad.record;
         record.set("schema", "orvo-character-install-v2");
         write_record(d, bad.record_file, record);
     }},
    {"mistyped display_name",
     [](const fs::path& d, const Revision& bad) {
         write_cache(d, "bad", "b");
         JsonValue record = bad.record;
         record.set("display_name", 7);
         write_record(d, bad.record_file, record);
     }},
    {"id not a package id",
     [](const fs::path& d, const Revision& bad) {
         JsonValue record = bad.record;
         record.set("id", "Bad");
         write_cache(d, "Bad", "b");
         // The record moves to a name with id "Bad" and a matching cache exists, so only the id's
         // invalid form rejects it.
         fs::rename(d / bad.record_file, d / ("Bad." + bad.source_sha256 + ".json"));
         write_record(d, "Bad." + bad.source_sha256 + ".json", record);
     }},
    {"invalid JSON",
     [](const fs::path& d, const Revision& bad) {
         write_cache(d, "bad", "b");
         write_file(d / bad.record_file, "{\"schema\": ");
     }},
    {"record is a pipe",
     [](const fs::path& d, const Revision& bad) {
         write_cache(d, "bad", "b");
         fs::remove(d / bad.record_file);
         // A failing ASSERT here only returns from the lambda; the listing check still runs
         // afterward.
         ASSERT_EQ(::mkfifo((d / bad.record_file).c_str(), 0600), 0);
     }},
    {"record is a link to a record",
     [](const fs::path& d, const Revision& bad) {
         write_cache(d, "bad", "b");
         fs::rename(d / bad.record_file, d / "elsewhere");
         // The link's target is a valid record, so only the link itself is refused.
         fs::create_symlink(d / "elsewhere", d / bad.record_file);
     }},
    {"record over 64 KiB",
     [](const fs::path& d, const Revision& bad) {
         write_cache(d, "bad", "b");
         JsonValue record = bad.record;
         // The padding pushes the serialized record past 65 536 bytes.
         record.set("padding", std::string(65536, 'x'));
         write_record(d, bad.record_file, record);
     }},
    {"both caches",
     [](const fs::path& d, const Revision&) {
         write_cache(d, "bad", "b");
         // Both the enabled and the .disabled cache exist for bad, and that entry is skipped.
         write_cache(d, "bad", "b", false);
     }},
    {"cache is a link",
     [](const fs::path& d, const Revision&) {
         write_cache(d, "other", "b");
         // bad.orcc is a link to a valid cache written for another id.
         fs::create_symlink(d / "other.orcc", d / "bad.orcc");
     }},
    {"cache is a pipe", [](const fs::path& d, const Revision&) { ::mkfifo((d / "bad.orcc").c_str(), 0600); }},
    {"cache is a directory", [](const fs::path& d, const Revision&) { fs::create_directory(d / "bad.orcc"); }},
};

// Each case gets a fresh directory, and directory_ is reassigned so listed() reads it; ok always
// has its revision and cache.
TEST_F(Listing, BadRecordsAndCachesOnlySkipTheirEntry) {
    for (const SkipCase& skip : SKIP_CASES) {
        SCOPED_TRACE(skip.name);
        TempDir temp;
        directory_ = temp / "characters";
        fs::create_directory(directory_);
        const Revision ok = write_revision(directory_, "ok", "a");
        write_cache(directory_, "ok", "a");
        const Revision bad = write_revision(directory_, "bad", "b");
        skip.arrange(directory_, bad);
        // Exactly ok's record must appear: bad is dropped and nothing else is added.
        EXPECT_EQ(listed(), std::vector<std::string>{ok.record_file});
    }
}

// A launcher result file or any other JSON carrying the install schema is never taken for a record: the
// active source is not listed twice and no other id's files are claimed.
TEST_F(Listing, OnlyOwnedRecordsAreListed) {
    fs::create_directory(directory_);
    const Revision ok = write_revision(directory_, "ok", "a");
    write_cache(directory_, "ok", "a");
    // A copy of ok's record with an extra member, saved under names that are not shaped like a
    // record, one of them hidden.
    JsonValue result = ok.record;
    result.set("ok", true);
    write_file(directory_ / "install-result.json", report_json_text(result));
    write_file(directory_ / ".hidden-result.json", report_json_text(result));
    EXPECT_EQ(listed(), std::vector<std::string>{ok.record_file});
}

TEST_F(Listing, TheListCommandPrintsTheListing) {
    fs::create_directory(directory_);
    const Revision ok = write_revision(directory_, "ok", "a");
    write_cache(directory_, "ok", "a");
    // The command's output adds an ok member beside the listing's entries.
    const test::ToolRun run = test::run_tool({"--directory", directory_.string(), "list"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.result.find("ok")->as_bool());
    ASSERT_EQ(run.result.find("entries")->as_array().size(), 1u);
    EXPECT_EQ(run.result.find("entries")->as_array()[0].find("report_file")->as_string(), ok.record_file);
}

}  // namespace
}  // namespace orvo::manager
