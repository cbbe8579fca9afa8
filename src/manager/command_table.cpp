/*
 * Holds the fixed commands and global options that parsing and help both read. Each command entry
 * gives its name, its positional arguments in order with an optional kind, a flag and a help line.
 * The flag is false for exactly tool-info, inspect and prepare, the three commands that the
 * --directory help exempts. find_command resolves a typed name against this list, and the help
 * lists commands in the list's order.
 */
#include "manager/command_table.hpp"

#include "manager/launcher_fields.hpp"

namespace orvo::manager {
namespace {

// Ties the hand-written "40x40" in the revise-identity-rgba help to the launcher's canvas
// constant, so changing the constant fails the build until the help is updated.
static_assert(PORTRAIT_CANVAS_SIDE == 40, "the help of revise-identity-rgba says 40x40");

using K = ArgumentKind;

// Built once, on first call, as a function-local static. The references and pointers that
// command_table and find_command hand out therefore stay valid for the rest of the program; an
// Invocation keeps such a pointer. Arguments without a kind take the spec's default.
const std::vector<CommandSpec>& table() {
    static const std::vector<CommandSpec> commands = {
        {"tool-info", {}, false, "report the frozen/source importer contract without touching user data"},
        {"install", {{"package"}}, true, ""},
        {"inspect", {{"package"}}, false, ""},
        {"write-candidate-index", {{"package"}, {"output"}}, true, ""},
        {"install-reviewed", {{"package"}, {"expected_package_sha256"}, {"expected_installed_digest"}}, true, ""},
        {"list", {}, true, ""},
        {"revisions", {{"id"}}, true, ""},
        {"write-raw-glb-index", {{"model"}, {"output"}}, true, ""},
        {"convert-authoring-source",
         {{"input"}, {"output"}},
         true,
         "convert one DAE or extract one unambiguous DAE/GLB from a safe ZIP"},
        {"generate-lods",
         {{"input"}, {"output"}, {"expected_source_sha256"}, {"profile", K::profile}},
         true,
         "create a new recorded, validated MSFT_lod GLB"},
        {"write-adapter-output-index",
         {{"input"}, {"output"}},
         true,
         "validate a canonical data-only adapter result for review"},
        {"extract-reviewed-adapter-output",
         {{"input"}, {"output"}, {"expected_artifact_sha256"}, {"expected_model_sha256"}},
         true,
         "revalidate and exclusively extract an exact reviewed adapter result"},
        {"build-raw-glb",
         {{"model_hex"},
          {"license_hex"},
          {"id_hex"},
          {"display_name_hex"},
          {"spdx_hex"},
          {"attribution_hex"},
          {"source_url_hex"},
          {"donor_hex"},
          {"source_forward_hex"},
          {"fallback_hex"},
          {"seat_hex"},
          {"head_hex"},
          {"expected_model_sha256"},
          {"vehicle_mask", K::integer},
          {"target_height", K::number}},
         true,
         "build a reviewed source-only candidate from launcher intake fields"},
        {"restore", {{"id"}, {"source_sha256"}}, true, ""},
        {"rebuild", {{"id"}}, true, ""},
        {"export", {{"id"}, {"source_sha256"}, {"output"}}, true, ""},
        {"export-portable",
         {{"id"}, {"source_sha256"}, {"output"}},
         true,
         "compile and export an authenticated retained source revision"},
        {"write-revision-index", {{"id"}, {"output"}}, true, ""},
        {"failed-imports", {}, true, "list private metadata-only failed-import recovery records"},
        {"write-failure-index", {{"output"}}, true, ""},
        {"retry-failed-import", {{"record_id"}}, true, ""},
        {"forget-failed-import", {{"record_id"}}, true, ""},
        {"export-failed-import-report", {{"record_id"}, {"output"}}, true, ""},
        {"remove", {{"id"}}, true, ""},
        {"enable", {{"id"}}, true, ""},
        {"disable", {{"id"}}, true, ""},
        {"prepare", {{"package"}, {"output"}}, false, "embed a verified deterministic cache for player import"},
        {"revise-identity",
         {{"id"}, {"portrait"}, {"red", K::integer}, {"green", K::integer}, {"blue", K::integer}},
         true,
         "create and install a new portrait/minimap source revision"},
        {"revise-identity-rgba",
         {{"id"}, {"rgba_hex"}, {"red", K::integer}, {"green", K::integer}, {"blue", K::integer}},
         true,
         "create identity media from an exact 40x40 RGBA editor canvas"},
        {"revise-profile",
         {{"id"}, {"donor"}, {"vehicles", K::words}},
         true,
         "create and install a donor/vehicle compatibility revision"},
        {"revise-rig", {{"id"}, {"draft"}}, true, "create and install a skeleton role-map revision"},
        {"build-draft", {{"id"}, {"draft"}}, true, "compile one reviewed Workshop draft as a single source revision"},
        {"clean", {}, true, ""},
    };
    return commands;
}

// Listed in help order. parse_command_line matches these three names with its own literals, so an
// entry added here shows in help but is refused until the parser matches it too.
const GlobalOptionSpec GLOBAL_OPTIONS[] = {
    {"--directory", "DIRECTORY",
     "the character directory (required by every command except prepare, inspect and tool-info)"},
    {"--lod-tool", "LOD_TOOL", "absolute path to the separately attested orvo-character-lod helper"},
    {"--result-file", "RESULT_FILE", "write the same bounded JSON result for a native launcher caller"},
};

}  // namespace

// The span views the static array directly, so it stays valid for the program's lifetime.
std::span<const GlobalOptionSpec> global_options() {
    return GLOBAL_OPTIONS;
}

std::span<const CommandSpec> command_table() {
    return table();
}

// An exact, case-sensitive, linear match on the name. It returns nullptr for an unknown word,
// which parse_command_line turns into an "invalid choice" refusal.
const CommandSpec* find_command(std::string_view name) {
    for (const auto& command : table()) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

}  // namespace orvo::manager
