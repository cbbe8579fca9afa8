// The bash completion of orvo-character: global options and their values, command names, and for each
// command's positional arguments the fixed choices where there are some, file names for the other text
// arguments and nothing for numbers. It relies on bash alone (no bash-completion helpers), so that it also
// works when sourced by hand.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "command_docs.hpp"
#include "manager/command_line.hpp"
#include "manager/command_table.hpp"

namespace orvo::command_docs {
namespace {

using manager::ArgumentKind;
using manager::ArgumentSpec;

// Every word placed in the script is a command, an option or a choice: lower-case letters, digits, '-' and
// '_' only, so that it needs no quoting in the script.
std::string checked_word(std::string_view word) {
    for (char c : word) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain) throw std::logic_error("a word of the completion needs quoting: " + std::string(word));
    }
    return std::string(word);
}

std::string joined(const auto& words, std::string_view separator = " ") {
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "" : std::string(separator)) + checked_word(word);
    return out;
}

// What one positional argument completes to: "@file", "@none", or its choices separated by blanks.
std::string argument_completion(const ArgumentSpec& argument) {
    if (auto choices = argument_choices(argument); !choices.empty()) return joined(choices);
    if (argument.kind == ArgumentKind::integer || argument.kind == ArgumentKind::number) return "@none";
    return "@file";
}

// The value of a global option: a directory for the character directory, a file name for the others.
std::string option_value_cases() {
    std::string out;
    for (const auto& option : manager::global_options()) {
        out += "            " + checked_word(option.name) + ") _orvo_character_complete_from " +
               (option.metavar == "DIRECTORY" ? "@directory" : "@file") + " \"$cur\"; return ;;\n";
    }
    return out;
}

std::string command_cases() {
    std::string out;
    for (const auto& command : manager::command_table()) {
        out += "        " + checked_word(command.name) + ") arguments=(";
        bool repeats = false;
        for (std::size_t i = 0; i < command.arguments.size(); ++i) {
            out += (i == 0 ? "\"" : " \"") + argument_completion(command.arguments[i]) + "\"";
            repeats = command.arguments[i].kind == ArgumentKind::words;
        }
        out += ")";
        if (repeats) out += "; repeats=1";
        out += " ;;\n";
    }
    return out;
}

}  // namespace

std::string bash_completion() {
    std::vector<std::string_view> options = {"-h", "--help"}, value_options;
    for (const auto& option : manager::global_options()) {
        options.push_back(option.name);
        value_options.push_back(option.name);
    }
    std::vector<std::string_view> commands;
    for (const auto& command : manager::command_table()) commands.push_back(command.name);

    std::string out;
    out += "# bash completion for orvo-character                                    -*- shell-script -*-\n";
    out += "# Generated from the tool's command table by orvo-character-docs; edit the table, not this file.\n";
    out += R"(
# Completes one word from a list of words, file names for "@file" or directories for "@directory"; "@none"
# completes nothing.
_orvo_character_complete_from() {
    local choices="$1" cur="$2"
    case "$choices" in
        @none) ;;
        @file)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        @directory)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
        *) mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur") ;;
    esac
}

_orvo_character() {
    COMPREPLY=()
    local cur="${COMP_WORDS[COMP_CWORD]}" prev=""
    ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"
    # "--option=value": bash splits at "=", so the value's option is one word further back.
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev="${COMP_WORDS[COMP_CWORD - 2]}"
    fi

    # Global options come first, each with one value; then the command and its positional arguments.
    local command="" position=0 i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        if [[ -n $command ]]; then
            ((position++))
            continue
        fi
        case "$word" in
            )" +
           joined(value_options, "|") +
           R"() [[ ${COMP_WORDS[i + 1]} == "=" ]] && ((i++)); ((i++)) ;;
            -*) ;;
            *) command="$word" ;;
        esac
    done

    if [[ -z $command ]]; then
        case "$prev" in
)" + option_value_cases() +
           R"(        esac
        if [[ $cur == -* ]]; then
            _orvo_character_complete_from ")" +
           joined(options) + R"(" "$cur"
        else
            _orvo_character_complete_from ")" +
           joined(commands) + R"(" "$cur"
        fi
        return
    fi

    local arguments=() repeats=0
    case "$command" in
)" + command_cases() +
           R"(        *) return ;;
    esac
    if ((position >= ${#arguments[@]})); then
        ((repeats)) || return
        position=$((${#arguments[@]} - 1))
    fi
    _orvo_character_complete_from "${arguments[position]}" "$cur"
}
complete -F _orvo_character orvo-character
)";
    return out;
}

}  // namespace orvo::command_docs
