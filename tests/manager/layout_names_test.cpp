#include "manager/layout_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvo::manager {
namespace {

TEST(LayoutNames, ReservesTheDirectorysOwnEntries) {
    const std::string sha(64, 'a');
    const std::string longest_id = "a" + std::string(63, 'b');
    struct Case {
        std::string name;
        bool reserved;
    };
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
    for (const auto& c : cases) EXPECT_EQ(belongs_to_directory_layout(c.name), c.reserved) << c.name;
}

}  // namespace
}  // namespace orvo::manager
