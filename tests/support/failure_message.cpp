/*
 * Runs the action and returns the caught ContractError's message; any other exception passes
 * through.
 */
#include "support/failure_message.hpp"

#include "foundation/errors.hpp"

namespace orvo::test {

std::string failure_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const ContractError& error) {
        return error.what();
    }
    return "no failure";
}

}  // namespace orvo::test
