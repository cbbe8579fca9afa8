// Rig drafts: the launcher's reviewed skeleton role map, with disabled animation semantics (from draft v2)
// and secondary motion (v3), and how a draft changes a manifest.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"

namespace orvo::manager {

inline constexpr std::uint64_t MAX_RIG_DRAFT_BYTES = 131072;
inline constexpr std::size_t MAX_DRAFT_DISABLED_SEMANTICS = 64;

inline constexpr std::string_view RIG_DRAFT_SCHEMA_V1 = "orvo-character-rig-draft-v1";
inline constexpr std::string_view RIG_DRAFT_SCHEMA_V2 = "orvo-character-rig-draft-v2";
inline constexpr std::string_view RIG_DRAFT_SCHEMA_V3 = "orvo-character-rig-draft-v3";

struct RigDraft {
    JsonValue rig;  // {"mode", "reviewed", "roles"} as the draft gives them
    // Absent for a v1 draft, which leaves the animations alone.
    std::optional<std::vector<std::string>> disabled_semantics;
    // Null unless the draft is v3, whose object (or null, removing it) replaces the secondary motion.
    JsonValue secondary_motion;
    // A v3 draft carries the motion contract: its rig, joint constraints and secondary motion replace the
    // manifest's wholesale.
    bool motion_contract = false;
};

// The details of a draft whose members are not exactly `expected`, or whose schema is not supported: "unknown:
// a, b", "missing: c" and "unsupported schema", those that apply joined with "; "; nothing when all is well.
std::optional<std::string> _draft_member_problems(const JsonValue& draft, std::span<const std::string_view> expected,
                                                  bool schema_supported);

// Checks a draft object: "invalid rig draft (...)" for its members, then its disabled semantics and its
// secondary motion.
RigDraft _validated_rig_draft(const JsonValue& draft);

// Stores the disabled semantics as the manifest's "disabled_states" (an empty list removes it); each must be
// mapped in the manifest's animation states. Nothing happens when the list is absent.
void _apply_disabled_semantics(JsonValue& manifest, const std::optional<std::vector<std::string>>& disabled);

// The revised rig with each role's joint constraint carried over from the active v5 humanoid rig where the
// role still maps to the same node: edits that do not change the anatomy keep its joint limits.
JsonValue _retain_v5_constraints(const JsonValue& active_manifest, JsonValue revised_rig);

// Applies a validated draft to `manifest` (the rig schemas' v4, or v5 for a motion contract or a v5
// `active_manifest`), carrying constraints over from `active_manifest`, the manifest before any edit.
void _apply_rig_draft(JsonValue& manifest, const JsonValue& active_manifest, const RigDraft& draft);

// The result keys every rig edit reports: "rig_mode", "rig_reviewed", "rig_roles", and "disabled_semantics"
// from the install result's compile report.
void add_rig_result_keys(JsonValue& result, const RigDraft& draft);

}  // namespace orvo::manager
