// The active manifest the draft targets revise: a v5 character with joint constraints on two roles, a few
// animation states and seat contexts, as an installed source's manifest reads before a rig or Workshop edit.
#pragma once

#include "foundation/json.hpp"

namespace orvo::fuzz {

// Hands every caller the same parsed manifest, built once on first call, so each run revises an
// identical starting point. The value is const: the rig target copies it before `_apply_rig_draft`
// changes anything.
inline const JsonValue& active_manifest() {
    // Some constraint numbers are written as integers and others as decimals (twist_max_degrees 60
    // beside 45.0, twist_axis [1, 0, 0] beside [0.0, 1.0, 0.0]), so carrying constraints over
    // meets both spellings. "race.steer" is both a mapped state and a disabled one.
    static const JsonValue manifest = json_loads_strict(R"({
  "schema": "orvo-character-source-v5", "id": "sample-walker", "display_name": "Sample Walker",
  "renderer_profile": "modern-skeletal-v1",
  "license": {"spdx": "MIT", "attribution": "Sample Author", "source_url": "https://example.invalid/walker"},
  "identity": {"portrait_file": "portrait.png", "portrait_sha256": "72aeca94773557e279a78295b2e98efbd613519c42813774368d063a223b545e",
               "minimap_rgb": [106, 172, 222], "short_name": "Walker"},
  "rig": {"mode": "humanoid-retarget-v1", "reviewed": true, "roles": {
    "hips": {"node": "Skeleton_torso_joint_1", "inferred": false, "confidence": 1.0},
    "head": {"node": "Skeleton_neck_joint_2", "inferred": false, "confidence": 1.0,
             "constraint": {"twist_axis": [0.0, 1.0, 0.0], "swing_limit_degrees": 45.0, "twist_min_degrees": -60.0, "twist_max_degrees": 60}},
    "lower_arm.left": {"node": "Skeleton_arm_joint_L__3_", "inferred": false, "confidence": 1.0,
             "constraint": {"twist_axis": [1, 0, 0], "swing_limit_degrees": 150, "twist_min_degrees": -30, "twist_max_degrees": 45.0}}}},
  "secondary_motion": {"chains": [{"name": "tail", "root": "Tail_1", "joints": ["Tail_2", "Tail_3"], "bend_axis": [1.0, 0.0, 0.0],
                                   "stiffness_hz": 6.0, "damping_ratio": 0.4, "inertia": 0.5, "max_angle_degrees": 35}]},
  "animations": {"fallback": "Walk", "states": {"select.idle": "Idle", "select.hover": "Walk", "race.steer": "Steer"},
                 "disabled_states": ["race.steer"]},
  "gameplay": {"donor": "alder", "vehicles": ["car", "plane"]},
  "presentation": {"source_forward": "+z", "target_height_m": 1.5, "lod_bias": 0.0, "contexts": {
    "select": {"anchor": "ground", "rotation_xyzw": [0.0, 0.0, 0.0, 1.0], "scale": 1.0, "translation_m": [0.0, 0.0, 0.0]},
    "car": {"anchor": "seat", "rotation_xyzw": [0.0, 0.0, 0.0, 1.0], "scale": 1.0, "translation_m": [0.0, 0.0, 0.0]},
    "plane": {"anchor": "seat", "rotation_xyzw": [0.0, 0.0, 0.0, 1.0], "scale": 1.0, "translation_m": [0.0, 0.0, 0.0]}}},
  "sockets": {"seat": "Seat", "head": "Head"}
})",
                                                        "active manifest");
    // The reference stays valid for the rest of the process, since it points at the function-local
    // static.
    return manifest;
}

}  // namespace orvo::fuzz
