// Which failures the command contract reports, and in which words.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace orvo::manager {

// The one-line message of a failure the command contract reports (every subsystem's failure type, JSON
// syntax errors and damaged ZIP archives, and operating-system errors in the system's words), or nothing for
// an internal fault of the tool.
std::optional<std::string> contract_failure_message(const std::exception& failure);

}  // namespace orvo::manager
