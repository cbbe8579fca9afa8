// The failure type of the runtime cache compiler.
#pragma once

#include <string>

#include "foundation/errors.hpp"

namespace orvo::compiler {

// A refusal to compile: one user-facing line, raised where the problem is found. A compile that raises
// returns nothing, so no partial cache can escape.
class CompileError : public ContractError {
   public:
    explicit CompileError(const std::string& message) : ContractError(message) {}
};

}  // namespace orvo::compiler
