/*
 * Turns the words after the program name into an Invocation and builds the help output from the
 * command table. Parsing runs three steps in order. First come global options, up to the first
 * word that does not start with a dash. Then one command name is looked up with find_command. Last
 * come the command's positional values, each checked by its ArgumentKind. A help flag among the
 * options or after the command stops parsing at once and skips every later check. The help
 * functions read the same option and command tables, so the listing follows their order.
 */
#include "manager/command_line.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace orvo::manager {
namespace {

// The refusal of a command line that stops before every required argument is given.
UsageError missing_arguments(std::string_view names) {
    // The caller passes the names already joined; for absent positionals it is every remaining
    // name, comma-separated.
    return UsageError("the following arguments are required: " + std::string(names));
}

// Accepts an optional leading sign followed by one or more ASCII digits and nothing else: "+12"
// and "-0" pass, while "", "-" and "1e3" fail. Range is not checked here; integer_argument
// saturates instead.
bool is_decimal_integer(const std::string& text) {
    std::size_t at = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (at == text.size()) return false;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
    }
    return true;
}

// Passes only when strtod consumes the whole text. Spaces, tabs and newlines are refused first,
// because strtod would skip leading whitespace. "2.5" and "1e3" pass, while "2.5x" stops at the x
// and fails.
bool is_decimal_number(const std::string& text) {
    if (text.empty() || text.find_first_of(" \t\n") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    std::strtod(text.c_str(), &end);
    // Hexadecimal floating point is not a decimal number.
    return end == text.c_str() + text.size() && text.find_first_of("xX") == std::string::npos;
}

// Only integer, number and profile values are checked; text and words values reach the command as
// given. Each refusal names the argument and quotes the value.
void check_value(const ArgumentSpec& spec, const std::string& value) {
    switch (spec.kind) {
        case ArgumentKind::integer:
            if (!is_decimal_integer(value)) {
                throw UsageError("argument " + std::string(spec.name) + ": invalid int value: '" + value + "'");
            }
            break;
        case ArgumentKind::number:
            if (!is_decimal_number(value)) {
                throw UsageError("argument " + std::string(spec.name) + ": invalid float value: '" + value + "'");
            }
            break;
        case ArgumentKind::profile: {
            bool known = false;
            // The choice list in the message below is written out by hand, so it has to be kept in
            // step with LOD_PROFILES.
            for (auto profile : LOD_PROFILES) known = known || profile == value;
            if (!known) {
                throw UsageError("argument " + std::string(spec.name) + ": invalid choice: '" + value +
                                 "' (choose from 'quality', 'balanced', 'performance')");
            }
            break;
        }
        case ArgumentKind::text:
        case ArgumentKind::words: break;
    }
}

// One option of the help output: its help starts in column OPTION_HELP_COLUMN (on the next line when the
// option itself reaches that column) and wraps at HELP_WIDTH, as argument parsers usually lay it out.
constexpr std::size_t OPTION_HELP_COLUMN = 24;
constexpr std::size_t HELP_WIDTH = 100;

// For "-h, --help" the line "  -h, --help" is 12 characters, so it is padded to column 24 and the
// help follows on the same line. "  --result-file RESULT_FILE" is 27 characters, so it is emitted
// alone and the help starts on a fresh line padded to column 24.
void append_option_help(std::string& text, std::string_view invocation, std::string_view help) {
    std::string line = "  " + std::string(invocation);
    if (line.size() >= OPTION_HELP_COLUMN) {
        text += line + "\n";
        line.clear();
    }
    line.resize(OPTION_HELP_COLUMN, ' ');
    std::size_t at = 0;
    bool first_word = true;
    while (at < help.size()) {
        std::size_t end = help.find(' ', at);
        if (end == std::string_view::npos) end = help.size();
        std::string_view word = help.substr(at, end - at);
        // A word that would push the line past HELP_WIDTH starts a new indented line. The first
        // word on a line is always placed, so a single overlong word is never split.
        if (!first_word && line.size() + 1 + word.size() > HELP_WIDTH) {
            text += line + "\n";
            line.assign(OPTION_HELP_COLUMN, ' ');
            first_word = true;
        }
        if (!first_word) line += ' ';
        line += word;
        first_word = false;
        at = end + 1;
    }
    text += line + "\n";
}

}  // namespace

long long Invocation::integer_argument(std::size_t index) const {
    errno = 0;
    long long value = std::strtoll(arguments.at(index).c_str(), nullptr, 10);
    return value;  // strtoll saturates at the 64-bit limits, which every range check refuses
}

// Relies on parse_command_line having checked the value with is_decimal_number, so the whole text
// converts.
double Invocation::number_argument(std::size_t index) const {
    return std::strtod(arguments.at(index).c_str(), nullptr);
}

Invocation parse_command_line(const std::vector<std::string>& args) {
    Invocation invocation;
    std::size_t at = 0;
    // Global options come first; each takes one value, as "--name VALUE" or "--name=VALUE".
    while (at < args.size() && args[at].starts_with("-")) {
        const std::string& word = args[at];
        if (word == "-h" || word == "--help") {
            invocation.help = true;
            return invocation;
        }
        std::string name = word, value;
        bool inline_value = false;
        // Only a "--" word is split at '=', so "-x=1" stays whole and is refused as unrecognized.
        // A repeated option overwrites the earlier value.
        if (auto equals = word.find('='); equals != std::string::npos && word.starts_with("--")) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
            inline_value = true;
        }
        std::optional<std::filesystem::path>* target = nullptr;
        if (name == "--directory") target = &invocation.directory;
        if (name == "--lod-tool") target = &invocation.lod_tool;
        if (name == "--result-file") target = &invocation.result_file;
        if (target == nullptr) throw UsageError("unrecognized option: " + word);
        if (!inline_value) {
            // The next word is taken as the value even when it begins with a dash.
            if (at + 1 >= args.size()) throw UsageError("argument " + name + ": expected one argument");
            value = args[++at];
        }
        *target = value;
        ++at;
    }
    if (at >= args.size()) throw missing_arguments("command");
    invocation.command = find_command(args[at]);
    if (invocation.command == nullptr) throw UsageError("invalid choice: '" + args[at] + "'");
    ++at;

    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    // Help after the command is honoured before any positional check; the command stays set and
    // arguments stay empty.
    for (const auto& word : rest) {
        if (word == "-h" || word == "--help") {
            invocation.help = true;
            return invocation;
        }
    }
    const auto& specs = invocation.command->arguments;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // A words argument takes every remaining word and needs at least one. Parsing ends there,
        // so any spec after it is never read and no surplus check runs.
        if (specs[i].kind == ArgumentKind::words) {
            if (i >= rest.size()) throw missing_arguments(specs[i].name);
            for (std::size_t k = i; k < rest.size(); ++k) invocation.arguments.push_back(rest[k]);
            return invocation;
        }
        // Every missing name is reported at once: install-reviewed given only a package reports
        // "expected_package_sha256, expected_installed_digest".
        if (i >= rest.size()) {
            std::string missing;
            for (std::size_t k = i; k < specs.size(); ++k) missing += (k == i ? "" : ", ") + std::string(specs[k].name);
            throw missing_arguments(missing);
        }
        check_value(specs[i], rest[i]);
        invocation.arguments.push_back(rest[i]);
    }
    // Extra words are joined with single spaces in the refusal.
    if (rest.size() > specs.size()) {
        std::string surplus;
        for (std::size_t k = specs.size(); k < rest.size(); ++k) surplus += (k == specs.size() ? "" : " ") + rest[k];
        throw UsageError("unrecognized arguments: " + surplus);
    }
    return invocation;
}

std::string usage_text() {
    return "usage: orvo-character [-h] [--directory DIRECTORY] [--lod-tool LOD_TOOL] [--result-file RESULT_FILE] "
           "COMMAND ...\n";
}

std::string_view tool_description() {
    return "Install and manage private character source packages and disposable runtime caches.\n"
           "Each installed source package is kept for provenance. <id>.orcc is the enabled runtime record;\n"
           "<id>.orcc.disabled is the same validated cache kept out of runtime discovery. Installs and revisions\n"
           "keep that state and replace the chosen cache atomically only after validation and compilation are\n"
           "complete.\n";
}

std::string help_text() {
    std::string text = usage_text();
    text += "\n";
    text += tool_description();
    text += "\noptions:\n";
    append_option_help(text, "-h, --help", HELP_OPTION_HELP);
    for (const auto& option : global_options()) {
        append_option_help(text, std::string(option.name) + " " + std::string(option.metavar), option.help);
    }
    text += "\ncommands:\n";
    for (const auto& command : command_table()) {
        std::string line = "  " + std::string(command.name);
        if (!command.help.empty()) {
            // Names are padded to column 34, with at least one space when a name already reaches
            // it. Commands with empty help print the name alone.
            line.resize(std::max<std::size_t>(line.size() + 1, 34), ' ');
            line += command.help;
        }
        text += line + "\n";
    }
    return text;
}

std::string command_help_text(const CommandSpec& command) {
    std::string text = "usage: orvo-character [--directory DIRECTORY] " + std::string(command.name);
    for (const auto& argument : command.arguments) {
        text += " " + std::string(argument.name);
        // A words argument is shown as "vehicles [vehicles ...]": one required word, then optional
        // more.
        if (argument.kind == ArgumentKind::words) text += " [" + std::string(argument.name) + " ...]";
    }
    text += "\n";
    if (!command.help.empty()) text += "\n" + std::string(command.help) + "\n";
    return text;
}

}  // namespace orvo::manager
