/*
 * Makes a fresh mkdtemp directory under the system temporary directory and deletes it recursively:
 * on request, with errors thrown, or at destruction, with errors ignored.
 */
#include "foundation/private_temp.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "foundation/os_error.hpp"

namespace orvo {

PrivateTempDir::PrivateTempDir(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp creates the directory with permissions 0700.
    if (::mkdtemp(pattern.data()) == nullptr) throw_os_error(errno, pattern, "mkdtemp");
    // mkdtemp filled in the XXXXXX in place, so the pattern now names the created directory.
    path_ = pattern;
}

PrivateTempDir::~PrivateTempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void PrivateTempDir::remove() {
    std::filesystem::remove_all(path_);
    // Cleared only after remove_all succeeded, so after a throw the destructor still tries again.
    path_.clear();
}

}  // namespace orvo
