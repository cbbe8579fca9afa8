// The rig and secondary-motion steps of the character definition: the humanoid rig (roles, joint
// constraints, hierarchy check) and the secondary-motion chains, every node name resolved against the
// compiled node graph.
#include <cmath>
#include <map>
#include <set>

#include "compiler/definition.hpp"
#include "compiler/manifest_values.hpp"
#include "foundation/text.hpp"
#include "probe/constants.hpp"

namespace orvo::compiler {
namespace {

// Joint constraints are accepted only in this mode.
constexpr std::string_view HUMANOID_RETARGET_MODE = "humanoid-retarget-v1";

std::string role_prefix(std::string_view role) {
    return "manifest.rig.roles." + std::string(role);
}

// confidence x 1000 rounded to the nearest integer, ties to even (the default rounding mode).
std::uint32_t confidence_thousandths(const JsonValue* value, std::string_view role) {
    // The same label prefixes both the type error from manifest_number and the range error below.
    const std::string label = role_prefix(role) + ".confidence";
    const double confidence = manifest_number(value, label);
    // The test is written negated, so a NaN, which fails both comparisons, is refused as out of
    // range.
    if (!(confidence >= probe::MIN_ROLE_CONFIDENCE && confidence <= probe::MAX_ROLE_CONFIDENCE)) {
        throw CompileError(label + " must be between " + decimal_text(probe::MIN_ROLE_CONFIDENCE) + " and " +
                           decimal_text(probe::MAX_ROLE_CONFIDENCE));
    }
    // For example, a confidence of 0.734 is stored as 734.
    return static_cast<std::uint32_t>(std::nearbyint(confidence * CONFIDENCE_SCALE));
}

// The node a rig role maps to: a compiled node that is a skin joint.
std::uint32_t role_node(const DefinitionInputs& inputs, std::string_view role, const std::string& name) {
    // An unresolved name and a node outside the skins' joint set get separate messages.
    const auto node = _node_named(inputs.nodes, name);
    if (!node) throw CompileError("rig role " + orvo::quoted(role) + " names missing node " + orvo::quoted(name));
    if (!inputs.skins.joint_nodes.contains(*node)) {
        throw CompileError("rig role " + orvo::quoted(role) + " node " + orvo::quoted(name) + " is not a skin joint");
    }
    return *node;
}

JointConstraintRecord constraint_record(const JsonValue& constraint, std::uint32_t role_id, std::uint32_t node,
                                        std::string_view role) {
    const std::string prefix = role_prefix(role) + ".constraint";
    JointConstraintRecord record;
    record.role = role_id;
    record.node = node;
    // No default is passed for these fields, unlike the optional rest rotation and bend axis of a
    // role.
    record.twist_axis = manifest_vector<3>(constraint.find("twist_axis"), prefix + ".twist_axis");
    record.swing_limit_degrees =
        manifest_number(constraint.find("swing_limit_degrees"), prefix + ".swing_limit_degrees");
    record.twist_min_degrees = manifest_number(constraint.find("twist_min_degrees"), prefix + ".twist_min_degrees");
    record.twist_max_degrees = manifest_number(constraint.find("twist_max_degrees"), prefix + ".twist_max_degrees");
    return record;
}

}  // namespace

void _build_rig(const DefinitionInputs& inputs, StringTable& strings, DefinitionSections& out) {
    // A schema outside the rig set leaves out.rig empty, so the secondary-motion step later sees
    // no role nodes to avoid.
    if (!manifest_schema_in(inputs.manifest, probe::RIG_SCHEMAS)) return;
    const JsonValue* rig = inputs.manifest.find("rig");
    if (rig == nullptr || !rig->is_object()) throw CompileError("source-v4/v5 package omits rig metadata");
    const std::string& mode = manifest_text(rig->find("mode"), "manifest.rig.mode");
    // The mode text must be a key of RIG_MODE_IDS; the refusal message lists the two accepted
    // names.
    const auto mode_id = lookup(RIG_MODE_IDS, mode);
    if (!mode_id) throw CompileError("manifest.rig.mode must be authored-clips-only or humanoid-retarget-v1");
    const JsonValue* roles = object_or_absent(rig->find("roles"), "manifest.rig.roles");

    RigGroup group;
    // Records each mapped role's node for the hierarchy check that follows the loop.
    std::map<std::string_view, std::uint32_t> mapped;  // role -> node
    // The loop walks the role table, not the manifest. Roles are therefore recorded, masked and
    // constrained in table order, and manifest keys that are not in the table are never read.
    for (const auto& [role, role_id] : RIG_ROLE_IDS) {
        const JsonValue* mapping = member(roles, role);
        if (mapping == nullptr) continue;
        if (!mapping->is_object()) throw CompileError(role_prefix(role) + " must be an object");
        const std::uint32_t node =
            role_node(inputs, role, manifest_text(mapping->find("node"), role_prefix(role) + ".node"));
        mapped.emplace(role, node);
        // One bit per mapped role id: role id 3 sets bit value 8.
        group.rig.role_mask |= 1U << role_id;
        RigRoleRecord record;
        // The role record stores the string offset of the role name, while the constraint record
        // below stores the numeric role id.
        record.role = strings.add(role);
        record.node = node;
        record.inferred = manifest_flag(mapping->find("inferred"), role_prefix(role) + ".inferred") ? 1 : 0;
        record.confidence = confidence_thousandths(mapping->find("confidence"), role);
        // A missing rest rotation defaults to the identity quaternion (x, y, z, w) = (0, 0, 0, 1),
        // and a missing bend axis defaults to the zero vector.
        record.rest_rotation = manifest_vector<4>(mapping->find("rest_rotation_xyzw"),
                                                  role_prefix(role) + ".rest_rotation_xyzw", Vec4{0.0, 0.0, 0.0, 1.0});
        record.bend_axis =
            manifest_vector<3>(mapping->find("bend_axis"), role_prefix(role) + ".bend_axis", Vec3{0.0, 0.0, 0.0});
        group.roles.push_back(record);

        const JsonValue* constraint = mapping->find("constraint");
        // The role record has already been pushed, so a role without a constraint is still a full
        // role.
        if (is_absent(constraint)) continue;
        // In any other mode a constraint is refused, not ignored.
        if (mode != HUMANOID_RETARGET_MODE) {
            throw CompileError("rig role " + orvo::quoted(role) + " constraint requires humanoid-retarget-v1 mode");
        }
        if (!constraint->is_object()) throw CompileError(role_prefix(role) + ".constraint must be an object");
        out.joint_constraints.push_back(constraint_record(*constraint, role_id, node, role));
    }

    // Pairs are checked in RIG_HIERARCHY order, so the first failing pair gives the message. A
    // pair is skipped when either role is unmapped, and nothing is checked transitively: mapping
    // only hips and chest checks nothing, because they are not a listed pair.
    for (const auto& [ancestor, descendant] : RIG_HIERARCHY) {
        const auto upper = mapped.find(ancestor);
        const auto lower = mapped.find(descendant);
        if (upper == mapped.end() || lower == mapped.end()) continue;
        // The ancestor test walks the node graph's parent array from the descendant's node.
        if (!_is_ancestor(inputs.graph.parents, upper->second, lower->second)) {
            throw CompileError("rig hierarchy requires " + orvo::quoted(descendant) + " below " +
                               orvo::quoted(ancestor));
        }
    }

    // The mode is kept as the enum for the report and as its integer value in the rig record.
    group.mode = *mode_id;
    group.rig.mode = static_cast<std::uint32_t>(*mode_id);
    group.rig.reviewed = manifest_flag(rig->find("reviewed"), "manifest.rig.reviewed") ? 1 : 0;
    // This equals the number of bits set in role_mask, since each mapped role pushes exactly one
    // record.
    group.rig.role_count = static_cast<std::uint32_t>(group.roles.size());
    out.rig = std::move(group);
}

void _build_secondary_motion(const DefinitionInputs& inputs, StringTable& strings, DefinitionSections& out) {
    const JsonValue* motion = inputs.manifest.find("secondary_motion");
    // A missing secondary_motion, or a value that is not an object, skips the step without an
    // error.
    if (motion == nullptr || !motion->is_object()) return;
    const JsonValue* chains = motion->find("chains");
    if (chains == nullptr || !chains->is_array())
        throw CompileError("manifest.secondary_motion.chains must be an array");

    // These are the nodes claimed by humanoid roles. The set is empty when no rig was built, so
    // the overlap check below then never fires.
    std::set<std::uint32_t> role_nodes;
    if (out.rig) {
        for (const auto& role : out.rig->roles) role_nodes.insert(role.node);
    }
    // This set is shared across all chains, so a node can be a dynamic joint of at most one chain.
    std::set<std::uint32_t> dynamic_nodes;
    const auto& parents = inputs.graph.parents;
    const auto& scales = inputs.nodes.scales;
    for (std::size_t c = 0; c < chains->as_array().size(); ++c) {
        const JsonValue& chain = chains->as_array()[c];
        const std::string prefix = "manifest.secondary_motion.chains[" + std::to_string(c) + "]";
        if (!chain.is_object()) throw CompileError(prefix + " must be an object");
        const std::string& name = manifest_text(chain.find("name"), prefix + ".name");
        const std::string chain_label = "secondary chain " + orvo::quoted(name);
        const std::string& root_name = manifest_text(chain.find("root"), prefix + ".root");
        const auto root = _node_named(inputs.nodes, root_name);
        if (!root) throw CompileError(chain_label + " names missing root node " + orvo::quoted(root_name));
        // The root must resolve and must not be mirrored or singular, but unlike the joints it
        // need not be a skin joint.
        if (!_orientation_preserving(parents, scales, *root)) {
            throw CompileError(chain_label + " root has a mirrored or singular world transform");
        }

        SecondaryChainRecord record;
        record.root_node = *root;
        // Every chain's joints are appended to one shared vector, so a chain is the span from
        // first_joint of length joint_count.
        record.first_joint = static_cast<std::uint32_t>(out.secondary_joints.size());
        const JsonValue* joints = chain.find("joints");
        if (joints == nullptr || !joints->is_array()) throw CompileError(prefix + ".joints must be an array");
        // The walk starts at the root, so the joints must descend one link at a time: for root R
        // and joints [A, B], parent(A) must be R and parent(B) must be A.
        std::uint32_t previous = *root;
        for (std::size_t k = 0; k < joints->as_array().size(); ++k) {
            const std::string& joint_name =
                manifest_text(&joints->as_array()[k], prefix + ".joints[" + std::to_string(k) + "]");
            const std::string quoted_node = orvo::quoted(joint_name);
            const auto node = _node_named(inputs.nodes, joint_name);
            if (!node) throw CompileError(chain_label + " names missing joint node " + quoted_node);
            // The checks run in this order: resolves, skin joint, orientation, direct child, not
            // reused, not a role node. The first failure gives the message.
            if (!inputs.skins.joint_nodes.contains(*node)) {
                throw CompileError(chain_label + " node " + quoted_node + " is not a skin joint");
            }
            if (!_orientation_preserving(parents, scales, *node)) {
                throw CompileError(chain_label + " node " + quoted_node +
                                   " has a mirrored or singular world transform");
            }
            if (parents[*node] != static_cast<std::int64_t>(previous)) {
                throw CompileError(chain_label + " must be a direct parent-to-child node path");
            }
            if (dynamic_nodes.contains(*node)) throw CompileError(chain_label + " reuses dynamic node " + quoted_node);
            if (role_nodes.contains(*node)) {
                throw CompileError(chain_label + " overlaps humanoid role node " + quoted_node);
            }
            dynamic_nodes.insert(*node);
            out.secondary_joints.push_back(
                SecondaryJointRecord{*node, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(k)});
            previous = *node;
        }
        // An empty joints array passes and gives a chain with zero joints.
        record.joint_count = static_cast<std::uint32_t>(out.secondary_joints.size()) - record.first_joint;
        // The chain name and its physical parameters are read only after every joint passes, so
        // joint errors are reported before parameter errors.
        record.name = strings.add(name);
        record.stiffness_hz = manifest_number(chain.find("stiffness_hz"), prefix + ".stiffness_hz");
        record.damping_ratio = manifest_number(chain.find("damping_ratio"), prefix + ".damping_ratio");
        record.inertia = manifest_number(chain.find("inertia"), prefix + ".inertia");
        record.max_angle_degrees = manifest_number(chain.find("max_angle_degrees"), prefix + ".max_angle_degrees");
        record.bend_axis = manifest_vector<3>(chain.find("bend_axis"), prefix + ".bend_axis");
        out.secondary_chains.push_back(record);
    }
}

}  // namespace orvo::compiler
