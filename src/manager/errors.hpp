// Failure types of the character library and its commands.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "foundation/errors.hpp"
#include "foundation/json_value.hpp"

namespace orvo::manager {

// A failure of the library's own rules: one user-facing line.
class ManagerError : public ContractError {
   public:
    explicit ManagerError(const std::string& message) : ContractError(message) {}
};

// A model refused at a trust boundary. Carries the complete validation record when the validator ran
// and found the model invalid, nothing when the model could not be checked at all; the failed-import
// recorder stores the record beside its failure record.
class ImportValidationError : public ManagerError {
   public:
    explicit ImportValidationError(const std::string& message,
                                   std::optional<JsonValue> validation_record = std::nullopt)
        : ManagerError(message), validation(std::move(validation_record)) {}

    std::optional<JsonValue> validation;
};

}  // namespace orvo::manager
