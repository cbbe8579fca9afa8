// The failure type of the runtime cache compiler.
#pragma once

#include <stdexcept>
#include <string>

namespace orvo::compiler {

// A refusal to compile: one user-facing line, raised where the problem is found. A compile that raises
// returns nothing, so no partial cache can escape.
class CompileError : public std::runtime_error {
   public:
    explicit CompileError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace orvo::compiler
