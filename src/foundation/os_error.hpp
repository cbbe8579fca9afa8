// Operating-system failures, reported the way the front end shows them: "[Errno N] text: 'path'".
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace orvo {

// Throws std::filesystem::filesystem_error for errno `error` on `path`.
[[noreturn]] void throw_os_error(int error, const std::filesystem::path& path, const char* what = "");
// The same for a failure of a call that names no file (a pipe, a process, a poll). A name of its own, so
// that a path given as a string literal can never pick it by overload.
[[noreturn]] void throw_call_error(int error, const char* what);

// "[Errno 2] No such file or directory: '/x'" (the path part only when the failure names one).
std::string describe_os_error(const std::system_error& error);

}  // namespace orvo
