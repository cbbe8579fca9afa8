// The command table of the front end: every command, its positional arguments and their value kinds.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvo::manager {

enum class ArgumentKind {
    text,     // a string or path, checked by its operation
    integer,  // a decimal integer
    number,   // a decimal floating-point number
    profile,  // "quality", "balanced" or "performance"
    words,    // one or more words (always the last argument)
};

struct ArgumentSpec {
    std::string_view name;
    ArgumentKind kind = ArgumentKind::text;
};

struct CommandSpec {
    std::string_view name;
    std::vector<ArgumentSpec> arguments;
    bool directory_required = true;
    std::string_view help;  // empty for commands without a help text
};

inline constexpr std::string_view LOD_PROFILES[] = {"quality", "balanced", "performance"};

// A global option: "--name METAVAR", given before the command. The help output, the manual page and the
// shell completion are all written from this table.
struct GlobalOptionSpec {
    std::string_view name;
    std::string_view metavar;
    std::string_view help;
};

// Every command in the order of the command table.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);
std::span<const GlobalOptionSpec> global_options();

}  // namespace orvo::manager
