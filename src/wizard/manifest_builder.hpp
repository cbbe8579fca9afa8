// A character manifest written from the names inside a GLB, with a report of every inference for the
// author to review. Nothing is computed from geometry or motion; what cannot be inferred safely is
// refused or left out.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json_value.hpp"

namespace orvo::wizard {

// The rotation (x, y, z, w) of every attachment context the builder writes.
inline constexpr std::array<double, 4> IDENTITY_QUATERNION = {0.0, 0.0, 0.0, 1.0};
inline constexpr std::string_view DEFAULT_SOURCE_FORWARD = "+z";
inline constexpr double DEFAULT_TARGET_HEIGHT_M = 1.25;

// The head of the refusal of a model whose character-mode inspection found errors.
inline constexpr std::string_view NOT_CHARACTER_READY = "GLB is not character-ready: ";

// The refusal of a character-mode inspection report ("GLB is not character-ready: " and its errors joined
// with "; "), or nothing when the report has no error.
std::optional<std::string> character_readiness_refusal(const JsonValue& report);

// What the author gives besides the model.
struct ManifestRequest {
    std::filesystem::path model;  // the GLB file
    std::string package_id;
    std::string display_name;
    std::string spdx;
    std::string attribution;
    std::string source_url;
    std::string donor;
    std::vector<std::string> vehicles;  // in the author's order
    std::string source_forward = std::string(DEFAULT_SOURCE_FORWARD);
    double target_height_m = DEFAULT_TARGET_HEIGHT_M;
    std::optional<std::string> fallback_clip;
    // Socket name to node name, checked in the order given.
    std::vector<std::pair<std::string, std::string>> socket_overrides;
};

struct BuiltManifest {
    JsonValue manifest;   // schema v2, members in no particular order (its writers sort keys)
    JsonValue decisions;  // the inference report for the author
};

// Reads and inspects the model in character mode, infers fallback, states and sockets from its names,
// applies the overrides and checks the finished manifest against the model. Failures are ProbeError
// (reading and inspection failures pass through unchanged).
BuiltManifest build_manifest(const ManifestRequest& request);

}  // namespace orvo::wizard
