// What tests of committing commands compare: the entries of a directory with their bytes.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "manager/support/sample_package.hpp"

namespace orvo::test {

// Every entry of `directory` with its bytes ("<other>" for what is not a regular file), for "nothing changed"
// checks. The failed-import directory is left out.
std::map<std::string, std::string> directory_files(const std::filesystem::path& directory);

// The message of the exception `action` throws, or "no failure".
std::string message_of(const std::function<void()>& action);

}  // namespace orvo::test
