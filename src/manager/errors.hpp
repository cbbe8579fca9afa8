// Failure types of the character library.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "probe/json_value.hpp"

namespace orvo::manager {

// A failure of the library's own rules: one user-facing line.
class ManagerError : public std::invalid_argument {
public:
    explicit ManagerError(const std::string& message) : std::invalid_argument(message) {}
};

// A ManagerError that may carry the complete record of a glTF validator run on an author model that failed
// it, so that the failed-import recorder can keep it beside the failure record.
class ImportValidationError : public ManagerError {
public:
    explicit ImportValidationError(const std::string& message,
                                   std::optional<probe::JsonValue> validation_record = std::nullopt)
        : ManagerError(message), validation(std::move(validation_record)) {}

    std::optional<probe::JsonValue> validation;
};

}  // namespace orvo::manager
