// Upgrading a manifest to an identity-capable schema with a new portrait and minimap colour.
#pragma once

#include <string>

#include "foundation/json_value.hpp"
#include "manager/identity_media.hpp"

namespace orvo::manager {

// A legacy scale counts as uniform when every component lies within this fraction of the Y component (at
// least this absolute distance for scales below 1).
inline constexpr double LEGACY_SCALE_TOLERANCE = 0.000001;
// The calibrated presentation's height range, in metres.
inline constexpr double MIN_TARGET_HEIGHT_M = 0.1;
inline constexpr double MAX_TARGET_HEIGHT_M = 10.0;

struct IdentityUpgrade {
    JsonValue manifest;
    std::string migration;  // what the upgrade did, for the result
};

// A copy of `manifest` at schema v3 (v4 and v5 stay) whose identity holds the portrait placeholder (the
// package builder writes the portrait's real digest), `colour`, and the earlier identity's short name,
// narration name and sort label. A legacy v1 transform is migrated to the calibrated presentation using the
// model's bounds from `model_report` (the GLB inspection report).
// The GLB inspection report inside a package verification report (null when it has none).
JsonValue verified_model_report(const JsonValue& verification);

IdentityUpgrade _upgrade_identity_manifest(const JsonValue& manifest, const JsonValue& model_report,
                                           const MinimapRgb& colour);

}  // namespace orvo::manager
