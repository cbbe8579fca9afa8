// The failure type of the adapter output subsystem.
#pragma once

#include <string>

#include "foundation/errors.hpp"

namespace orvo::adapter {

// A refusal of an adapter output package: one user-facing line.
class AdapterOutputError : public ContractError {
   public:
    explicit AdapterOutputError(const std::string& message) : ContractError(message) {}
};

}  // namespace orvo::adapter
