// Valid character manifests for schemas v1 to v5, and the model facts they name.
//
// Every fixture manifest names the same small humanoid model, so one test GLB serves all five
// schemas. A GLB built for these fixtures must hold:
//   - animations named exactly "Idle" and "Steer" (FIXTURE_CLIPS), in that order;
//   - the nodes of FIXTURE_NODES with those exact names and parents; the ones marked skin_joint are
//     the joints of the mesh node's skin;
//   - sockets: "seat" names the node "Seat", "head" names the node "Head";
//   - rig (v4, v5): the sixteen humanoid roles map to the nodes of FIXTURE_ROLES;
//   - secondary motion (v5): one chain "hair" hanging from "Head" with the joints "Hair.1", "Hair.2".
// The identity block's portrait_sha256 is FIXTURE_PORTRAIT_SHA256, a placeholder: a package builder
// replaces it with the digest of the package's portrait.
#pragma once

#include <array>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::test {

inline constexpr std::string_view FIXTURE_ID = "fixture-racer";
inline constexpr std::string_view FIXTURE_DISPLAY_NAME = "Fixture Racer";
inline constexpr std::string_view FIXTURE_IDLE_CLIP = "Idle";    // the fallback and select.idle
inline constexpr std::string_view FIXTURE_STEER_CLIP = "Steer";  // race.steer
inline constexpr std::array<std::string_view, 2> FIXTURE_CLIPS = {FIXTURE_IDLE_CLIP, FIXTURE_STEER_CLIP};
inline constexpr std::string_view FIXTURE_SEAT_NODE = "Seat";
inline constexpr std::string_view FIXTURE_HEAD_NODE = "Head";
inline constexpr std::string_view FIXTURE_MESH_NODE = "Body";  // holds the skinned mesh
inline constexpr std::string_view FIXTURE_PORTRAIT_SHA256 =
    "0000000000000000000000000000000000000000000000000000000000000000";

struct FixtureNode {
    std::string_view name;
    std::string_view parent;  // empty for a root of the default scene
    bool skin_joint;
};

// Parents come before their children.
inline constexpr std::array<FixtureNode, 20> FIXTURE_NODES = {{
    {"Body", "", false},
    {"Hips", "", true},
    {"Spine", "Hips", true},
    {"Chest", "Spine", true},
    {"Head", "Chest", true},
    {"UpperArm.L", "Chest", true},
    {"LowerArm.L", "UpperArm.L", true},
    {"Hand.L", "LowerArm.L", true},
    {"UpperArm.R", "Chest", true},
    {"LowerArm.R", "UpperArm.R", true},
    {"Hand.R", "LowerArm.R", true},
    {"UpperLeg.L", "Hips", true},
    {"LowerLeg.L", "UpperLeg.L", true},
    {"Foot.L", "LowerLeg.L", true},
    {"UpperLeg.R", "Hips", true},
    {"LowerLeg.R", "UpperLeg.R", true},
    {"Foot.R", "LowerLeg.R", true},
    {"Seat", "Hips", false},
    {"Hair.1", "Head", true},
    {"Hair.2", "Hair.1", true},
}};

struct FixtureRole {
    std::string_view role;
    std::string_view node;
};

// In the order of the humanoid roles.
inline constexpr std::array<FixtureRole, 16> FIXTURE_ROLES = {{
    {"hips", "Hips"},
    {"spine", "Spine"},
    {"chest", "Chest"},
    {"head", "Head"},
    {"upper_arm.left", "UpperArm.L"},
    {"lower_arm.left", "LowerArm.L"},
    {"hand.left", "Hand.L"},
    {"upper_arm.right", "UpperArm.R"},
    {"lower_arm.right", "LowerArm.R"},
    {"hand.right", "Hand.R"},
    {"upper_leg.left", "UpperLeg.L"},
    {"lower_leg.left", "LowerLeg.L"},
    {"foot.left", "Foot.L"},
    {"upper_leg.right", "UpperLeg.R"},
    {"lower_leg.right", "LowerLeg.R"},
    {"foot.right", "Foot.R"},
}};

inline constexpr std::string_view FIXTURE_CHAIN_NAME = "hair";
inline constexpr std::string_view FIXTURE_CHAIN_ROOT = "Head";
inline constexpr std::array<std::string_view, 2> FIXTURE_CHAIN_JOINTS = {"Hair.1", "Hair.2"};

// A manifest of schema orvo-character-source-v{version} (1 to 5) that validates against
// fixture_inspection_report(). v1 uses the transform presentation, v2 onward the calibrated one with
// the contexts select, car and plane; v3 adds the identity block, v4 a humanoid-retarget-v1 rig,
// v5 joint constraints and the hair chain. std::invalid_argument for any other version.
JsonValue valid_manifest(int version);

// A GLB inspection report of the fixture model, as far as manifest validation reads it: "format",
// the "animations" entries for "Idle" and "Steer", empty "errors" and "warnings", "character_ready".
JsonValue fixture_inspection_report();

// Edits inside a JSON document by a path of "/"-separated object keys and array indices (keys may
// hold dots: "animations/states/select.idle", "secondary_motion/chains/0/name"). set_at replaces or
// appends the last member (or replaces an array element); erase_at removes it. Every step but the
// last must exist; std::invalid_argument otherwise.
void set_at(JsonValue& root, std::string_view path, JsonValue value);
void erase_at(JsonValue& root, std::string_view path);

}  // namespace orvo::test
