#include "manager/support/directory_state.hpp"

#include "manager/directory.hpp"
#include "support/paths.hpp"

namespace orvo::test {
namespace fs = std::filesystem;

std::map<std::string, std::string> directory_files(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        // A failed import command leaves its failed-import record: that is the recorder's change, not the
        // command's, and the recorder's tests look at it themselves.
        if (entry.path().filename() == manager::FAILURE_DIRECTORY_NAME) continue;
        const bool regular = entry.is_regular_file() && !entry.is_symlink();
        files[entry.path().filename().string()] = regular ? read_file(entry.path()) : "<other>";
    }
    return files;
}

std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

}  // namespace orvo::test
