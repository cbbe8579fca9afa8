// Building source packages: validate an author's model, manifest, licence text (and portrait, and
// optionally a compiled cache) and write the deterministic package; and turning a verified source
// package into a portable one by adding "compiled.orcc".
//
// Inputs are hostile files read under their bounds. Every check runs before anything is written, so a
// refusal never leaves an output behind; a write that fails part-way removes what it wrote. The output
// file is written directly (and replaced when it exists): the caller chooses a path it owns and
// publishes the result itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::probe {

// The build report: output, bytes, sha256, model (the GLB inspection report), portrait (its report or
// null), portable. ProbeError with the first problem.
JsonValue build_package(const std::filesystem::path& model, const std::filesystem::path& manifest,
                        const std::filesystem::path& license, const std::filesystem::path& output,
                        const std::optional<std::filesystem::path>& compiled_cache = std::nullopt,
                        const std::optional<std::filesystem::path>& portrait = std::nullopt);

// Verifies the source package and writes its members with `cache` as "compiled.orcc" (replacing one
// already present) to `output`. The portable report: output, bytes, sha256, portable (true), model.
// ProbeError "source package is invalid: {errors}" or "compiled character cache is invalid".
JsonValue add_compiled_cache(const std::filesystem::path& source_package, std::string_view cache,
                             const std::filesystem::path& output);

}  // namespace orvo::probe
