// The compiler's identity, bound into every cache source digest.
#pragma once

#include <string_view>

namespace orvo::compiler {

inline constexpr std::string_view COMPILER_ID = "orvo-character-compiler/9";

}  // namespace orvo::compiler
