// Failure type of the LOD builder.
#pragma once

#include <string>

#include "foundation/errors.hpp"

namespace orvo::lod {

// A refusal of the LOD build (settings, helper file, helper result, model structure): one user-facing line.
class LodBuildError : public ContractError {
   public:
    explicit LodBuildError(const std::string& message) : ContractError(message) {}
};

}  // namespace orvo::lod
