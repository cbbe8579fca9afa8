// The revision listing and the launcher's revision index, on revisions laid out directly on disk.
#include "manager/revision_listing.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "foundation/json.hpp"
#include "manager/directory.hpp"
#include "manager/support/directory_state.hpp"
#include "manager/support/installed_fixture.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::message_of;
using test::read_file;
using test::TempDir;

// Package id shared by every revision and cache written in these tests.
constexpr std::string_view ID = "walker";

// Splits on newlines with getline, so a trailing newline adds no empty final line and the count
// equals the number of index rows.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

class RevisionListing : public ::testing::Test {
   protected:
    // A revision whose record stores `installed_unix` as given (nothing stored when it is absent).
    test::Revision revision(std::string_view tag, const std::optional<JsonValue>& installed_unix) {
        // The record is rewritten after editing so the file on disk holds exactly the chosen
        // installed_unix value.
        test::Revision written = test::write_revision(temp_.path(), ID, tag);
        if (installed_unix) {
            written.record.set("installed_unix", *installed_unix);
        } else {
            written.record.erase("installed_unix");
        }
        test::write_file(temp_ / written.record_file, report_json_text(written.record));
        return written;
    }
    // The only index path accepted: the launcher's file name directly inside the character
    // directory.
    std::string index_path() const { return (temp_ / std::string(REVISION_INDEX_NAME)).string(); }

    TempDir temp_;
};

// Active first, then newest first with anything that is not an integer counting as 0, then by digest. The
// index writes a negative time as 0 although it sorts below 0.
TEST_F(RevisionListing, OrderAndTheIndexRowsFollowTheListing) {
    // Seven revisions: integer times of 5, 900 and -5, and a boolean, a real 2.0, an absent value
    // and a string, all of which count as 0.
    std::vector<test::Revision> revisions = {
        revision("active", JsonValue(5)),       revision("newest", JsonValue(900)),
        revision("boolean", JsonValue(true)),   revision("negative", JsonValue(-5)),
        revision("real", JsonValue(2.0)),       revision("absent", std::nullopt),
        revision("text", JsonValue("1000000")),
    };
    // The cache makes "active" the installed revision; with the false argument the listing reports
    // enabled as false.
    test::write_cache(temp_.path(), ID, "active", false);

    const JsonValue listing = list_revisions(ID, temp_.path());
    EXPECT_EQ(listing.find("schema")->as_string(), "orvo-character-install-v1");
    EXPECT_FALSE(listing.find("enabled")->as_bool());
    std::vector<std::string> order;
    for (const auto& entry : listing.find("revisions")->as_array())
        order.push_back(entry.find("source_sha256")->as_string());

    // Looks up a digest by its position in the construction order above.
    auto sha = [&](std::size_t i) { return revisions[i].source_sha256; };
    // The four revisions counted as time 0 are ordered among themselves by digest.
    std::vector<std::string> zero_times = {sha(2), sha(4), sha(5), sha(6)};
    std::sort(zero_times.begin(), zero_times.end());
    // The active revision comes first even though its time 5 is below 900, and the -5 revision
    // sorts last because it is below 0.
    std::vector<std::string> expected = {sha(0), sha(1)};
    expected.insert(expected.end(), zero_times.begin(), zero_times.end());
    expected.push_back(sha(3));
    EXPECT_EQ(order, expected);

    const JsonValue result = write_revision_index(ID, temp_.path(), index_path());
    EXPECT_EQ(result.find("total_revisions")->as_int64(), 7);
    EXPECT_EQ(result.find("indexed_revisions")->as_int64(), 7);
    EXPECT_FALSE(result.find("truncated")->as_bool());
    const std::vector<std::string> lines = lines_of(read_file(index_path()));
    // One header line plus seven rows.
    ASSERT_EQ(lines.size(), 8u);
    // The header holds the schema name, the total number of revisions and the number of rows
    // written.
    EXPECT_EQ(lines[0], "orvo-character-revisions-v1\t7\t7");
    const std::map<std::string, std::string> times = {{sha(0), "5"}, {sha(1), "900"}, {sha(3), "0"}};
    for (std::size_t row = 0; row < expected.size(); ++row) {
        const std::string active = row == 0 ? "1" : "0";
        // Only integer times are written as given, and -5 is written as 0; every other revision
        // gets 0.
        const std::string time = times.contains(expected[row]) ? times.at(expected[row]) : "0";
        // Each row holds the digest, the active flag, a third column that is 0 here, and the time.
        EXPECT_EQ(lines[row + 1], expected[row] + "\t" + active + "\t0\t" + time) << row;
    }
}

TEST_F(RevisionListing, TheIndexHoldsAtMostItsBoundOfRows) {
    // 300 revisions exceeds MAX_UI_REVISIONS, which the header check below shows is 256.
    for (int i = 0; i < 300; ++i) test::write_revision(temp_.path(), ID, "r" + std::to_string(i));
    test::write_cache(temp_.path(), ID, "r0");
    const JsonValue result = write_revision_index(ID, temp_.path(), index_path());
    EXPECT_EQ(result.find("total_revisions")->as_int64(), 300);
    EXPECT_EQ(result.find("indexed_revisions")->as_int64(), static_cast<std::int64_t>(MAX_UI_REVISIONS));
    EXPECT_TRUE(result.find("truncated")->as_bool());
    const std::vector<std::string> lines = lines_of(read_file(index_path()));
    // One header line plus 256 rows.
    ASSERT_EQ(lines.size(), 257u);
    EXPECT_EQ(lines[0], "orvo-character-revisions-v1\t300\t256");
    // The first row is the active r0, with 1 in both flag columns and the time that write_revision
    // stores by default.
    EXPECT_TRUE(lines[1].ends_with("\t1\t1\t1700000000"));
    // Only the index is truncated; the listing still returns all 300 revisions.
    EXPECT_EQ(list_revisions(ID, temp_.path()).find("revisions")->as_array().size(), 300u);
}

// A record that is not one of the directory's own never becomes a revision: a digest holding a tab would
// otherwise break the index's line, and a "source_file" outside the directory would be looked at.
TEST_F(RevisionListing, OnlyOwnedRecordsAreRevisions) {
    const test::Revision owned = test::write_revision(temp_.path(), ID, "owned");
    test::write_cache(temp_.path(), ID, "owned");

    JsonValue tabbed = owned.record;
    // Keeps the first 63 characters of the digest and ends it with a tab, so the length stays 64.
    const std::string tabbed_digest = owned.source_sha256.substr(0, 63) + "\t";
    tabbed.set("source_sha256", tabbed_digest);
    tabbed.set("source_file", std::string(ID) + "." + tabbed_digest + ".orvochar");
    test::write_file(temp_ / (std::string(ID) + "." + tabbed_digest + ".json"), report_json_text(tabbed));

    const test::Revision outside = test::write_revision(temp_.path(), ID, "outside");
    JsonValue pointing_out = outside.record;
    // The record names its package by an absolute path instead of by its bare file name, and so is
    // no longer counted as owned.
    pointing_out.set("source_file", (temp_ / outside.source_file).string());
    test::write_file(temp_ / outside.record_file, report_json_text(pointing_out));

    write_revision_index(ID, temp_.path(), index_path());
    const std::vector<std::string> lines = lines_of(read_file(index_path()));
    ASSERT_EQ(lines.size(), 2u);
    // Both foreign records are left out of the total as well as the rows.
    EXPECT_EQ(lines[0], "orvo-character-revisions-v1\t1\t1");
    EXPECT_EQ(lines[1], owned.source_sha256 + "\t1\t1\t1700000000");
}

TEST_F(RevisionListing, Refusals) {
    test::write_revision(temp_.path(), ID, "a");
    const auto before = test::directory_files(temp_.path());
    const std::string wrong_index = "revision index must use the launcher's exact file inside the character directory";
    // Each case pairs a refused call with the exact message it must throw.
    const struct {
        std::function<void()> action;
        std::string message;
    } cases[] = {
        {[&] { list_revisions("Walker", temp_.path()); }, "invalid package id"},
        // Records of an id that is not installed are not revisions.
        {[&] { list_revisions(ID, temp_.path()); }, "no valid retained revisions exist for 'walker'"},
        {[&] { write_revision_index(ID, temp_.path(), temp_ / "revisions.tsv"); }, wrong_index},
        {[&] { write_revision_index(ID, temp_.path(), temp_ / "sub" / std::string(REVISION_INDEX_NAME)); },
         wrong_index},
        // The index path is checked before the id.
        {[&] { write_revision_index("Walker", temp_.path(), "revisions.tsv"); }, wrong_index},
    };
    for (const auto& refusal : cases) EXPECT_EQ(message_of(refusal.action), refusal.message);
    // No refusal wrote or removed any file.
    EXPECT_EQ(test::directory_files(temp_.path()), before);
}

}  // namespace
}  // namespace orvo::manager
