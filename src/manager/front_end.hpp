// The tool's single entry point: one command per process, one JSON result, exit status 0 or 2.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace orvo::manager {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 2;

// Parses `args` (without the program name), runs the command and writes the result object as report
// JSON text to `out`; usage errors go to `err` only. Returns the exit status.
int run_front_end(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// True when `result_file`'s parent equals `directory`, both compared lexically as given (redundant
// separators and "." components ignored, no resolution of links or "..").
bool _result_file_inside(const std::filesystem::path& directory, const std::filesystem::path& result_file);

}  // namespace orvo::manager
