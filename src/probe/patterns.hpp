// Whole-text patterns with ASCII classes and no case folding (a trailing newline never matches).
#pragma once

#include <cstddef>
#include <string_view>

namespace orvo::probe {

// Character bounds of the id and semantic patterns (ASCII, so characters are bytes).
inline constexpr std::size_t MIN_ID_CHARACTERS = 2;
inline constexpr std::size_t MAX_ID_CHARACTERS = 64;
inline constexpr std::size_t MAX_SEMANTIC_CHARACTERS = 64;

// ^[a-z0-9][a-z0-9._-]{1,63}$
bool matches_id(std::string_view text);
// ^[a-z][a-z0-9_.-]{0,63}$
bool matches_semantic(std::string_view text);
// ^[A-Za-z0-9][A-Za-z0-9.-]*$
bool matches_spdx_identifier(std::string_view text);
// ^[A-Za-z0-9.-]+$
bool matches_spdx_reference_name(std::string_view text);

}  // namespace orvo::probe
