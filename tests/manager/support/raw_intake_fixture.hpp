// A character directory and a private temporary folder for the raw intake tests, with the models they feed
// the tool and the checks that a refusal left nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "manager/support/directory_state.hpp"
#include "manager/support/sample_package.hpp"
#include "support/glb_builder.hpp"
#include "support/paths.hpp"

namespace orvo::test {

class RawIntakeTest : public ::testing::Test {
   protected:
    // The tool's temporary directories go to a folder of the test, so that a test can see none is left.
    void SetUp() override;
    void TearDown() override;

    // Writes the model under `name` in the test's folder and returns its path.
    std::filesystem::path write_model(const std::string& name, const GlbBuilder& model);

    ToolRun write_index(const std::filesystem::path& model);

    // The run failed with `message` (or a message starting with it) and the directory still holds exactly
    // `before`: no new file, no staging file, the earlier index and candidate as they were.
    void expect_refused(const ToolRun& run, const std::string& message, bool prefix,
                        const std::map<std::string, std::string>& before) const;
    std::filesystem::path index_path() const;

    TempDir temp_;
    std::filesystem::path directory_ = temp_ / "characters";
};

}  // namespace orvo::test
