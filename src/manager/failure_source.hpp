// Which source a failed command was working on, so that its failure can be recorded and retried.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "manager/command_line.hpp"

namespace orvo::manager {

struct FailureSource {
    std::filesystem::path source_path;
    std::string_view retry_kind;
    std::optional<std::filesystem::path> output_path;  // where a conversion writes its model
};

// The source of a command that reads an author's input, or nothing for every other command, and for a
// raw-GLB build whose model path does not decode.
std::optional<FailureSource> _failure_source_for_command(const Invocation& invocation);

}  // namespace orvo::manager
