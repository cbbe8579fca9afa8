// Structural check of SPDX licence expressions (the manifest's license.spdx, the adapter manifest).
//
// The check accepts any identifier of the right spelling and consults no list of registered licences
// or exceptions, so the tool never embeds one revision of that evolving list. A well-formed
// expression is no verdict on rights or provenance.
//
// Input is hostile: any JSON value may arrive. Nothing here throws; the expression is bounded to
// MAX_SPDX_EXPRESSION_BYTES before it is tokenized, which also bounds the parser's recursion.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::probe {

// Longest expression that is tokenized; longer ones are refused by length alone.
inline constexpr std::size_t MAX_SPDX_EXPRESSION_BYTES = 128;

// Nothing when the value is a well-formed SPDX expression; otherwise one actionable message line
// (for example "invalid SPDX license identifier 'NONE' at byte 0"). Byte offsets count from 0.
std::optional<std::string> validate_spdx_expression(const JsonValue& expression);

// A licence identifier: LicenseRef-{name}, DocumentRef-{name}:LicenseRef-{name}, or an ordinary
// identifier that is no reserved word. AdditionRef- identifiers are refused here.
bool _spdx_license_identifier(std::string_view token);
// The identifier after WITH: AdditionRef-{name}, DocumentRef-{name}:AdditionRef-{name}, or an
// ordinary identifier that is no reserved word and does not start with LicenseRef-.
bool _spdx_addition_identifier(std::string_view token);

}  // namespace orvo::probe
