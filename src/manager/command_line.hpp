// Parsing of the tool's command line: [--directory DIR] [--lod-tool PATH] [--result-file PATH] COMMAND ARGUMENT...
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "manager/command_table.hpp"

namespace orvo::manager {

// A command line that does not parse; the front end prints it with the usage text and exits 2.
class UsageError : public std::runtime_error {
   public:
    explicit UsageError(const std::string& reason) : std::runtime_error(reason) {}
};

struct Invocation {
    const CommandSpec* command = nullptr;
    std::optional<std::filesystem::path> directory;
    std::optional<std::filesystem::path> lod_tool;
    std::optional<std::filesystem::path> result_file;
    // Positional values in table order; for a `words` argument, every remaining word.
    std::vector<std::string> arguments;
    bool help = false;  // --help was asked for (COMMAND is set when it came after a command)

    const std::string& argument(std::size_t index) const { return arguments.at(index); }
    // A positional value of kind integer, already checked to be decimal; saturates beyond 64 bits.
    long long integer_argument(std::size_t index) const;
    double number_argument(std::size_t index) const;
};

// Parses argv[1..]; throws UsageError.
Invocation parse_command_line(const std::vector<std::string>& args);

inline constexpr std::string_view HELP_OPTION_HELP = "show this help message and exit";

std::string usage_text();
// The description of the tool that the help output shows under the usage line (the manual page's too).
std::string_view tool_description();
std::string help_text();
std::string command_help_text(const CommandSpec& command);

}  // namespace orvo::manager
