// The tool's single entry point: one command per process, one JSON result, exit status 0 or 2.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/json_value.hpp"
#include "manager/command_line.hpp"

namespace orvo::manager {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 2;

// Parses `args` (without the program name), runs the command and writes the result object as report
// JSON text to `out`; usage errors go to `err` only. Returns the exit status.
int run_front_end(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Calls a parsed command's operation and returns its report.
using OperationRunner = std::function<JsonValue(const Invocation&)>;

// The same run with another operation runner in place of the command table's: the seam through which the
// tests throw every kind of failure through the front end. The tool itself uses the overload above.
int run_front_end(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const OperationRunner& run_command);

// True when `result_file`'s parent equals `directory`, both compared lexically as given (redundant
// separators and "." components ignored, no resolution of links or "..").
bool _result_file_inside(const std::filesystem::path& directory, const std::filesystem::path& result_file);

}  // namespace orvo::manager
