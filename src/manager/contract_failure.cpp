#include "manager/contract_failure.hpp"

#include <system_error>

#include "foundation/errors.hpp"
#include "foundation/os_error.hpp"

namespace orvo::manager {

std::optional<std::string> contract_failure_message(const std::exception& failure) {
    if (const auto* os_error = dynamic_cast<const std::system_error*>(&failure)) return describe_os_error(*os_error);
    // Every subsystem's failure type, JSON syntax errors and damaged ZIP archives included, is a contract
    // failure; anything else is a fault of the tool.
    if (dynamic_cast<const ContractError*>(&failure) != nullptr) return std::string(failure.what());
    return std::nullopt;
}

}  // namespace orvo::manager
