// Failure type of the glTF validator adapter.
#pragma once

#include <string>

#include "foundation/errors.hpp"

namespace orvo::validator {

// The pinned validator could not be found, verified or run, or its output broke the report contract.
// One human-readable line. Operating-system errors while reading the installation or writing the run's
// temporary files are not turned into this type: they reach the front end as input/output failures.
class ValidatorError : public ContractError {
   public:
    explicit ValidatorError(const std::string& message) : ContractError(message) {}
};

}  // namespace orvo::validator
