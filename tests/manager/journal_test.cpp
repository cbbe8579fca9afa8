/*
 * Exercises the removal quarantine journal: `_removal_journal` serializes an operation, phase and
 * file list to compact JSON, `journal_within_bounds` is asked before anything is written, and
 * `_read_removal_journal` reads a quarantine directory back. The table-driven cases pair each
 * journal text with the exact ManagerError message expected, so the message also pins which check
 * rejects it first. A second table arranges the quarantine's entries around a valid journal, such
 * as foreign files, directories, links and pipes. Invalid JSON is expected to surface as
 * ContractError, not ManagerError.
 */
#include "manager/journal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/errors.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Keys come out in alphabetical order (files, operation, phase, schema), with no spaces and a
// trailing line feed.
TEST(RemovalJournal, CompactFormOfTheSpecifiedExample) {
    EXPECT_EQ(_removal_journal("remove:abc", "armed", {"abc.orcc"}),
              "{\"files\":[\"abc.orcc\"],\"operation\":\"remove:abc\",\"phase\":\"armed\","
              "\"schema\":\"orvo-character-removal-journal-v1\"}\n");
    EXPECT_EQ(_removal_journal("clean", "retired", {"\xc3\xa9.json"}),
              "{\"files\":[\"\\u00e9.json\"],\"operation\":\"clean\",\"phase\":\"retired\","
              "\"schema\":\"orvo-character-removal-journal-v1\"}\n");
}

TEST(RemovalJournal, BoundsAreCheckedBeforeAnythingIsWritten) {
    std::vector<std::string> names;
    // Exactly 1024 distinct short names pass and the 1025th fails, so the name count is capped at
    // 1024.
    for (int i = 0; i < 1024; ++i) names.push_back("f" + std::to_string(i));
    EXPECT_TRUE(journal_within_bounds("clean", names));
    names.push_back("one-more");
    EXPECT_FALSE(journal_within_bounds("clean", names));
    // Few names, but over 64 KiB of them.
    std::vector<std::string> long_names;
    // Each name is 251 to 253 bytes, so 300 of them total about 75 600 bytes, above 65 536, while
    // the count is far below 1024.
    for (int i = 0; i < 300; ++i) long_names.push_back(std::to_string(i) + std::string(250, 'x'));
    EXPECT_FALSE(journal_within_bounds("clean", long_names));
    // An empty list, a duplicated name and the journal's own file name are refused here too, so no
    // journal that the reader would reject is ever written.
    EXPECT_FALSE(journal_within_bounds("clean", {}));
    EXPECT_FALSE(journal_within_bounds("clean", {"a", "a"}));
    EXPECT_FALSE(journal_within_bounds("clean", {".removal-journal.json"}));
}

// Concatenates text the given number of times; it builds multi-byte UTF-8 strings whose byte
// length differs from their character count.
std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Shared by every case, so each case departs from a valid journal only in what it spells out.
const std::string SCHEMA = "\"schema\":\"orvo-character-removal-journal-v1\"";

struct JournalCase {
    const char* name;
    std::string journal;   // empty: no journal file at all
    const char* expected;  // the failure message, or "" when the journal is accepted
};

// Accepted cases show that key order and whitespace do not matter. The operation is limited to 128
// characters, not bytes: 129 'o' fail, but 128 two-byte characters (256 bytes) pass. File names
// are limited to 255 characters: 256 'n' fail, while 255 four-byte characters (1020 bytes) pass.
// "over 64 KiB" also carries a fifth key, yet it expects the bound message, so the size check runs
// before the structure is judged.
const std::vector<JournalCase> JOURNAL_CASES = {
    {"canonical", "{\"files\":[\"a.orcc\"],\"operation\":\"remove:a\",\"phase\":\"armed\"," + SCHEMA + "}\n", ""},
    {"keys reordered, spaces",
     "{ " + SCHEMA + ",\n \"phase\": \"retired\", \"operation\": \"clean\", \"files\": [\"a.orcc\"] }", ""},
    {"fifth key", "{\"files\":[\"a.orcc\"],\"operation\":\"clean\",\"phase\":\"armed\",\"x\":1," + SCHEMA + "}",
     "removal quarantine journal is malformed"},
    {"three keys", "{\"files\":[\"a.orcc\"],\"operation\":\"clean\"," + SCHEMA + "}",
     "removal quarantine journal is malformed"},
    {"other schema",
     "{\"files\":[\"a.orcc\"],\"operation\":\"clean\",\"phase\":\"armed\",\"schema\":\"orvo-character-removal-journal-"
     "v2\"}",
     "removal quarantine journal is malformed"},
    {"unknown phase", "{\"files\":[\"a.orcc\"],\"operation\":\"clean\",\"phase\":\"done\"," + SCHEMA + "}",
     "removal quarantine journal is malformed"},
    {"empty operation", "{\"files\":[\"a.orcc\"],\"operation\":\"\",\"phase\":\"armed\"," + SCHEMA + "}",
     "removal quarantine journal is malformed"},
    {"operation of 129 characters",
     "{\"files\":[\"a.orcc\"],\"operation\":\"" + std::string(129, 'o') + "\",\"phase\":\"armed\"," + SCHEMA + "}",
     "removal quarantine journal is malformed"},
    {"operation of 128 two-byte characters",
     "{\"files\":[\"a.orcc\"],\"operation\":\"" + repeated("\xc3\xa9", 128) + "\",\"phase\":\"armed\"," + SCHEMA + "}",
     ""},
    {"no files", "{\"files\":[],\"operation\":\"clean\",\"phase\":\"armed\"," + SCHEMA + "}",
     "removal quarantine journal is malformed"},
    {"files not a list", "{\"files\":\"a.orcc\",\"operation\":\"clean\",\"phase\":\"armed\"," + SCHEMA + "}",
     "removal quarantine journal is malformed"},
    {"a path", "{\"files\":[\"x/a.orcc\"],\"operation\":\"clean\",\"phase\":\"armed\"," + SCHEMA + "}",
     "removal quarantine journal has unsafe file names"},
    {"the parent", "{\"files\":[\"..\"],\"operation\":\"clean\",\"phase\":\"armed\"," + SCHEMA + "}",
     "removal quarantine journal has unsafe file names"},
    {"a NUL", "{\"files\":[\"a\\u0000b\"],\"operation\":\"clean\",\"phase\":\"armed\"," + SCHEMA + "}",
     "removal quarantine journal has unsafe file names"},
    {"twice", "{\"files\":[\"a.orcc\",\"a.orcc\"],\"operation\":\"clean\",\"phase\":\"armed\"," + SCHEMA + "}",
     "removal quarantine journal has unsafe file names"},
    {"its own name",
     "{\"files\":[\".removal-journal.json\"],\"operation\":\"clean\",\"phase\":\"armed\"," + SCHEMA + "}",
     "removal quarantine journal has unsafe file names"},
    {"a name of 256 characters",
     "{\"files\":[\"" + std::string(256, 'n') + "\"],\"operation\":\"clean\",\"phase\":\"armed\"," + SCHEMA + "}",
     "removal quarantine journal has unsafe file names"},
    {"a name of 255 four-byte characters, longer than any file name can be",
     "{\"files\":[\"a.orcc\",\"" + repeated("\xf0\x9f\x98\x80", 255) +
         "\"],\"operation\":\"clean\",\"phase\":\"armed\"," + SCHEMA + "}",
     ""},
    {"a number", "{\"files\":[7],\"operation\":\"clean\",\"phase\":\"armed\"," + SCHEMA + "}",
     "removal quarantine journal has unsafe file names"},
    {"no journal", "", "removal quarantine has no regular journal"},
    {"over 64 KiB",
     "{\"files\":[\"a.orcc\"],\"operation\":\"clean\",\"phase\":\"armed\",\"pad\":\"" + std::string(65536, ' ') +
         "\"," + SCHEMA + "}",
     "removal quarantine journal exceeds its bound"},
};

// Each case gets a fresh quarantine, so one case's files never leak into the next.
TEST(ReadRemovalJournal, ChecksInOrder) {
    for (const JournalCase& item : JOURNAL_CASES) {
        SCOPED_TRACE(item.name);
        TempDir quarantine;
        // An empty journal text writes no journal file at all, which gives the "no regular
        // journal" case.
        if (!item.journal.empty()) write_file(quarantine / ".removal-journal.json", item.journal);
        // a.orcc is present in every case; the long-name case passes with its second journalled
        // file absent.
        write_file(quarantine / "a.orcc", "cache");
        // An empty expected message marks a journal that must be accepted.
        if (*item.expected == '\0') {
            EXPECT_NO_THROW(_read_removal_journal(quarantine.path()));
        } else {
            try {
                _read_removal_journal(quarantine.path());
                // Reached only when nothing was thrown, so a wrongly accepted journal fails the
                // case instead of passing silently.
                ADD_FAILURE() << "accepted";
            } catch (const ManagerError& error) {
                // The exact message identifies which check refused the journal.
                EXPECT_EQ(std::string(error.what()), item.expected);
            }
        }
    }
}

TEST(ReadRemovalJournal, TheQuarantineMustHoldOnlyRegularJournalledFiles) {
    // The journal names two files, but only abc.orcc is written by default, so the baseline case
    // shows that a journalled file may be missing.
    const std::string journal = _removal_journal("remove:abc", "armed", {"abc.orcc", "abc.orcc.disabled"});
    // Each arrange step changes the quarantine after the valid journal and abc.orcc are in place.
    const struct {
        const char* name;
        void (*arrange)(const fs::path& quarantine);
        const char* expected;
    } cases[] = {
        {"one of two present", [](const fs::path&) {}, ""},
        {"a foreign file", [](const fs::path& q) { write_file(q / "other", ""); },
         "removal quarantine contains an unjournalled entry"},
        {"a journalled name is a directory", [](const fs::path& q) { fs::create_directory(q / "abc.orcc.disabled"); },
         "removal quarantine contains a non-regular entry"},
        {"a journalled name is a dangling link",
         [](const fs::path& q) { fs::create_symlink(q / "missing", q / "abc.orcc.disabled"); },
         "removal quarantine contains a non-regular entry"},
        {"the journal is a link",
         [](const fs::path& q) {
             // The journal's content is moved onto a journalled name and a symlink to it takes the
             // journal's place. The target is a valid regular file, so the refusal is of the link
             // itself.
             fs::rename(q / ".removal-journal.json", q / "abc.orcc.disabled");
             fs::create_symlink(q / "abc.orcc.disabled", q / ".removal-journal.json");
         },
         "removal quarantine has no regular journal"},
        {"the journal is a pipe",
         [](const fs::path& q) {
             // The journal is removed first so the FIFO can take its name; the case only finishes
             // if the reader refuses the pipe without waiting on it for a writer.
             fs::remove(q / ".removal-journal.json");
             ::mkfifo((q / ".removal-journal.json").c_str(), 0600);
         },
         "removal quarantine has no regular journal"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        TempDir quarantine;
        write_file(quarantine / ".removal-journal.json", journal);
        write_file(quarantine / "abc.orcc", "cache");
        // Runs after the defaults exist, so each case differs from the baseline by one change.
        item.arrange(quarantine.path());
        if (*item.expected == '\0') {
            // On acceptance the parsed journal is checked member by member, and the files keep
            // their journalled order.
            const RemovalJournal read = _read_removal_journal(quarantine.path());
            EXPECT_EQ(read.operation, "remove:abc");
            EXPECT_EQ(read.phase, "armed");
            EXPECT_EQ(read.files, (std::vector<std::string>{"abc.orcc", "abc.orcc.disabled"}));
            continue;
        }
        try {
            _read_removal_journal(quarantine.path());
            ADD_FAILURE() << "accepted";
        } catch (const ManagerError& error) {
            EXPECT_EQ(std::string(error.what()), item.expected);
        }
    }
    // Invalid JSON is the strict reader's own failure.
    TempDir quarantine;
    write_file(quarantine / ".removal-journal.json", "{\"files\": [");
    // The type separates a parse failure from the quarantine checks, which throw ManagerError in
    // every case above.
    EXPECT_THROW(_read_removal_journal(quarantine.path()), ContractError);
}

}  // namespace
}  // namespace orvo::manager
