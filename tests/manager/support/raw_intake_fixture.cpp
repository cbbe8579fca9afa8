/*
 * Fixture helpers for the raw GLB intake tests. SetUp points TMPDIR at the test's own tmp folder,
 * and TearDown checks that the folder was left empty. write_model and write_index feed models to
 * the tool, and expect_refused compares the directory against a snapshot taken before the run.
 */
#include "manager/support/raw_intake_fixture.hpp"

#include <gmock/gmock.h>
#include <stdlib.h>

namespace orvo::test {
namespace fs = std::filesystem;

void RawIntakeTest::SetUp() {
    fs::create_directory(temp_ / "tmp");
    ::setenv("TMPDIR", (temp_ / "tmp").c_str(), 1);
}

void RawIntakeTest::TearDown() {
    EXPECT_TRUE(fs::is_empty(temp_ / "tmp")) << "a temporary directory was left behind";
    ::unsetenv("TMPDIR");
}

fs::path RawIntakeTest::write_model(const std::string& name, const GlbBuilder& model) {
    const fs::path path = temp_ / name;
    write_file(path, model.build());
    return path;
}

ToolRun RawIntakeTest::write_index(const fs::path& model) {
    // Runs the tool against the fixture's directory and writes the index to index_path().
    return run_tool({"--directory", directory_.string(), "write-raw-glb-index", model.string(), index_path().string()});
}

void RawIntakeTest::expect_refused(const ToolRun& run, const std::string& message, bool prefix,
                                   const std::map<std::string, std::string>& before) const {
    EXPECT_EQ(run.status, 2);
    if (prefix) {
        EXPECT_THAT(error_of(run), ::testing::StartsWith(message));
    } else {
        EXPECT_EQ(error_of(run), message);
    }
    EXPECT_EQ(directory_files(directory_), before);
}

fs::path RawIntakeTest::index_path() const {
    return directory_ / ".launcher-character-glb-intake.tsv";
}

}  // namespace orvo::test
