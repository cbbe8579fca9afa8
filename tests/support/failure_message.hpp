// The message of the contract failure an action raises, for tables of refusals.
#pragma once

#include <functional>
#include <string>

namespace orvo::test {

// The what() of the ContractError that `action` throws, or "no failure" when it returns.
std::string failure_message(const std::function<void()>& action);

}  // namespace orvo::test
