// The manifest's secondary-motion block (schema v5, optional): spring-driven chains of dynamic
// joints such as hair, tails and ears.
#include <algorithm>
#include <set>

#include "probe/manifest/manifest.hpp"
#include "probe/manifest/manifest_checks.hpp"
#include "probe/patterns.hpp"

namespace orvo::probe::manifest_detail {
namespace {

// Validates the optional secondary-motion block, which is judged only when present and accepted
// only under v5. Once its chains array passes the count bound, check_chain checks each chain on
// its own and appends the well-formed names, roots and joint lists to a shared Collected value.
// check_across_chains then runs once over that value, testing for unique names, the total joint
// limit, joints shared between chains and roots that are dynamic joints of any chain. Only
// well-formed entries are collected, so a malformed chain adds its own lines but no cross-chain
// ones.
constexpr std::array<std::string_view, 8> CHAIN_MEMBERS = {
    "name", "root", "joints", "bend_axis", "stiffness_hz", "damping_ratio", "inertia", "max_angle_degrees"};
constexpr std::array<std::string_view, 1> SECONDARY_MEMBERS = {"chains"};

// The spring parameters of a chain, checked in this order.
struct ChainScalar {
    std::string_view name;
    double low, high;
};
// Each scalar is judged on its own, so a chain with stiffness_hz 0 and max_angle_degrees 120 gets
// two lines, one for each member.
constexpr std::array<ChainScalar, 4> CHAIN_SCALARS = {{{"stiffness_hz", 0.1, 30.0},
                                                       {"damping_ratio", 0.0, 2.0},
                                                       {"inertia", 0.0, 1.0},
                                                       {"max_angle_degrees", 0.0, 90.0}}};

// Names, roots and dynamic joints collected over all chains, for the checks across chains.
struct Collected {
    std::vector<std::string> names;
    std::vector<std::string> roots;
    std::vector<std::string> joints;
};

// The chain's joints when they are 1 to MAX_SECONDARY_JOINTS_PER_CHAIN distinct non-blank texts.
std::optional<std::vector<std::string>> chain_joints(const JsonValue* joints) {
    // Any failure gives nullopt, so an empty list, more than MAX_SECONDARY_JOINTS_PER_CHAIN items,
    // a blank or non-text item and a repeat all share one message: "a", "b", "a" fails at the
    // second "a".
    if (joints == nullptr || !joints->is_array()) return std::nullopt;
    const auto& items = joints->as_array();
    if (items.empty() || items.size() > MAX_SECONDARY_JOINTS_PER_CHAIN) return std::nullopt;
    std::vector<std::string> names;
    // The views point into the JSON items, which outlive this loop.
    std::set<std::string_view> seen;
    for (const auto& item : items) {
        if (!is_nonblank_text(&item) || !seen.insert(item.as_string()).second) return std::nullopt;
        names.push_back(item.as_string());
    }
    return names;
}

void check_chain(ManifestCheck& check, Collected& collected, const std::string& prefix, const JsonValue& chain) {
    if (!chain.is_object()) {
        check.add(prefix + " must be an object");
        return;
    }
    report_unknown_members(check, chain, CHAIN_MEMBERS, prefix);
    report_missing_members(check, chain, CHAIN_MEMBERS, prefix);
    const JsonValue* name = chain.find("name");
    // A name that fails the slug check is not collected, so it cannot count as a duplicate later.
    if (is_text(name) && matches_semantic(name->as_string())) {
        collected.names.push_back(name->as_string());
    } else {
        check.add(prefix + ".name must be a lowercase semantic slug");
    }
    const JsonValue* root = chain.find("root");
    if (is_nonblank_text(root)) {
        collected.roots.push_back(root->as_string());
    } else {
        check.add(prefix + ".root must name a node");
    }
    if (auto joints = chain_joints(chain.find("joints"))) {
        // Tested only against this chain's own joints; a root that is a joint of another chain is
        // caught across chains instead.
        bool root_is_joint = is_text(root) && std::ranges::find(*joints, root->as_string()) != joints->end();
        // A valid joint list is collected in full even when the root is among its joints, so
        // check_across_chains reports such a root a second time.
        collected.joints.insert(collected.joints.end(), joints->begin(), joints->end());
        if (root_is_joint) check.add(prefix + ".root must not also be a dynamic joint");
    } else {
        check.add(prefix + ".joints must contain 1-" + std::to_string(MAX_SECONDARY_JOINTS_PER_CHAIN) +
                  " unique node names");
    }
    if (!is_unit_vector(chain.find("bend_axis"), 3)) check.add(prefix + ".bend_axis must be a normalized vector");
    for (const auto& scalar : CHAIN_SCALARS) {
        if (!is_number_between(chain.find(scalar.name), scalar.low, scalar.high)) {
            check.add(prefix + "." + std::string(scalar.name) + " must be " + between(scalar.low, scalar.high));
        }
    }
}

void check_across_chains(ManifestCheck& check, const Collected& collected) {
    std::set<std::string_view> names(collected.names.begin(), collected.names.end());
    // A set smaller than the vector means some name repeats: names a, b, a give a set of 2 against
    // 3.
    if (names.size() != collected.names.size()) check.add("manifest.secondary_motion chain names must be unique");
    if (collected.joints.size() > MAX_SECONDARY_JOINTS) {
        check.add("manifest.secondary_motion exceeds the total dynamic-joint limit of " +
                  std::to_string(MAX_SECONDARY_JOINTS));
    }
    std::set<std::string_view> joints(collected.joints.begin(), collected.joints.end());
    // Each chain's joints are already unique, so a repeat here means two chains share a joint.
    if (joints.size() != collected.joints.size()) {
        check.add("manifest.secondary_motion dynamic joints must not overlap chains");
    }
    std::set<std::string> dynamic_roots;  // sorted by code point, without repeats
    for (const auto& root : collected.roots) {
        if (joints.contains(root)) dynamic_roots.insert(root);
    }
    if (!dynamic_roots.empty()) {
        std::vector<std::string> listed;
        for (const auto& root : dynamic_roots) listed.push_back(listed_name(root));
        check.add("manifest.secondary_motion roots must not be dynamic joints: " + joined(listed));
    }
}

}  // namespace

void check_secondary_motion(ManifestCheck& check) {
    const JsonValue* secondary = check.field("secondary_motion");
    if (!is_present(secondary)) return;
    if (!check.schema_is(PACKAGE_SCHEMA_V5)) {
        check.add("manifest.secondary_motion requires orvo-character-source-v5");
        return;
    }
    if (!secondary->is_object()) {
        check.add("manifest.secondary_motion must be an object");
        return;
    }
    report_unknown_members(check, *secondary, SECONDARY_MEMBERS, "manifest.secondary_motion");
    const JsonValue* chains = secondary->find("chains");
    if (chains == nullptr || !chains->is_array()) {
        check.add("manifest.secondary_motion.chains must be an array");
        return;
    }
    // An empty or oversized array ends the check before any chain is judged.
    if (chains->as_array().empty() || chains->as_array().size() > MAX_SECONDARY_CHAINS) {
        check.add("manifest.secondary_motion.chains must contain between 1 and " +
                  std::to_string(MAX_SECONDARY_CHAINS) + " chains");
        return;
    }
    Collected collected;
    std::size_t index = 0;
    for (const auto& chain : chains->as_array()) {
        // The index counts every array element, so a message such as chains[1] keeps its position
        // even when an earlier chain is malformed.
        check_chain(check, collected, "manifest.secondary_motion.chains[" + std::to_string(index++) + "]", chain);
    }
    check_across_chains(check, collected);
}

}  // namespace orvo::probe::manifest_detail
