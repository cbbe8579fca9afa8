/*
 * Validates launcher rig drafts and applies them to a character manifest. _validated_rig_draft
 * picks the expected member set by the draft's schema, reports member problems through
 * _draft_member_problems, and copies mode, reviewed and roles into a RigDraft, together with
 * disabled semantics (v2, v3) and secondary motion (v3). _apply_rig_draft then sets the manifest's
 * schema and rig, either wholesale for a motion contract or with joint constraints kept from the
 * active manifest, and applies disabled semantics last. add_rig_result_keys reads the applied
 * draft back into a command result.
 */
#include "manager/rig_draft.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "foundation/text.hpp"
#include "manager/errors.hpp"
#include "probe/constants.hpp"
#include "probe/patterns.hpp"

namespace orvo::manager {
namespace {

// Each schema's member list extends the previous one by one name.
constexpr std::array<std::string_view, 4> RIG_DRAFT_V1_MEMBERS = {"schema", "mode", "roles", "reviewed"};
constexpr std::array<std::string_view, 5> RIG_DRAFT_V2_MEMBERS = {"schema", "mode", "roles", "reviewed",
                                                                  "disabled_semantics"};
constexpr std::array<std::string_view, 6> RIG_DRAFT_V3_MEMBERS = {
    "schema", "mode", "roles", "reviewed", "disabled_semantics", "secondary_motion"};
constexpr std::string_view HUMANOID_MODE = "humanoid-retarget-v1";

// A missing or non-text value becomes the empty string, so it never equals any schema or mode
// name.
std::string text_of(const JsonValue* value) {
    return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

std::vector<std::string> checked_disabled_semantics(const JsonValue& value) {
    // The count is checked before looking at any name, so a list longer than the limit fails at
    // once.
    bool valid = value.is_array() && value.as_array().size() <= MAX_DRAFT_DISABLED_SEMANTICS;
    std::vector<std::string> names;
    std::set<std::string, std::less<>> seen;
    if (valid) {
        for (const JsonValue& name : value.as_array()) {
            // Each name must be text, match the semantic pattern, be disableable, and not be seen
            // before. For example, ["a", "a"] fails on the second "a" because the set insertion
            // reports it is already present. Draft order is kept.
            valid = name.is_string() && probe::matches_semantic(name.as_string()) &&
                    probe::contains(probe::DISABLEABLE_SEMANTICS, name.as_string()) &&
                    seen.insert(name.as_string()).second;
            if (!valid) break;
            names.push_back(name.as_string());
        }
    }
    static_assert(MAX_DRAFT_DISABLED_SEMANTICS == 64, "the message says 64");
    if (!valid) {
        throw ManagerError(
            "rig draft disabled_semantics must contain at most 64 unique supported engine semantic names");
    }
    return names;
}

}  // namespace

std::optional<std::string> _draft_member_problems(const JsonValue& draft, std::span<const std::string_view> expected,
                                                  bool schema_supported) {
    std::vector<std::string> unknown;
    std::vector<std::string> missing;
    // `draft` must be an object, since as_object is called without a check.
    for (const JsonMember& member : draft.as_object()) {
        if (std::find(expected.begin(), expected.end(), member.key) == expected.end()) unknown.push_back(member.key);
    }
    for (std::string_view name : expected) {
        if (!draft.contains(name)) missing.emplace_back(name);
    }
    std::vector<std::string> details;
    // Unknown names are reported before missing ones, each group sorted.
    for (auto* names : {&unknown, &missing}) {
        if (names->empty()) continue;
        std::sort(names->begin(), names->end());
        // A draft's member names are outside text: a line break in one must not break the message's line.
        for (std::string& name : *names) name = printable_text(name);
        // A v1 draft with an extra "x" and no "roles" yields the details "unknown: x" and
        // "missing: roles".
        details.push_back((names == &unknown ? "unknown: " : "missing: ") + join_lines(*names, ", "));
    }
    // The schema problem comes after any member details.
    if (!schema_supported) details.emplace_back("unsupported schema");
    if (details.empty()) return std::nullopt;
    return join_lines(details);
}

RigDraft _validated_rig_draft(const JsonValue& draft) {
    const std::string schema = text_of(draft.find("schema"));
    // An unrecognised schema still gets the v1 list, so its members are reported too, alongside
    // "unsupported schema".
    std::span<const std::string_view> expected = RIG_DRAFT_V1_MEMBERS;
    if (schema == RIG_DRAFT_SCHEMA_V2) expected = RIG_DRAFT_V2_MEMBERS;
    if (schema == RIG_DRAFT_SCHEMA_V3) expected = RIG_DRAFT_V3_MEMBERS;
    const bool supported =
        schema == RIG_DRAFT_SCHEMA_V1 || schema == RIG_DRAFT_SCHEMA_V2 || schema == RIG_DRAFT_SCHEMA_V3;
    if (auto problems = _draft_member_problems(draft, expected, supported)) {
        throw ManagerError("invalid rig draft (" + *problems + ")");
    }
    RigDraft result;
    // Every expected list holds mode, reviewed and roles, so after the member check these lookups
    // cannot be null.
    result.rig = JsonValue::object({
        {"mode", *draft.find("mode")},
        {"reviewed", *draft.find("reviewed")},
        {"roles", *draft.find("roles")},
    });
    // A v1 draft leaves disabled_semantics unset, which later tells _apply_disabled_semantics to
    // leave the animations alone.
    if (schema == RIG_DRAFT_SCHEMA_V1) return result;
    // v2 and v3 both carry this member, so it exists here.
    result.disabled_semantics = checked_disabled_semantics(*draft.find("disabled_semantics"));
    if (schema == RIG_DRAFT_SCHEMA_V3) {
        const JsonValue& motion = *draft.find("secondary_motion");
        // Null is kept as well as an object. _apply_rig_draft turns null into removing the
        // manifest's secondary motion.
        if (!motion.is_object() && !motion.is_null()) {
            throw ManagerError("rig draft secondary_motion must be an object or null");
        }
        result.secondary_motion = motion;
        result.motion_contract = true;
    }
    return result;
}

void _apply_disabled_semantics(JsonValue& manifest, const std::optional<std::vector<std::string>>& disabled) {
    if (!disabled) return;
    JsonValue* animations = manifest.find("animations");
    if (animations == nullptr || !animations->is_object()) {
        throw ManagerError("active source has no animation mapping object");
    }
    const JsonValue* states = animations->find("states");
    // Absent states are allowed here. Any disabled name then counts as absent below, so only an
    // empty list gets through.
    if (states != nullptr && !states->is_object()) throw ManagerError("active source has no animation state mapping");
    std::vector<std::string> absent;
    // Every absent name is collected first, so one error lists them all in draft order.
    for (const std::string& name : *disabled) {
        if (states == nullptr || !states->contains(name)) absent.push_back(name);
    }
    if (!absent.empty()) {
        throw ManagerError("disabled animation semantics are absent from the active source: " +
                           join_lines(absent, ", "));
    }
    if (disabled->empty()) {
        animations->erase("disabled_states");
        return;
    }
    JsonValue list = JsonValue::array();
    for (const std::string& name : *disabled) list.push_back(name);
    animations->set("disabled_states", std::move(list));
}

JsonValue _retain_v5_constraints(const JsonValue& active_manifest, JsonValue revised_rig) {
    const JsonValue* active_rig = active_manifest.find("rig");
    const JsonValue* active_roles = active_rig != nullptr ? active_rig->find("roles") : nullptr;
    JsonValue* revised_roles = revised_rig.find("roles");
    // The revised rig comes back untouched unless the active manifest is v5, the revised mode is
    // humanoid, and both role maps are objects.
    if (text_of(active_manifest.find("schema")) != probe::PACKAGE_SCHEMA_V5 ||
        text_of(revised_rig.find("mode")) != HUMANOID_MODE || active_roles == nullptr || !active_roles->is_object() ||
        revised_roles == nullptr || !revised_roles->is_object()) {
        return revised_rig;
    }
    for (JsonMember& role : revised_roles->as_object()) {
        if (!role.value.is_object()) continue;
        const JsonValue* before = active_roles->find(role.key);
        if (before == nullptr || !before->is_object()) continue;
        const JsonValue* node = role.value.find("node");
        const JsonValue* node_before = before->find("node");
        const JsonValue* constraint = before->find("constraint");
        // The constraint is copied only when the role's node is equal before and after. If "hips"
        // keeps node 3 it keeps its old constraint. If it moves to node 4, the role stays as the
        // draft gave it.
        if (node != nullptr && node_before != nullptr && *node == *node_before && constraint != nullptr &&
            constraint->is_object()) {
            role.value.set("constraint", *constraint);
        }
    }
    return revised_rig;
}

void _apply_rig_draft(JsonValue& manifest, const JsonValue& active_manifest, const RigDraft& draft) {
    // Once the manifest is v5 it stays v5. Otherwise it becomes v4 unless the draft brings the
    // motion contract.
    const bool v5 = draft.motion_contract || text_of(active_manifest.find("schema")) == probe::PACKAGE_SCHEMA_V5;
    manifest.set("schema", v5 ? probe::PACKAGE_SCHEMA_V5 : probe::PACKAGE_SCHEMA_V4);
    if (draft.motion_contract) {
        manifest.set("rig", draft.rig);
        if (draft.secondary_motion.is_null()) {
            manifest.erase("secondary_motion");
        } else {
            manifest.set("secondary_motion", draft.secondary_motion);
        }
    } else {
        manifest.set("rig", _retain_v5_constraints(active_manifest, draft.rig));
    }
    // Disabled semantics run last, against the manifest already carrying the new rig.
    _apply_disabled_semantics(manifest, draft.disabled_semantics);
}

void add_rig_result_keys(JsonValue& result, const RigDraft& draft) {
    const JsonValue* roles = draft.rig.find("roles");
    result.set("rig_mode", *draft.rig.find("mode"));
    result.set("rig_reviewed", *draft.rig.find("reviewed"));
    // Validated drafts always hold "roles", so the pointer is set. A roles value that is not an
    // object counts as 0 roles.
    result.set("rig_roles", JsonValue::unsigned_integer(roles->is_object() ? roles->as_object().size() : 0));
    const JsonValue* report = result.find("report");
    const JsonValue* disabled = report != nullptr ? report->find("disabled_semantics") : nullptr;
    // Without a report or its member, the key still appears, as an empty array.
    result.set("disabled_semantics", disabled != nullptr ? *disabled : JsonValue::array());
}

}  // namespace orvo::manager
