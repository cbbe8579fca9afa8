// Packages built from the project's sample character (examples/sample-walker), for tests of the install
// road, and a way to run the tool as the launcher does.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/json_value.hpp"

namespace orvo::test {

std::filesystem::path sample_character_dir();

// Builds a source package from the sample's files with the project's own package builder; `edit` may
// change the manifest first (its id, display name, ...), and `model` replace the sample's model. The portrait goes
// in only for the identity schemas.
void build_sample_package(const std::filesystem::path& output, const std::function<void(JsonValue&)>& edit = {},
                          const std::filesystem::path& model = {});

// The bytes of a package's member, or "<absent>".
std::string package_member(const std::string& package, std::string_view name);

// Points TMPDIR at `folder` (created here) while alive, so that a test can check that an operation removed every
// temporary directory it made.
class RedirectedTmpdir {
   public:
    explicit RedirectedTmpdir(const std::filesystem::path& folder);
    ~RedirectedTmpdir();
    RedirectedTmpdir(const RedirectedTmpdir&) = delete;
    RedirectedTmpdir& operator=(const RedirectedTmpdir&) = delete;
    bool left_empty() const;

   private:
    std::filesystem::path folder_;
};

// Points the tool at the shipped validator build of this build folder.
void use_shipped_validator();

struct ToolRun {
    int status = -1;  // exit status, or 128 + signal when killed
    std::string out;
    JsonValue result;  // the first JSON object printed (null when nothing was printed)
};

// Runs an executable with `args` and extra environment variables, collecting standard output.
ToolRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& environment = {});

// The "error" of a failed run's result, or what was printed when there is none.
std::string error_of(const ToolRun& run);

// Runs the front end in this process (the validator is the shipped one).
ToolRun run_tool(const std::vector<std::string>& args);

}  // namespace orvo::test
