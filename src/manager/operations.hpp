// Dispatch from a parsed command to its operation.
#pragma once

#include "foundation/json_value.hpp"
#include "manager/command_line.hpp"

namespace orvo::manager {

// Runs the command's front-end checks and its operation; returns the operation's report.
JsonValue run_operation(const Invocation& invocation);

}  // namespace orvo::manager
