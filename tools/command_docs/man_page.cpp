// orvo-character(1). The synopsis, the description, the options and the commands come from the front end;
// the prose around them (result protocol, exit status, files, example session) is written here once.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "command_docs.hpp"
#include "manager/command_line.hpp"
#include "manager/command_table.hpp"
#include "manager/directory.hpp"
#include "manager/front_end.hpp"
#include "manager/layout_names.hpp"
#include "validator/constants.hpp"

namespace orvo::command_docs {
namespace {

using manager::ArgumentKind;
using manager::ArgumentSpec;
using manager::CommandSpec;

// Text for a roff input line: backslashes and hyphens escaped (a plain "-" may be typeset as a hyphen
// that cannot be copied back into a shell), and a control character at the start of a line neutralised.
std::string roff(std::string_view text) {
    // Example: ".x\n-a\\b" becomes "\&.x\n\-a\eb": the leading control character is neutralised,
    // the hyphen escaped and the backslash printed through \e.
    std::string out;
    bool line_start = true;
    for (char c : text) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        // Updated after the check, so it is the character following a line feed that is tested as
        // a line start.
        line_start = c == '\n';
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

// The text is escaped here, so it must be plain; passing already formatted roff would escape its
// backslashes a second time.
std::string bold(std::string_view text) {
    return "\\fB" + roff(text) + "\\fR";
}

std::string italic(std::string_view text) {
    return "\\fI" + roff(text) + "\\fR";
}

// "a", "a and b", "a, b and c" (with another last conjunction where asked).
std::string join_words(const std::vector<std::string>& words, std::string_view conjunction = "and") {
    // Example: {"a", "b", "c"} gives "a, b and c" with no comma before the conjunction; one word
    // is returned as is, and an empty list gives an empty string.
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += i + 1 == words.size() ? " " + std::string(conjunction) + " " : ", ";
        out += words[i];
    }
    return out;
}

// What the manual adds to a command's help text. The help output keeps to its fixed help texts, which
// most commands do not have; every command has a help text, a note here or both (checked below).
struct ManualNote {
    std::string_view command, text;
};
// Each entry must name a command in the command table, which check_manual_notes enforces; only the
// first entry for a command is used, so a duplicate would be silently ignored.
constexpr ManualNote MANUAL_NOTES[] = {
    {"tool-info",
     "Reports \"schema\", \"manager_schema\", \"compiler_id\", \"frozen\" (true for the packaged tool) and "
     "\"runtime_version\"."},
    {"install",
     "Verify, validate and compile a source package, then install it: the package is kept as a retained "
     "revision with its provenance record, and the cache is replaced atomically."},
    {"inspect",
     "Verify, validate and compile a source package without installing it, and report its facts and "
     "digests for review."},
    {"write-candidate-index", "Inspect a package and write the launcher's review index to output."},
    {"install-reviewed",
     "Install a package only if its SHA-256 and the installed digest (or \"absent\") still equal the reviewed "
     "values."},
    {"list", "List the installed characters with their revisions and state."},
    {"revisions", "List the retained source revisions of one character."},
    {"write-raw-glb-index",
     "Inspect a raw GLB model, infer manifest defaults from its names and write the launcher's intake index to "
     "output."},
    {"restore", "Install again the retained revision whose source SHA-256 is given."},
    {"rebuild", "Compile the installed revision again from its retained source with the current compiler."},
    {"export", "Copy an authenticated retained source package to output, which must not exist."},
    {"write-revision-index", "Write the launcher's revision index of one character to output."},
    {"failed-imports", "Records are kept for failed commands that named a character directory."},
    {"write-failure-index", "Write the launcher's failed-import index to output."},
    {"retry-failed-import", "Run a recorded failed import again from its source."},
    {"forget-failed-import", "Delete one failed-import record."},
    {"export-failed-import-report", "Export one failed-import record with its validation report to output."},
    {"remove",
     "Remove a character's caches, retained sources and provenance records, all or nothing, through a "
     "quarantine that survives a crash."},
    {"enable", "Return a disabled character's cache to runtime discovery."},
    {"disable", "Keep a character installed but out of runtime discovery."},
    {"clean",
     "Finish or roll back interrupted removals, and delete every retained revision other than the installed "
     "one."},
};

// Throws when a command has neither a note nor a help text, so generation fails rather than
// printing an empty entry.
std::string_view manual_note(const CommandSpec& command) {
    for (const ManualNote& note : MANUAL_NOTES) {
        if (note.command == command.name) return note.text;
    }
    if (command.help.empty()) throw std::logic_error("the manual says nothing about " + std::string(command.name));
    return {};
}

// The reverse of manual_note's check: a note for a command missing from the table also fails
// generation.
void check_manual_notes() {
    for (const ManualNote& note : MANUAL_NOTES) {
        if (manager::find_command(note.command) == nullptr) {
            throw std::logic_error("the manual describes an unknown command " + std::string(note.command));
        }
    }
}

// Argument names are italic placeholders; a words argument takes one or more values, which " ..."
// marks.
std::string command_synopsis(const CommandSpec& command) {
    std::string line = bold(command.name);
    for (const ArgumentSpec& argument : command.arguments) {
        line += " " + italic(argument.name);
        if (argument.kind == ArgumentKind::words) line += " ...";
    }
    return line;
}

// One sentence per kind of checked value, naming the arguments of that kind.
std::string value_notes(const CommandSpec& command) {
    struct KindNote {
        ArgumentKind kind;
        std::string_view one, many;
    };
    static const KindNote notes[] = {
        {ArgumentKind::integer, "is a decimal integer", "are decimal integers"},
        {ArgumentKind::number, "is a decimal number", "are decimal numbers"},
    };
    std::string text;
    for (const KindNote& note : notes) {
        std::vector<std::string> names;
        for (const ArgumentSpec& argument : command.arguments) {
            if (argument.kind == note.kind) names.push_back(italic(argument.name));
        }
        // Picks the singular or plural phrasing from the number of arguments of that kind.
        if (!names.empty())
            text += " " + join_words(names) + " " + std::string(names.size() == 1 ? note.one : note.many) + ".";
    }
    for (const ArgumentSpec& argument : command.arguments) {
        std::vector<std::string> choices;
        for (std::string_view choice : argument_choices(argument)) choices.push_back(bold(choice));
        if (choices.empty()) continue;
        text += " " + italic(argument.name) +
                (argument.kind == ArgumentKind::words ? " is one or more of " + join_words(choices) + "."
                                                      : " is " + join_words(choices, "or") + ".");
    }
    return text;
}

// Entries follow the command table's order, each as a tagged paragraph whose tag is the synopsis
// line.
void commands_section(std::string& out) {
    out += ".SH COMMANDS\n";
    out +=
        "Positional arguments follow the command in the order shown. Paths are taken as given, relative to "
        "the working directory.\n";
    for (const CommandSpec& command : manager::command_table()) {
        out += ".TP\n" + command_synopsis(command) + "\n";
        std::string body;
        // The help text has a period appended, so it is expected to end without one.
        if (!command.help.empty()) body += roff(command.help) + ".";
        if (auto note = manual_note(command); !note.empty()) body += " " + roff(note);
        body += value_notes(command);
        body += command.directory_required ? " Requires " + bold("--directory") + "."
                                           : " Works without " + bold("--directory") + ".";
        // body is never empty because the directory sentence is always appended; the leading space
        // is removed only when there was no help text.
        out += (body.front() == ' ' ? body.substr(1) : body) + "\n";
    }
}

void options_section(std::string& out) {
    out += ".SH OPTIONS\nGlobal options come before the command; each takes one value, given as " +
           italic("--option value") + " or " + italic("--option=value") + ".\n";
    // Continues HELP_OPTION_HELP with a clause, so that text must end without a period.
    out += ".TP\n" + bold("-h") + ", " + bold("--help") + "\n" + roff(manager::HELP_OPTION_HELP) +
           "; after a command, show that command's usage.\n";
    for (const auto& option : manager::global_options()) {
        // The option's help text gets a period appended, like a command's help.
        out += ".TP\n" + bold(option.name) + " " + italic(option.metavar) + "\n" + roff(option.help) + ".\n";
    }
}

void result_section(std::string& out) {
    out += ".SH RESULT\n";
    out += roff(
        "Every run whose command line parses prints exactly one JSON object on standard output: keys sorted, "
        "two-space indentation, pure ASCII, one line feed at the end.\n");
    out += ".TP\n" + bold("\"ok\"") + "\n" +
           roff("true when the command succeeded; the command's report stands beside it.\n");
    out += ".TP\n" + bold("\"error\"") + "\n" + roff("on failure, the failure's one-line message.\n");
    out += ".TP\n" + bold("\"failed_import\"") + "\n" +
           roff(
               "on failure with --directory, when a metadata-only failed-import record was kept: its summary "
               "(\"record_id\", \"attempts\", \"source_sha256\", \"report_available\"). Such records are listed "
               "by failed-imports and retried, forgotten or exported by record id.\n");
    out += ".TP\n" + bold("\"recovery_error\"") + "\n" +
           roff(
               "on failure, when keeping that record failed itself; the command's \"error\" and the exit status "
               "stay as they were.\n");
    out +=
        ".PP\n" + roff(
                      "With --result-file the same bytes are also written, by atomic replacement, to a file that must "
                      "lie directly inside the character directory. When that write fails, a second line follows on "
                      "standard output, {\"ok\": false, \"error\": \"could not write launcher result: REASON\"}, and "
                      "the exit status is 2 whatever the command's own status was.\n");
    // These command names are prose and are not checked against the command table, unlike the
    // manual notes.
    out +=
        ".PP\n" + roff(
                      "Changes follow review, then commit: a read-only command (inspect, write-candidate-index, "
                      "write-raw-glb-index, write-adapter-output-index, write-revision-index, write-failure-index) "
                      "reports facts and SHA-256 digests, and the committing command (install-reviewed, build-raw-glb, "
                      "extract-reviewed-adapter-output, generate-lods) is given those digests back and refuses when "
                      "the bytes or the installed state changed in between. Free text from the launcher is passed as "
                      "lowercase hexadecimal of its UTF-8 bytes.\n");
}

void exit_status_section(std::string& out) {
    out += ".SH EXIT STATUS\n";
    // The status numbers come from the front end's constants, so the page lists the values the
    // executable returns.
    out += ".TP\n" + bold(std::to_string(manager::EXIT_OK)) + "\n" + roff("The command succeeded.\n");
    out += ".TP\n" + bold(std::to_string(manager::EXIT_FAILED)) + "\n" +
           roff(
               "The command failed (\"ok\": false), or the result file could not be written, or the command "
               "line did not parse; a usage error prints the usage and the reason on standard error and nothing "
               "on standard output.\n");
}

void environment_section(std::string& out) {
    // The variable's name comes from the validator's constants rather than being written out here.
    out += ".SH ENVIRONMENT\n.TP\n" + bold(validator::VALIDATOR_ENVIRONMENT_VARIABLE) + "\n" +
           roff(
               "The absolute path of the pinned glTF Validator executable, with its build manifest beside it "
               "under the executable's name followed by \".manifest.json\". It takes precedence over the "
               "packaged validator; an empty value counts as unset. Every validation checks the executable's "
               "size, format and SHA-256 against the build manifest and the pins compiled into the tool.\n");
}

void files_section(std::string& out, const PackagedPaths& paths) {
    // Only the description is escaped; name is inserted as given and must already be formatted
    // with bold or italic.
    auto entry = [&out](const std::string& name, std::string_view text) {
        out += ".TP\n" + name + "\n" + roff(text) + "\n";
    };
    // Italic placeholders for the character id and the source digest in file-name patterns.
    const std::string id = italic("id"), digest = italic("sha256");
    out += ".SH FILES\nIn the character directory named by " + bold("--directory") + ":\n";
    entry(id + bold(manager::CACHE_SUFFIX), "The enabled runtime cache that the game maps.");
    entry(id + bold(manager::DISABLED_CACHE_SUFFIX), "The same validated cache, kept out of runtime discovery.");
    entry(id + bold(".") + digest + bold(manager::RETAINED_SOURCE_SUFFIX),
          "A retained source package, one per installed revision, kept for restore, rebuild and export.");
    entry(id + bold(".") + digest + bold(manager::PROVENANCE_SUFFIX), "The provenance record of that revision.");
    entry(bold(manager::LOCK_NAME),
          "The directory lock. It is never waited for: a second run fails at once. Remove it only after "
          "confirming that no importer is running.");
    entry(bold(manager::FAILURE_DIRECTORY_NAME) + "/", "Metadata-only records of failed imports.");
    // The journal name is joined as plain text before the whole description is escaped by entry.
    entry(bold(manager::QUARANTINE_PREFIX) + "*/", "A removal in progress, with its journal " +
                                                       std::string(manager::REMOVAL_JOURNAL_NAME) +
                                                       "; the next clean finishes it or moves the files back.");
    entry(bold(manager::LAUNCHER_INDEX_PREFIX) + "*" + bold(manager::LAUNCHER_INDEX_SUFFIX),
          "Tab-separated index files for the launcher's review screens.");
    out += ".PP\nThe packaged tool:\n";
    // The tool directory comes from the command line and is joined with fixed relative paths below
    // it.
    entry(bold(paths.tool_directory + "/orvo-character"),
          "The executable. The command on the search path is a symbolic link to it; the tool finds its "
          "validators and helpers beside the link's final target.");
    entry(bold(paths.tool_directory + "/validators/gltf_validator"),
          "The pinned glTF Validator build that checks every model crossing a trust boundary, with its build "
          "manifest gltf_validator.manifest.json.");
    entry(bold(paths.tool_directory + "/helpers/orvo-character-lod"),
          "The pinned level-of-detail helper that generate-lods runs when its path is given with --lod-tool.");
    entry(bold(paths.sample_package), "A sample character to try the tool with.");
}

void example_section(std::string& out, const PackagedPaths& paths) {
    out += ".SH EXAMPLES\n";
    struct Step {
        std::string what, command;
    };
    const std::string sample = paths.sample_package;
    // The installation command is built once so that the example uses the same directory as the
    // steps after it.
    const std::string install = "orvo-character --directory ~/characters install " + sample;
    const Step steps[] = {
        {"Show the importer contract (\"frozen\" is true for the packaged tool):", "orvo-character tool-info"},
        {"Check the sample package without installing it:", "orvo-character inspect " + sample},
        {"Install it into a character directory, which is created when missing; the result is the "
         "provenance record:",
         install},
        {"List the installed characters, then the retained revisions of one:",
         "orvo-character --directory ~/characters list\n"
         "orvo-character --directory ~/characters revisions sample-walker"},
        {"Keep it installed but out of the game, and back:",
         "orvo-character --directory ~/characters disable sample-walker\n"
         "orvo-character --directory ~/characters enable sample-walker"},
        {"Remove it with its caches and retained revisions:",
         "orvo-character --directory ~/characters remove sample-walker"},
    };
    for (const Step& step : steps) {
        // No-fill mode keeps each command line, including the two-line steps, as typed; roff also
        // escapes the start of each of those lines.
        out += ".PP\n" + roff(step.what) + "\n.PP\n.RS 4\n.nf\n" + roff(step.command) + "\n.fi\n.RE\n";
    }
}

}  // namespace

std::string man_page(std::string_view version, std::string_view date, const PackagedPaths& paths) {
    // Runs before any output is built, so a note for an unknown command stops generation.
    check_manual_notes();
    std::string out;
    // A roff comment line, which the formatter does not display.
    out += ".\\\" Generated from the tool's command table by orvo-character-docs; edit the table, not this.\n";
    out +=
        ".TH ORVO\\-CHARACTER 1 \"" + roff(date) + "\" \"orvo\\-character " + roff(version) + "\" \"User Commands\"\n";
    // No hyphenation and a ragged right margin: command names and digests must read as typed.
    out += ".nh\n.ad l\n";
    out +=
        ".SH NAME\norvo\\-character \\- install and manage user\\-made characters for the kart\\-racing "
        "game\n";

    // The synopsis prints the program name on its own bold line, so the prefix is removed from the
    // usage text, and trailing line feeds are dropped to avoid blank lines.
    std::string usage = manager::usage_text();
    const std::string_view prefix = "usage: orvo-character ";
    if (usage.starts_with(prefix)) usage.erase(0, prefix.size());
    while (!usage.empty() && usage.back() == '\n') usage.pop_back();
    out += ".SH SYNOPSIS\n.B orvo\\-character\n" + roff(usage) + "\n";

    // The front end's own description opens the section, followed by a paragraph about how the
    // launcher drives the tool.
    out += ".SH DESCRIPTION\n" + roff(manager::tool_description());
    out += ".PP\n" + roff(
                         "A native launcher drives the tool: one command per process, one JSON result on standard "
                         "output (see RESULT). The same commands can be typed by hand. A character arrives as a "
                         "deterministic ZIP source package (.orvochar) holding manifest.json, a glTF 2.0 binary model "
                         "model.glb, portrait.png and LICENSE.txt; every member is checked under strict bounds, the "
                         "model is checked by the pinned glTF Validator, and the package is compiled offline into the "
                         "little-endian runtime cache that the game maps directly.\n");

    // The sections appear in the page in the order of these calls.
    options_section(out);
    commands_section(out);
    result_section(out);
    exit_status_section(out);
    environment_section(out);
    files_section(out, paths);
    example_section(out, paths);
    return out;
}

}  // namespace orvo::command_docs
