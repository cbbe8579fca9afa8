// The character-definition sections built from the manifest (compile steps 13 to 21): character,
// semantics, sockets, attachments, calibration, identity, rig, secondary motion and provenance, with
// the facts the compile report shows about them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/cache_format.hpp"
#include "compiler/node_graph.hpp"
#include "compiler/records.hpp"
#include "compiler/skins.hpp"

namespace orvo::compiler {

struct IdentityGroup {
    IdentityRecord identity;
    std::string portrait;  // the identity-data section
    IdentityNamesRecord names;
};

struct RigGroup {
    RigRecord rig;
    std::vector<RigRoleRecord> roles;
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
    std::uint32_t semantic_mask = 1;
    std::uint32_t disabled_semantic_mask = 0;
    std::string source_forward = "+z";
    bool calibration_explicit = false;
    std::vector<std::string> attachment_contexts;  // context-id order
    probe::JsonValue identity_short_name;          // null without an identity object
    probe::JsonValue identity_narration_name;
    probe::JsonValue identity_sort_label;
    probe::JsonValue minimap_rgb;  // null without identity
    probe::JsonValue rig_mode;     // null without a rig object
    bool rig_reviewed = false;
};

struct DefinitionInputs {
    const probe::JsonValue& manifest;
    const probe::JsonValue& policy_report;  // the character-mode GLB inspection (scene-world bounds)
    const NodeGraph& graph;
    const NodeTable& nodes;
    const SkinSections& skins;
    std::optional<std::string_view> portrait;
};

// Steps 13 to 21 in order, adding their texts to the string table in that order.
DefinitionSections build_definition(const DefinitionInputs& inputs, StringTable& strings);

}  // namespace orvo::compiler
