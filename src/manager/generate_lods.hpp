// The generate-lods command: a new GLB with generated levels of detail beside the author's model.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// A named LOD profile: the triangle ratios and error limits of levels 1 to 3.
struct LodProfile {
    std::string_view name;
    std::array<double, 3> ratios;
    std::array<double, 3> error_limits;
};

// The levels of each profile the command line accepts (LOD_PROFILES, in the same order).
inline constexpr std::array<LodProfile, 3> LOD_PROFILE_LEVELS = {{
    {"quality", {0.65, 0.4, 0.22}, {0.006, 0.015, 0.035}},
    {"balanced", {0.5, 0.25, 0.125}, {0.01, 0.025, 0.05}},
    {"performance", {0.4, 0.18, 0.08}, {0.015, 0.035, 0.07}},
}};

// Validates the source (whose SHA-256 must be `expected_source_sha256`, the digest the launcher
// inspected) and the generated model with the pinned validator, builds the levels with the helper and
// publishes the result exclusively at the output's name in its real directory, read back and confirmed.
// Refusals are ManagerError (ImportValidationError at the two trust boundaries); accessor failures of the
// build pass through as CompileError. Nothing is written before publication, and a publication that cannot
// be confirmed is withdrawn.
JsonValue generate_lod_glb(const std::filesystem::path& input, const std::filesystem::path& output,
                           std::string_view expected_source_sha256, std::string_view profile,
                           const std::optional<std::filesystem::path>& helper);

}  // namespace orvo::manager
