/*
 * Maps a failed invocation to the author's source it was reading, its retry kind and, for a
 * conversion, its output path. The front end's recorder uses the result to decide whether a
 * failure leaves a record at all.
 */
#include "manager/failure_source.hpp"

#include <array>

#include "foundation/errors.hpp"
#include "manager/failure_record.hpp"
#include "manager/launcher_fields.hpp"

namespace orvo::manager {
namespace {

// One row per command whose argument 0 is the source path.
struct SourceCommand {
    std::string_view command;
    std::string_view retry_kind;
    bool has_output;  // the second argument is a conversion's output
};

// Every command whose first argument is the author's source.
constexpr std::array<SourceCommand, 9> SOURCE_COMMANDS = {{
    {"write-raw-glb-index", RETRY_RAW_INSPECT, false},
    {"convert-authoring-source", RETRY_CONVERT, true},
    {"write-adapter-output-index", RETRY_ADAPTER_INSPECT, false},
    {"extract-reviewed-adapter-output", RETRY_ADAPTER_INSPECT, false},
    {"install", RETRY_PACKAGE_INSPECT, false},
    {"inspect", RETRY_PACKAGE_INSPECT, false},
    {"write-candidate-index", RETRY_PACKAGE_INSPECT, false},
    {"install-reviewed", RETRY_PACKAGE_INSPECT, false},
    {"prepare", RETRY_PACKAGE_INSPECT, false},
}};

}  // namespace

std::optional<FailureSource> _failure_source_for_command(const Invocation& invocation) {
    const std::string_view name = invocation.command->name;
    // The raw-GLB build encodes its model path in argument 0, so it is decoded first; a path that
    // does not decode leaves no record, rather than letting the ContractError escape from the
    // recorder.
    if (name == "build-raw-glb") {
        try {
            return FailureSource{decode_raw_model_path(invocation.argument(0)), RETRY_RAW_INSPECT, std::nullopt};
        } catch (const ContractError&) {
            return std::nullopt;
        }
    }
    for (const auto& command : SOURCE_COMMANDS) {
        if (command.command != name) continue;
        FailureSource source{invocation.argument(0), command.retry_kind, std::nullopt};
        if (command.has_output) source.output_path = invocation.argument(1);
        // The first row matching the command name wins; a command with no row gives nothing.
        return source;
    }
    return std::nullopt;
}

}  // namespace orvo::manager
