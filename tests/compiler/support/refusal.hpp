// Small helpers shared by the compiler's table tests.
#pragma once

#include <cstddef>
#include <string>

#include "compiler/errors.hpp"

namespace orvo::compiler::test {

// A literal's bytes, embedded zero bytes included.
template <std::size_t N>
std::string literal(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// The CompileError message of `action`, or "accepted" when it succeeds.
template <typename F>
std::string refusal(F&& action) {
    try {
        action();
    } catch (const CompileError& error) {
        return error.what();
    }
    return "accepted";
}

}  // namespace orvo::compiler::test
