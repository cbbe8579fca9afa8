// The character-definition sections built from the manifest, the last compile steps before assembly:
// character, semantics, sockets, attachments, calibration, identity, rig, secondary motion and
// provenance, with the facts the compile report shows about them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/cache_format.hpp"
#include "compiler/compile_report.hpp"
#include "compiler/identifiers.hpp"
#include "compiler/node_graph.hpp"
#include "compiler/records.hpp"
#include "compiler/skins.hpp"

namespace orvo::compiler {

// Bits of the report's semantic masks; a semantic outside this table has no bit.
inline constexpr NameTable<std::uint32_t, 14> SEMANTIC_MASK_BITS = {{{"fallback", 1},
                                                                     {"race.steer", 2},
                                                                     {"race.reverse", 4},
                                                                     {"race.boost", 8},
                                                                     {"race.damage", 16},
                                                                     {"race.item", 32},
                                                                     {"race.spin", 64},
                                                                     {"race.airborne", 128},
                                                                     {"race.land", 256},
                                                                     {"race.finish_win", 512},
                                                                     {"race.finish_lose", 1024},
                                                                     {"select.idle", 2048},
                                                                     {"select.hover", 4096},
                                                                     {"select.confirm", 8192}}};

// Blend times in seconds: steering blends faster than every other semantic.
inline constexpr double STEER_BLEND_SECONDS = 0.08;
inline constexpr double DEFAULT_BLEND_SECONDS = 0.15;
inline constexpr std::string_view STEER_SEMANTIC = "race.steer";
inline constexpr std::string_view FALLBACK_SEMANTIC = "fallback";

// A model shorter than this (metres, scene-world Y extent) cannot be calibrated.
inline constexpr double MIN_SOURCE_HEIGHT = 1e-6;
// Rig-role confidence is stored in thousandths.
inline constexpr double CONFIDENCE_SCALE = 1000.0;
inline constexpr std::uint32_t ATTACHMENT_GROUND = 1;
// The opaque alpha byte of the identity's minimap colour (RGBA bytes in memory order).
inline constexpr std::uint32_t MINIMAP_OPAQUE_ALPHA = 0xFF000000U;

// Pairs of humanoid roles in checking order: the first must be a strict ancestor of the second
// whenever both are mapped.
struct RigHierarchyPair {
    std::string_view ancestor;
    std::string_view descendant;
};
inline constexpr std::array<RigHierarchyPair, 15> RIG_HIERARCHY = {{{"hips", "spine"},
                                                                    {"spine", "chest"},
                                                                    {"chest", "head"},
                                                                    {"chest", "upper_arm.left"},
                                                                    {"upper_arm.left", "lower_arm.left"},
                                                                    {"lower_arm.left", "hand.left"},
                                                                    {"chest", "upper_arm.right"},
                                                                    {"upper_arm.right", "lower_arm.right"},
                                                                    {"lower_arm.right", "hand.right"},
                                                                    {"hips", "upper_leg.left"},
                                                                    {"upper_leg.left", "lower_leg.left"},
                                                                    {"lower_leg.left", "foot.left"},
                                                                    {"hips", "upper_leg.right"},
                                                                    {"upper_leg.right", "lower_leg.right"},
                                                                    {"lower_leg.right", "foot.right"}}};

struct IdentityGroup {
    IdentityRecord identity;
    std::string portrait;  // the identity-data section
    IdentityNamesRecord names;
    // For the compile report.
    IdentityNames shown_names;  // each name as given, else the display name
    std::array<std::uint8_t, 3> minimap_rgb{};
};

struct RigGroup {
    RigRecord rig;
    std::vector<RigRoleRecord> roles;
    RigMode mode = RigMode::authored_clips_only;  // the rig record's mode
};

struct DefinitionSections {
    CharacterRecord character;
    std::vector<SemanticRecord> semantics;  // "fallback" first
    std::vector<SocketRecord> sockets;
    std::vector<AttachmentRecord> attachments;
    CalibrationRecord calibration;
    std::optional<IdentityGroup> identity;  // identity schemas only
    std::optional<RigGroup> rig;            // rig schemas only
    std::vector<JointConstraintRecord> joint_constraints;
    std::vector<SecondaryChainRecord> secondary_chains;
    std::vector<SecondaryJointRecord> secondary_joints;
    ProvenanceRecord provenance;

    // Facts for the compile report.
    std::string character_id;
    std::string display_name;
    std::string source_schema;
    std::uint32_t semantic_mask = 1;
    std::uint32_t disabled_semantic_mask = 0;
    std::string source_forward = "+z";
    bool calibration_explicit = false;
    std::vector<std::string> attachment_contexts;  // context-id order
};

struct DefinitionInputs {
    const JsonValue& manifest;
    const JsonValue& policy_report;  // the character-mode GLB inspection (scene-world bounds)
    const NodeGraph& graph;
    const NodeTable& nodes;
    const SkinSections& skins;
    std::optional<std::string_view> portrait;
};

// Builds the character record, semantics, sockets, attachments, rig, secondary motion, identity and
// provenance in that order, adding their texts to the string table in that order. Every manifest name
// is resolved against the compiled nodes: "socket '{semantic}' names missing node '{node}'", "rig role
// '{role}' names missing node '{node}'", "rig role '{role}' node '{node}' is not a skin joint", "rig
// hierarchy requires '{descendant}' below '{ancestor}'", the secondary-chain messages and the identity
// messages; the portrait check's refusal passes through as a CompileError with its own message.
DefinitionSections build_definition(const DefinitionInputs& inputs, StringTable& strings);

// The parts of build_definition, in their step order (definition_rig.cpp, definition_identity.cpp).
// The rig step: rig roles, joint constraints, the hierarchy check and the rig record (rig schemas only).
void _build_rig(const DefinitionInputs& inputs, StringTable& strings, DefinitionSections& out);
// The secondary-motion step: chains and joints, when the manifest holds a secondary_motion object.
void _build_secondary_motion(const DefinitionInputs& inputs, StringTable& strings, DefinitionSections& out);
// The identity step: the identity records and the portrait (identity schemas only).
void _build_identity(const DefinitionInputs& inputs, StringTable& strings, DefinitionSections& out);
// The node a manifest name resolves to, or nothing.
std::optional<std::uint32_t> _node_named(const NodeTable& nodes, std::string_view name);

}  // namespace orvo::compiler
