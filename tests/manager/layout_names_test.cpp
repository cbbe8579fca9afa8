/*
 * Exercises the naming rules of the character directory: which names its own layout reserves, when
 * a provenance-style name belongs to a given id, and when a parsed record counts as owned under
 * its file name. Each test pairs names or records with the expected boolean and covers both sides
 * of each boundary, such as id length and first character, digest length and case, suffixes and
 * staging-name shape.
 */
#include "manager/layout_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvo::manager {
namespace {

TEST(LayoutNames, ReservesTheDirectorysOwnEntries) {
    // 64 lowercase hex digits, the shape of a SHA-256 digest in hex.
    const std::string sha(64, 'a');
    // A 64-character id; the case that appends one more "c" makes 65 characters and is not
    // reserved, so ids are capped at 64.
    const std::string longest_id = "a" + std::string(63, 'b');
    struct Case {
        std::string name;
        bool reserved;
    };
    // Read together, the rows show several rules. An id needs at least two characters ("a.orcc"
    // and "x.<sha>.json" fail) and may not start with an uppercase letter or a hyphen. ".remove-"
    // is reserved even with nothing after it. Launcher names need both the ".launcher-character-"
    // prefix and the ".tsv" suffix, apart from the fixed raw-candidate name. Staging names need a
    // leading dot, a non-empty name and an all-digit process id.
    const Case cases[] = {
        // Caches: the id pattern decides.
        {"ab.orcc", true},
        {"a.b-c_d.orcc", true},
        {longest_id + ".orcc", true},
        {"abc.orcc.disabled", true},
        {"a.orcc", false},
        {longest_id + "c.orcc", false},
        {"Abc.orcc", false},
        {"-abc.orcc", false},
        {".orcc", false},
        {"abc.orcc.json", false},
        {"abc.orcc.disabled.bak", false},
        // Retained sources and provenance records: an id and exactly 64 lowercase hex digits.
        {"abc." + sha + ".orvochar", true},
        {"a.b." + sha + ".json", true},
        {"abc." + std::string(63, 'a') + ".json", false},
        {"abc." + std::string(64, 'A') + ".json", false},
        {"abc." + std::string(64, 'g') + ".orvochar", false},
        {sha + ".json", false},
        {"x." + sha + ".json", false},
        {"abc.json", false},
        // Fixed names, launcher files and quarantines.
        {".character-import.lock", true},
        {".failed-character-imports", true},
        {".removal-journal.json", true},
        {".launcher-character-raw-candidate.orvochar", true},
        {".launcher-character-glb-intake.tsv", true},
        {".launcher-character-adapter-output.tsv", true},
        {".launcher-character-anything.tsv", true},
        {".launcher-character-result.json", false},
        {"launcher-character-candidate.tsv", false},
        {".remove-", true},
        {".remove-x1y2z3_4", true},
        {".remove", false},
        {"remove-x1y2z3_4", false},
        {".character-import.lock.old", false},
        // Staging names: a dot, a name, a dot, a decimal process id, ".tmp".
        {".result.json.1.tmp", true},
        {".abc.orcc.4194304.tmp", true},
        {".result.json.tmp", false},
        {".result.json.12a.tmp", false},
        {"result.json.12.tmp", false},
        {".1.tmp", false},
        {".tmp", false},
        // Ordinary names.
        {"result.json", false},
        {"launcher-result.json", false},
        {"", false},
    };
    // Streaming the name identifies the failing row.
    for (const auto& c : cases) EXPECT_EQ(belongs_to_directory_layout(c.name), c.reserved) << c.name;
}

TEST(LayoutNames, OwnershipNeedsTheIdAndExactly64LowercaseHexDigits) {
    const std::string sha(64, 'c');
    struct Case {
        std::string name;
        std::string id;
        bool owned;
    };
    // The id must be followed by a dot, and everything up to the suffix must be exactly 64
    // lowercase hex digits. For id "abc", "abc.x.<sha>.json" leaves "x.<sha>", which is not a
    // digest, so that record stays abc.x's.
    const Case cases[] = {
        {"abc." + sha + ".json", "abc", true},
        {"abc.x." + sha + ".json", "abc.x", true},
        // "abc.*" also matches abc.x's records; their middle part is not a digest.
        {"abc.x." + sha + ".json", "abc", false},
        {"abc." + sha + ".json", "abc.x", false},
        {"abc." + std::string(63, 'c') + ".json", "abc", false},
        {"abc." + std::string(64, 'C') + ".json", "abc", false},
        {"abc." + sha + ".orvochar", "abc", false},
        {"abc-" + sha + ".json", "abc", false},
    };
    // The third argument fixes the suffix, which is why the .orvochar name is not owned under
    // ".json".
    for (const auto& c : cases) EXPECT_EQ(_owned_provenance_name(c.name, c.id, ".json"), c.owned) << c.name;
}

TEST(LayoutNames, OnlyRecordsNamedAfterTheirOwnIdAndDigestAreOwned) {
    const std::string sha(64, 'd');
    // Builds a minimal record from id, source_sha256 and source_file; JsonValue parameters let a
    // case pass null or other non-string members.
    const auto record = [&](JsonValue id, JsonValue digest, JsonValue source) {
        return JsonValue::object(
            {{"id", std::move(id)}, {"source_sha256", std::move(digest)}, {"source_file", std::move(source)}});
    };
    const std::string name = "abc." + sha + ".json";
    const std::string source = "abc." + sha + ".orvochar";
    // Owned: the file name is id.digest.json, the record's id and digest match it, and source_file
    // is the bare sibling id.digest.orvochar.
    EXPECT_TRUE(is_owned_provenance_record(name, record("abc", sha, source)));
    // A launcher result file carrying the install schema, a record with a foreign "source_file", one whose
    // digest holds a line feed, one under another name.
    EXPECT_FALSE(is_owned_provenance_record("result.json", record("abc", sha, source)));
    // A source_file that climbs out with ".." or is an absolute path is refused, even though its
    // last component matches.
    EXPECT_FALSE(is_owned_provenance_record(name, record("abc", sha, "../elsewhere.orvochar")));
    EXPECT_FALSE(is_owned_provenance_record(name, record("abc", sha, "/tmp/" + source)));
    // "x\n" is no 64-digit digest, so a name and source built from it are refused even though they
    // agree with each other.
    EXPECT_FALSE(is_owned_provenance_record("abc.x\n.json", record("abc", "x\n", "abc.x\n.orvochar")));
    // Everything agrees, but "Abc" is not a valid id.
    EXPECT_FALSE(is_owned_provenance_record("Abc." + sha + ".json", record("Abc", sha, "Abc." + sha + ".orvochar")));
    // A null digest and a non-object value are refused instead of being matched.
    EXPECT_FALSE(is_owned_provenance_record(name, record("abc", JsonValue(), source)));
    EXPECT_FALSE(is_owned_provenance_record(name, JsonValue::array()));
}

}  // namespace
}  // namespace orvo::manager
