#include "manager/support/raw_intake_fixture.hpp"

#include <stdlib.h>

namespace orvo::test {
namespace fs = std::filesystem;

std::string error_of(const ToolRun& run) {
    const JsonValue* error = run.result.is_object() ? run.result.find("error") : nullptr;
    return error != nullptr && error->is_string() ? error->as_string() : "no error: " + run.out;
}

std::map<std::string, std::string> snapshot(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        files[entry.path().filename().string()] = entry.is_regular_file() ? read_file(entry.path()) : "<other>";
    }
    return files;
}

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
    return run_tool({"--directory", directory_.string(), "write-raw-glb-index", model.string(), index_path().string()});
}

fs::path RawIntakeTest::index_path() const {
    return directory_ / ".launcher-character-glb-intake.tsv";
}

}  // namespace orvo::test
