// The authoring converter's failure type.
#pragma once

#include <string>

#include "foundation/errors.hpp"

namespace orvo::collada {

// A COLLADA document outside the converter's subset, or a limit it exceeds: one user-facing line.
class ConversionError : public ContractError {
   public:
    explicit ConversionError(const std::string& message) : ContractError(message) {}
};

}  // namespace orvo::collada
