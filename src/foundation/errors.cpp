/*
 * Passes every ContractError message through printable_text, escaping non-printable characters.
 */
#include "foundation/errors.hpp"

#include "foundation/text.hpp"

namespace orvo {

ContractError::ContractError(const std::string& message) : std::runtime_error(printable_text(message)) {}

}  // namespace orvo
