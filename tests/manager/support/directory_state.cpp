#include "manager/support/directory_state.hpp"

#include "support/paths.hpp"

namespace orvo::test {
namespace fs = std::filesystem;

std::map<std::string, std::string> directory_files(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const bool regular = entry.is_regular_file() && !entry.is_symlink();
        files[entry.path().filename().string()] = regular ? read_file(entry.path()) : "<other>";
    }
    return files;
}

std::string error_of(const ToolRun& run) {
    const JsonValue* error = run.result.is_object() ? run.result.find("error") : nullptr;
    return error != nullptr ? error->as_string() : "no error: " + run.out;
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
