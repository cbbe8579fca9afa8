// The authoring conversion command: one COLLADA file, or the one convertible model (COLLADA or GLB) of a
// safe authoring ZIP, written as a new GLB that the pinned validator accepts. Nothing is ever
// overwritten, and nothing is written into the character directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "probe/authoring/archive.hpp"

namespace orvo::manager {

// One convertible model of an archive: the safe names leading to it (the nested archives' member names,
// outermost first, then the model's name), the central directory position of each, and its format.
struct ArchiveCandidate {
    std::vector<std::string> names;
    std::vector<std::uint64_t> positions;
    std::string format;  // "dae" or "glb"

    // "{names joined with ' > '} ({format})"
    std::string label() const;
};

// The candidates of an archive report: its own dae and glb models in report order, then, recursively,
// those of each nested archive in order.
std::vector<ArchiveCandidate> _archive_convertible_paths(const JsonValue& report,
                                                         const probe::ArchivePositions& positions,
                                                         const ArchiveCandidate& prefix = {});

// The bytes of the innermost archive reached through the nested members named (with their positions):
// each member is read at the position where it was inspected. ManagerError "inspected nested archive
// member disappeared: {member}" when that entry is not the member named.
std::string _selected_archive_payload(std::string_view payload, const std::vector<std::string>& nested_names,
                                      const std::vector<std::uint64_t>& nested_positions);

// Converts `input_path` (".dae", or ".zip" with exactly one convertible model) to a new GLB at
// `output_path` and returns the conversion result. The output checks come before the input is read.
// Also the retry of a failed conversion: it runs the whole inspection and conversion again.
JsonValue convert_authoring_source(const std::filesystem::path& input_path, const std::filesystem::path& output_path);

}  // namespace orvo::manager
