// A test fixture with a fresh, empty character directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/paths.hpp"

namespace orvo::test {

class CharacterDirectoryTest : public ::testing::Test {
   protected:
    CharacterDirectoryTest() { start_over(); }
    // A new, empty character directory in a new temporary folder: where each row of a table of cases starts.
    void start_over();

    std::unique_ptr<TempDir> temp_;
    std::filesystem::path directory_;
};

}  // namespace orvo::test
