// The manifest's rig block (schemas v4 and v5): the humanoid role map and, in v5, per-role joint
// constraints.
#include <cmath>
#include <set>

#include "probe/manifest/manifest.hpp"
#include "probe/manifest/manifest_checks.hpp"

namespace orvo::probe::manifest_detail {
namespace {

// Validates the rig block, which is required under the rig schemas and refused elsewhere. After
// mode and reviewed are checked, each known entry of roles is judged by check_role, which collects
// the mapped node names into a RigFrame. check_roles then uses those names to require distinct
// nodes and, only in humanoid-retarget-v1 mode, every humanoid role. The frame's mode flag also
// gates each role's optional constraint, which is accepted only under v5 in humanoid mode. Faults
// are appended to check; only a missing rig or roles object ends the check early.
constexpr std::array<std::string_view, 3> RIG_MEMBERS = {"mode", "roles", "reviewed"};
constexpr std::array<std::string_view, 5> ROLE_MEMBERS_V4 = {"node", "inferred", "bend_axis", "confidence",
                                                             "rest_rotation_xyzw"};
constexpr std::array<std::string_view, 6> ROLE_MEMBERS_V5 = {"node",       "inferred",           "bend_axis",
                                                             "confidence", "rest_rotation_xyzw", "constraint"};
constexpr std::array<std::string_view, 4> CONSTRAINT_MEMBERS = {"twist_axis", "swing_limit_degrees",
                                                                "twist_min_degrees", "twist_max_degrees"};
constexpr std::string_view HUMANOID_MODE = "humanoid-retarget-v1";

constexpr double MAX_SWING_DEGREES = 180.0;
constexpr double MAX_TWIST_DEGREES = 180.0;

// Checks of one role entry that need the rig around it.
struct RigFrame {
    // True only when mode is exactly humanoid-retarget-v1; an invalid or authored-clips-only mode
    // leaves it false.
    bool humanoid_mode;
    std::vector<std::string> nodes;  // mapped node names, in document order
};

void check_constraint(ManifestCheck& check, const RigFrame& rig, const std::string& role_prefix,
                      const JsonValue& constraint) {
    std::string prefix = role_prefix + ".constraint";
    // The gates run in order and the first that fails ends the check, so a constraint under v4
    // gets one line about the schema and nothing about its members.
    if (!check.schema_is(PACKAGE_SCHEMA_V5)) {
        check.add(prefix + " requires orvo-character-source-v5");
        return;
    }
    if (!rig.humanoid_mode) {
        check.add(prefix + " requires humanoid-retarget-v1 mode");
        return;
    }
    if (!constraint.is_object()) {
        check.add(prefix + " must be an object");
        return;
    }
    report_unknown_members(check, constraint, CONSTRAINT_MEMBERS, prefix);
    // All four constraint members are required.
    report_missing_members(check, constraint, CONSTRAINT_MEMBERS, prefix);
    if (!is_unit_vector(constraint.find("twist_axis"), 3))
        check.add(prefix + ".twist_axis must be a normalized vector");
    if (!is_number_between(constraint.find("swing_limit_degrees"), 0.0, MAX_SWING_DEGREES)) {
        check.add(prefix + ".swing_limit_degrees must be " + between(0.0, MAX_SWING_DEGREES) + " degrees");
    }
    const JsonValue* twist_min = constraint.find("twist_min_degrees");
    const JsonValue* twist_max = constraint.find("twist_max_degrees");
    // Each bound is judged on its own first, and the order test runs only when both are valid;
    // equal bounds pass. Min -30 with max 45 passes, while min 50 with max 10 gives the exceed
    // line.
    bool min_valid = is_number_between(twist_min, -MAX_TWIST_DEGREES, MAX_TWIST_DEGREES);
    bool max_valid = is_number_between(twist_max, -MAX_TWIST_DEGREES, MAX_TWIST_DEGREES);
    const std::string twist_range = " must be " + between(-MAX_TWIST_DEGREES, MAX_TWIST_DEGREES) + " degrees";
    if (!min_valid) check.add(prefix + ".twist_min_degrees" + twist_range);
    if (!max_valid) check.add(prefix + ".twist_max_degrees" + twist_range);
    if (min_valid && max_valid && twist_min->as_double() > twist_max->as_double()) {
        check.add(prefix + ".twist_min_degrees must not exceed twist_max_degrees");
    }
}

void check_role(ManifestCheck& check, RigFrame& rig, const std::string& role, const JsonValue& mapping) {
    std::string prefix = "manifest.rig.roles." + role;
    if (!mapping.is_object()) {
        check.add(prefix + " must be an object");
        return;
    }
    // Only v5 lists the constraint member, so under v4 a constraint is reported as unknown here
    // and again by the schema gate of check_constraint.
    if (check.schema_is(PACKAGE_SCHEMA_V5)) {
        report_unknown_members(check, mapping, ROLE_MEMBERS_V5, prefix);
    } else {
        report_unknown_members(check, mapping, ROLE_MEMBERS_V4, prefix);
    }
    const JsonValue* node = mapping.find("node");
    // Only a non-blank node is collected, so a blank or missing node gets its own line but cannot
    // trip the distinct-node check.
    if (is_nonblank_text(node)) {
        rig.nodes.push_back(node->as_string());
    } else {
        check.add(prefix + ".node is required");
    }
    if (!is_bool(mapping.find("inferred"))) check.add(prefix + ".inferred must be a boolean");
    if (!is_number_between(mapping.find("confidence"), MIN_ROLE_CONFIDENCE, MAX_ROLE_CONFIDENCE)) {
        check.add(prefix + ".confidence must be " + between(MIN_ROLE_CONFIDENCE, MAX_ROLE_CONFIDENCE));
    }
    const JsonValue* rest = mapping.find("rest_rotation_xyzw");  // absent: the identity rotation
    // Absent is fine; a present rotation must be a unit quaternion such as [0, 0, 0, 1].
    if (rest != nullptr && !is_unit_vector(rest, 4)) {
        check.add(prefix + ".rest_rotation_xyzw must be a normalized quaternion");
    }
    const JsonValue* bend = mapping.find("bend_axis");  // absent: no bend axis, (0, 0, 0)
    if (bend != nullptr) {
        auto square = squared_length(bend, 3);
        if (!square) {
            check.add(prefix + ".bend_axis must contain three finite values");
        } else if (double length = std::sqrt(*square); length != 0.0 && !is_unit(length)) {
            check.add(prefix + ".bend_axis must be zero or normalized");
        }
    }
    const JsonValue* constraint = mapping.find("constraint");
    if (is_present(constraint)) check_constraint(check, rig, prefix, *constraint);
}

void check_roles(ManifestCheck& check, RigFrame& rig, const JsonValue& roles) {
    report_unknown_members(check, roles, HUMANOID_ROLES, "manifest.rig.roles", "role");
    // Counts every member, unknown ones included, so unknown roles can trip this line as well as
    // the unknown-member lines.
    if (roles.as_object().size() > HUMANOID_ROLES.size())
        check.add("manifest.rig.roles exceeds the humanoid role contract");
    for (const auto& member : roles.as_object()) {
        // Unknown roles are skipped, so their nodes never enter the distinct-node check.
        if (contains(HUMANOID_ROLES, member.key)) check_role(check, rig, member.key, member.value);
    }
    // Repeats collapse in the set: two roles mapped to the same node leave one fewer distinct name
    // than collected names.
    std::set<std::string_view> distinct(rig.nodes.begin(), rig.nodes.end());
    if (distinct.size() != rig.nodes.size()) check.add("manifest.rig.roles must map to distinct nodes");
    if (rig.humanoid_mode) {
        std::vector<std::string> missing;
        for (auto role : HUMANOID_ROLES) {
            if (roles.find(role) == nullptr) missing.emplace_back(role);
        }
        if (!missing.empty()) {
            // Sorting keeps the line the same whatever order HUMANOID_ROLES holds.
            check.add("manifest.rig.roles is missing required humanoid roles: " + joined(sorted(std::move(missing))));
        }
    }
}

}  // namespace

void check_rig(ManifestCheck& check) {
    const JsonValue* rig = check.field("rig");
    if (!check.schema_in(RIG_SCHEMAS)) {
        if (is_present(rig)) check.add("manifest.rig requires orvo-character-source-v4 or v5");
        return;
    }
    if (rig == nullptr || !rig->is_object()) {
        check.add("manifest.rig object is required for v4/v5");
        return;
    }
    report_unknown_members(check, *rig, RIG_MEMBERS, "manifest.rig");
    const JsonValue* mode = rig->find("mode");
    // An invalid mode is reported but checking goes on, with the frame then treated as not
    // humanoid.
    if (!is_listed_text(mode, RIG_MODES))
        check.add("manifest.rig.mode must be authored-clips-only or humanoid-retarget-v1");
    if (!is_bool(rig->find("reviewed"))) check.add("manifest.rig.reviewed must be a boolean");
    const JsonValue* roles = rig->find("roles");
    // Mode and reviewed have already been judged by the time a non-object roles ends the check.
    if (roles == nullptr || !roles->is_object()) {
        check.add("manifest.rig.roles must be an object");
        return;
    }
    RigFrame frame{is_text_equal(mode, HUMANOID_MODE), {}};
    check_roles(check, frame, *roles);
}

}  // namespace orvo::probe::manifest_detail
