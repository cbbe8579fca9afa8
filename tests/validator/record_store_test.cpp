/*
 * Tests for `write_report`, which stores a record as `report_json_text` with owner-only
 * permissions. It writes through a "<name>.tmp" transaction file that is renamed over the
 * destination and is removed when that rename fails. It refuses a bad filename, a symlink
 * destination, a non-directory parent or an oversized record, and any existing transaction file
 * blocks it, all without touching the existing files.
 */
#include "validator/record_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "foundation/json.hpp"
#include "support/paths.hpp"
#include "validator/errors.hpp"
#include "validator/support/validator_fixtures.hpp"

namespace orvo::validator {
namespace {

namespace fs = std::filesystem;

JsonValue small_record() {
    JsonValue record = JsonValue::object();
    record.set("schema", "orvo-gltf-validation-v1");
    record.set("report", test::contract_report());
    record.set("text", "caf\xC3\xA9");
    return record;
}

std::string failure(const fs::path& path, const JsonValue& record) {
    try {
        write_report(path, record);
    } catch (const ValidatorError& error) {
        return error.what();
    }
    return "(no ValidatorError)";
}

TEST(WriteReport, StoresReportJsonTextAndReplacesAnEarlierFile) {
    test::TempDir dir;
    const fs::path path = dir / "validation.json";
    write_report(path, small_record());
    EXPECT_EQ(test::read_file(path), report_json_text(small_record()));
    EXPECT_NE(test::read_file(path).find("caf\\u00e9"), std::string::npos);
    // The stored file gets owner read and write only, whatever the umask allows.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    JsonValue second = small_record();
    second.set("text", "second");
    write_report(path, second);
    EXPECT_EQ(test::read_file(path), report_json_text(second));
    // After the replacement, only the report remains, with no transaction file left behind.
    EXPECT_EQ(test::directory_names(dir.path()), std::vector<std::string>{"validation.json"});

    // A relative path resolves against the working directory.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    write_report("relative.json", second);
    fs::current_path(before);
    EXPECT_TRUE(fs::is_regular_file(dir / "relative.json"));
}

TEST(WriteReport, RefusesBadDestinationsAndLeavesThemAlone) {
    test::TempDir dir;
    const JsonValue record = small_record();
    // An empty final component, ".", and "..", each name no file and are refused.
    EXPECT_EQ(failure(dir.path() / "", record), "glTF Validator report filename is invalid");
    EXPECT_EQ(failure(dir / ".", record), "glTF Validator report filename is invalid");
    EXPECT_EQ(failure(dir / "..", record), "glTF Validator report filename is invalid");

    test::write_file(dir / "target", "kept");
    fs::create_symlink(dir / "target", dir / "link.json");
    EXPECT_EQ(failure(dir / "link.json", record), "glTF Validator report destination must not be a symlink");
    // The symlink is refused, not followed, so its target keeps its old content.
    EXPECT_EQ(test::read_file(dir / "target"), "kept");

    EXPECT_EQ(failure(dir / "target" / "x.json", record), "glTF Validator report parent must be a directory");
    // A missing parent surfaces as a filesystem error rather than a `ValidatorError`.
    EXPECT_THROW(write_report(dir / "missing" / "x.json", record), fs::filesystem_error);

    JsonValue huge = small_record();
    // 8 MiB of text plus the rest of the record goes past the bound; the refusal leaves no
    // transaction file behind.
    huge.set("text", std::string(8388608, 'x'));
    EXPECT_EQ(failure(dir / "huge.json", huge), "glTF Validator report exceeds its storage bound");
    EXPECT_FALSE(fs::exists(dir / "huge.json.tmp"));
}

TEST(WriteReport, ALeftoverTransactionFileBlocksTheStore) {
    test::TempDir dir;
    test::write_file(dir / "validation.json", "old");
    test::write_file(dir / "validation.json.tmp", "leftover");
    // The existing transaction file blocks the write, and both the report and the leftover stay as
    // they were.
    EXPECT_EQ(failure(dir / "validation.json", small_record()), "stale glTF Validator report transaction exists");
    EXPECT_EQ(test::read_file(dir / "validation.json"), "old");
    EXPECT_EQ(test::read_file(dir / "validation.json.tmp"), "leftover");

    fs::remove(dir / "validation.json.tmp");
    // Existence is tested without following links, so a link whose target is missing still blocks
    // the store.
    fs::create_symlink(dir / "elsewhere", dir / "validation.json.tmp");  // a dangling link counts too
    EXPECT_EQ(failure(dir / "validation.json", small_record()), "stale glTF Validator report transaction exists");
}

TEST(WriteReport, AFailedReplaceRemovesItsTransactionFile) {
    test::TempDir dir;
    fs::create_directory(dir / "validation.json");  // rename of a file over a directory fails
    test::write_file(dir / "validation.json" / "inside", "x");
    EXPECT_THROW(write_report(dir / "validation.json", small_record()), fs::filesystem_error);
    // `symlink_status` makes sure no transaction file of any kind, not even a link, is left
    // behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "validation.json.tmp")));
}

}  // namespace
}  // namespace orvo::validator
