/*
 * Gives the fixture a new temporary folder with an empty characters subdirectory, used by the
 * constructor too.
 */
#include "manager/support/character_directory_test.hpp"

namespace orvo::test {
namespace fs = std::filesystem;

void CharacterDirectoryTest::start_over() {
    temp_ = std::make_unique<TempDir>();
    directory_ = *temp_ / "characters";
    fs::create_directory(directory_);
}

}  // namespace orvo::test
