/*
 * Raises errno failures as std::filesystem::filesystem_error in the system category, and renders
 * any std::system_error as "[Errno N] text", the form the front end shows.
 */
#include "foundation/os_error.hpp"

#include "foundation/text.hpp"

namespace orvo {

void throw_os_error(int error, const std::filesystem::path& path, const char* what) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

void throw_call_error(int error, const char* what) {
    throw_os_error(error, std::filesystem::path(), what);
}

std::string describe_os_error(const std::system_error& error) {
    std::string message = "[Errno " + std::to_string(error.code().value()) + "] " + error.code().message();
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        // Empty for throw_call_error failures, which then end after the text; quoted() keeps any
        // odd path bytes on one line.
        if (!fs->path1().empty()) message += ": " + orvo::quoted(fs->path1().string());
    }
    return message;
}

}  // namespace orvo
