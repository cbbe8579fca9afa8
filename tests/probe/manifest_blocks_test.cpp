// The manifest validator's identity, rig and secondary-motion blocks.
#include <gtest/gtest.h>

#include "manifest_cases.hpp"

namespace orvo::probe {
namespace {

// Each row edits one path of the fixture for its version and lists the exact lines the validator
// must return, in order. On v2 a null identity passes like an absent one, but `{}` on v2 or
// `false` on v1 gives the version line. From v3 on, an erased or null identity is rejected.
TEST(ManifestIdentity, SingleEdits) {
    // This suffix is shared by every optional name field. Erasing short_name gives no line, so the
    // check only applies when the field is present.
    const std::string names = " must be 1-96 printable UTF-8 bytes when present";
    // The portrait_sha256 rows check both length and case: 64 uppercase hex digits fail, 63
    // lowercase ones fail, and 64 lowercase ones pass. minimap_rgb must be exactly three integers
    // in 0-255. The float 1.0, a boolean and a 128-digit integer all give the same line, with no
    // overflow. The name rows reject an empty string, null, a lone U+2028 separator and 97 bytes,
    // while a comma is accepted.
    const ManifestCase cases[] = {
        {2, "identity", "null", {}},
        {2, "identity", "{}", {"manifest.identity requires orvo-character-source-v3, v4, or v5"}},
        {1, "identity", "false", {"manifest.identity requires orvo-character-source-v3, v4, or v5"}},
        {3, "identity", ERASE, {"manifest.identity object is required for v3/v4/v5"}},
        {3, "identity", "null", {"manifest.identity object is required for v3/v4/v5"}},
        {3, "identity/extra", "1", {"manifest.identity contains unknown field 'extra'"}},
        {3, "identity/portrait_file", R"("Portrait.png")", {"manifest.identity.portrait_file must be 'portrait.png'"}},
        {3, "identity/portrait_file", ERASE, {"manifest.identity.portrait_file must be 'portrait.png'"}},
        {3,
         "identity/portrait_sha256",
         "\"" + std::string(64, 'A') + "\"",
         {"manifest.identity.portrait_sha256 must be lowercase SHA-256"}},
        {3,
         "identity/portrait_sha256",
         "\"" + std::string(63, 'a') + "\"",
         {"manifest.identity.portrait_sha256 must be lowercase SHA-256"}},
        {3, "identity/portrait_sha256", "\"" + std::string(64, 'f') + "\"", {}},
        {3, "identity/minimap_rgb", "[255, 0, 128]", {}},
        {3, "identity/minimap_rgb", "[256, 0, 0]", {"manifest.identity.minimap_rgb must contain three bytes"}},
        {3, "identity/minimap_rgb", "[-1, 0, 0]", {"manifest.identity.minimap_rgb must contain three bytes"}},
        {3, "identity/minimap_rgb", "[1.0, 0, 0]", {"manifest.identity.minimap_rgb must contain three bytes"}},
        {3, "identity/minimap_rgb", "[true, 0, 0]", {"manifest.identity.minimap_rgb must contain three bytes"}},
        {3, "identity/minimap_rgb", "[0, 0]", {"manifest.identity.minimap_rgb must contain three bytes"}},
        {3,
         "identity/minimap_rgb",
         "[0, 0, " + std::string(128, '9') + "]",
         {"manifest.identity.minimap_rgb must contain three bytes"}},
        {3, "identity/short_name", ERASE, {}},  // inherits display_name
        {3, "identity/short_name", R"("")", {"manifest.identity.short_name" + names}},
        {3, "identity/short_name", "null", {"manifest.identity.short_name" + names}},
        {3, "identity/narration_name", R"("\u2028")", {"manifest.identity.narration_name" + names}},
        {3, "identity/sort_label", "\"" + std::string(97, 's') + "\"", {"manifest.identity.sort_label" + names}},
        {3, "identity/sort_label", R"("Racer, Fixture")", {}},
    };
    // expect_lines builds each edited manifest, validates it against the fixture inspection report
    // and labels any mismatch with the row's version, path and value.
    expect_lines(cases);
}

// The expected lines name narration_name and sort_label too, though this test touches neither, so
// they are also judged by the inherited blank display_name.
TEST(ManifestIdentity, AbsentNamesInheritTheDisplayNameFaults) {
    JsonValue manifest = test::valid_manifest(3);
    test::erase_at(manifest, "identity/short_name");
    // A single space fails the printable-name rule, which gives the display_name line first.
    test::set_at(manifest, "display_name", JsonValue(" "));
    // EXPECT_EQ compares the vectors element by element, so the display_name line must come before
    // the three identity lines in this order.
    EXPECT_EQ(lines_of(manifest),
              (std::vector<std::string>{
                  "manifest.display_name must be 1-96 printable UTF-8 bytes",
                  "manifest.identity.short_name must be 1-96 printable UTF-8 bytes when present",
                  "manifest.identity.narration_name must be 1-96 printable UTF-8 bytes when present",
                  "manifest.identity.sort_label must be 1-96 printable UTF-8 bytes when present",
              }));
}

// The rig block follows the same version gating one step later: null passes on v3, and any other
// value there asks for v4 or v5. Several rows pin boundaries: confidence 0 passes, and [0,0,0,-1]
// passes as a unit quaternion whatever its sign. A bend_axis of all zeros passes, and so does
// length 1.0005, so unit length is tested with some tolerance. A length of 0.5 fails, and 1e200
// fails because its square is not finite.
TEST(ManifestRig, SingleEdits) {
    const std::string hips = "manifest.rig.roles.hips";
    const std::string head = "manifest.rig.roles.head.constraint";
    // One line lists all sixteen missing roles, sorted alphabetically and comma-separated, when
    // roles is an empty object.
    const std::string all_roles =
        "manifest.rig.roles is missing required humanoid roles: chest, foot.left, foot.right, hand.left, hand.right, "
        "head, hips, lower_arm.left, lower_arm.right, lower_leg.left, lower_leg.right, spine, upper_arm.left, "
        "upper_arm.right, upper_leg.left, upper_leg.right";
    // This constraint passes on v5 and sits on every bound: a unit twist axis, a swing limit of 0
    // and twist limits of exactly -180 and 180.
    const std::string constraint =
        R"({"twist_axis": [0, 1, 0], "swing_limit_degrees": 0, "twist_min_degrees": -180, "twist_max_degrees": 180})";
    // An unknown role gives two lines, one for the name and one for the contract. Mapping hips to
    // "Spine" gives the distinct-nodes line, so the row relies on another role already using that
    // node. A constraint key on v4 is reported as unknown even when null, so its presence alone
    // counts. On v5 a null constraint passes. Switching a v5 rig to authored-clips-only gives one
    // line per constrained role, here head and lower_arm.left.
    const ManifestCase cases[] = {
        {3, "rig", "null", {}},
        {3, "rig", "{}", {"manifest.rig requires orvo-character-source-v4 or v5"}},
        {4, "rig", ERASE, {"manifest.rig object is required for v4/v5"}},
        {4, "rig", "[]", {"manifest.rig object is required for v4/v5"}},
        {4, "rig/extra", "1", {"manifest.rig contains unknown field 'extra'"}},
        {4, "rig/mode", R"("humanoid")", {"manifest.rig.mode must be authored-clips-only or humanoid-retarget-v1"}},
        {4, "rig/reviewed", "1", {"manifest.rig.reviewed must be a boolean"}},
        {4, "rig/reviewed", ERASE, {"manifest.rig.reviewed must be a boolean"}},
        {4, "rig/roles", "[]", {"manifest.rig.roles must be an object"}},
        {4, "rig", R"({"mode": "authored-clips-only", "reviewed": false, "roles": {}})", {}},
        {4, "rig/roles", "{}", {all_roles}},
        {4,
         "rig/roles/tail",
         "{}",
         {"manifest.rig.roles contains unknown role 'tail'", "manifest.rig.roles exceeds the humanoid role contract"}},
        {4, "rig/roles/hips", "5", {hips + " must be an object"}},
        {4, "rig/roles/hips", ERASE, {"manifest.rig.roles is missing required humanoid roles: hips"}},
        {4, "rig/roles/hips/extra", "0", {hips + " contains unknown field 'extra'"}},
        {4, "rig/roles/hips/node", R"(" ")", {hips + ".node is required"}},
        {4, "rig/roles/hips/node", R"("Spine")", {"manifest.rig.roles must map to distinct nodes"}},
        {4, "rig/roles/hips/inferred", R"("no")", {hips + ".inferred must be a boolean"}},
        {4, "rig/roles/hips/confidence", "0", {}},
        {4, "rig/roles/hips/confidence", "1.5", {hips + ".confidence must be between 0 and 1"}},
        {4, "rig/roles/hips/confidence", "true", {hips + ".confidence must be between 0 and 1"}},
        {4,
         "rig/roles/hips/rest_rotation_xyzw",
         "[0, 0, 0, 2]",
         {hips + ".rest_rotation_xyzw must be a normalized quaternion"}},
        {4,
         "rig/roles/hips/rest_rotation_xyzw",
         "[0, 0, 0]",
         {hips + ".rest_rotation_xyzw must be a normalized quaternion"}},
        {4,
         "rig/roles/hips/rest_rotation_xyzw",
         "null",
         {hips + ".rest_rotation_xyzw must be a normalized quaternion"}},
        {4, "rig/roles/hips/rest_rotation_xyzw", "[0, 0, 0, -1]", {}},
        {4, "rig/roles/hips/bend_axis", "[0, 0, 0]", {}},
        {4, "rig/roles/hips/bend_axis", "[0, 0, -1.0005]", {}},
        {4, "rig/roles/hips/bend_axis", "[0, 0, 0.5]", {hips + ".bend_axis must be zero or normalized"}},
        {4, "rig/roles/hips/bend_axis", "[0, 0, 1e200]", {hips + ".bend_axis must be zero or normalized"}},
        {4, "rig/roles/hips/bend_axis", "[0, 0]", {hips + ".bend_axis must contain three finite values"}},
        {4, "rig/roles/hips/bend_axis", R"([0, 0, "1"])", {hips + ".bend_axis must contain three finite values"}},
        // Constraints belong to v5 and to humanoid-retarget-v1 mode.
        {4,
         "rig/roles/head/constraint",
         constraint,
         {"manifest.rig.roles.head contains unknown field 'constraint'",
          "manifest.rig.roles.head.constraint requires orvo-character-source-v5"}},
        {4, "rig/roles/head/constraint", "null", {"manifest.rig.roles.head contains unknown field 'constraint'"}},
        {5,
         "rig/mode",
         R"("authored-clips-only")",
         {"manifest.rig.roles.head.constraint requires humanoid-retarget-v1 mode",
          "manifest.rig.roles.lower_arm.left.constraint requires humanoid-retarget-v1 mode"}},
        {5, "rig/roles/head/constraint", "null", {}},
        {5, "rig/roles/head/constraint", constraint, {}},
        {5, "rig/roles/head/constraint", "7", {head + " must be an object"}},
        {5, "rig/roles/head/constraint/extra", "1", {head + " contains unknown field 'extra'"}},
        {5,
         "rig/roles/head/constraint/twist_axis",
         ERASE,
         {head + " is missing: twist_axis", head + ".twist_axis must be a normalized vector"}},
        {5,
         "rig/roles/head/constraint",
         "{}",
         {head + " is missing: swing_limit_degrees, twist_axis, twist_max_degrees, twist_min_degrees",
          head + ".twist_axis must be a normalized vector",
          head + ".swing_limit_degrees must be between 0 and 180 degrees",
          head + ".twist_min_degrees must be between -180 and 180 degrees",
          head + ".twist_max_degrees must be between -180 and 180 degrees"}},
        {5, "rig/roles/head/constraint/twist_axis", "[0, 0.5, 0]", {head + ".twist_axis must be a normalized vector"}},
        {5,
         "rig/roles/head/constraint/twist_axis",
         "[0, 1e300, 0]",
         {head + ".twist_axis must be a normalized vector"}},
        {5,
         "rig/roles/head/constraint/swing_limit_degrees",
         "181",
         {head + ".swing_limit_degrees must be between 0 and 180 degrees"}},
        {5,
         "rig/roles/head/constraint/twist_min_degrees",
         "-181",
         {head + ".twist_min_degrees must be between -180 and 180 degrees"}},
        {5,
         "rig/roles/head/constraint/twist_max_degrees",
         "false",
         {head + ".twist_max_degrees must be between -180 and 180 degrees"}},
        {5,
         "rig/roles/head/constraint",
         R"({"twist_axis": [0, 1, 0], "swing_limit_degrees": 10, "twist_min_degrees": 45, "twist_max_degrees": -30})",
         {head + ".twist_min_degrees must not exceed twist_max_degrees"}},
        {5,
         "rig/roles/head/constraint",
         R"({"twist_axis": [0, 1, 0], "swing_limit_degrees": 10, "twist_min_degrees": 45, "twist_max_degrees": 45.0})",
         {}},
    };
    // Every rig row runs against the version's fixture; a failing row reports its own edit.
    expect_lines(cases);
}

// On v4 any object, even one with invalid chains, gives only the version line, so its contents are
// not checked there. On v5 the block is optional: erased or null passes. A missing field gives the
// "is missing" line and its range line as well. A root that is also one of its chain's joints
// gives both the per-chain line and the cross-chain line. Exactly 16 joints pass and 17 fail.
// Unlike rig.bend_axis, a zero vector fails here. Stiffness 30 and damping 0 and 2 are accepted,
// so those bounds are inclusive.
TEST(ManifestSecondaryMotion, SingleEdits) {
    // The path prefix for the first chain; every per-chain row edits index 0 of the fixture's
    // chains.
    const std::string chain = "manifest.secondary_motion.chains[0]";
    const ManifestCase cases[] = {
        {4, "secondary_motion", "null", {}},
        {4,
         "secondary_motion",
         R"({"chains": "anything"})",
         {"manifest.secondary_motion requires orvo-character-source-v5"}},
        {5, "secondary_motion", ERASE, {}},
        {5, "secondary_motion", "null", {}},
        {5, "secondary_motion", "[]", {"manifest.secondary_motion must be an object"}},
        {5, "secondary_motion/extra", "1", {"manifest.secondary_motion contains unknown field 'extra'"}},
        {5, "secondary_motion/chains", "{}", {"manifest.secondary_motion.chains must be an array"}},
        {5, "secondary_motion/chains", "[]", {"manifest.secondary_motion.chains must contain between 1 and 8 chains"}},
        {5, "secondary_motion/chains/0", "5", {chain + " must be an object"}},
        {5, "secondary_motion/chains/0/extra", "5", {chain + " contains unknown field 'extra'"}},
        {5,
         "secondary_motion/chains/0/stiffness_hz",
         ERASE,
         {chain + " is missing: stiffness_hz", chain + ".stiffness_hz must be between 0.1 and 30"}},
        {5, "secondary_motion/chains/0/name", R"("Hair")", {chain + ".name must be a lowercase semantic slug"}},
        {5, "secondary_motion/chains/0/root", R"("")", {chain + ".root must name a node"}},
        {5,
         "secondary_motion/chains/0/root",
         R"("Hair.1")",
         {chain + ".root must not also be a dynamic joint",
          "manifest.secondary_motion roots must not be dynamic joints: Hair.1"}},
        {5, "secondary_motion/chains/0/joints", "[]", {chain + ".joints must contain 1-16 unique node names"}},
        {5,
         "secondary_motion/chains/0/joints",
         R"(["A", "A"])",
         {chain + ".joints must contain 1-16 unique node names"}},
        {5,
         "secondary_motion/chains/0/joints",
         R"(["A", " "])",
         {chain + ".joints must contain 1-16 unique node names"}},
        {5,
         "secondary_motion/chains/0/joints",
         R"(["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p"])",
         {}},
        {5,
         "secondary_motion/chains/0/joints",
         R"(["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p","q"])",
         {chain + ".joints must contain 1-16 unique node names"}},
        {5, "secondary_motion/chains/0/bend_axis", "[0, 0, 0]", {chain + ".bend_axis must be a normalized vector"}},
        {5, "secondary_motion/chains/0/stiffness_hz", "0.05", {chain + ".stiffness_hz must be between 0.1 and 30"}},
        {5, "secondary_motion/chains/0/stiffness_hz", "30", {}},
        {5, "secondary_motion/chains/0/damping_ratio", "0", {}},
        {5, "secondary_motion/chains/0/damping_ratio", "2", {}},
        {5, "secondary_motion/chains/0/damping_ratio", "2.01", {chain + ".damping_ratio must be between 0 and 2"}},
        {5, "secondary_motion/chains/0/inertia", "-0.1", {chain + ".inertia must be between 0 and 1"}},
        {5,
         "secondary_motion/chains/0/max_angle_degrees",
         "91",
         {chain + ".max_angle_degrees must be between 0 and 90"}},
    };
    expect_lines(cases);
}

// Builds one chain object with the given name, root and joints, keeping the joint order as given.
JsonValue chain(std::string_view name, std::string_view root, std::initializer_list<std::string> joints) {
    // The physics values sit inside every range checked above, so only the relations between
    // names, roots and joints can produce lines.
    JsonValue value = json(R"({"bend_axis": [0, 0, 1], "stiffness_hz": 5, "damping_ratio": 1, "inertia": 0.5,
                               "max_angle_degrees": 30})");
    value.set("name", name);
    value.set("root", root);
    // Joints go into a fresh array that is then moved into the chain.
    JsonValue list = JsonValue::array();
    for (const auto& joint : joints) list.push_back(joint);
    value.set("joints", std::move(list));
    return value;
}

// Replaces the v5 fixture's whole chains array, so the fixture's own chains take no part, and
// returns the validator's lines.
std::vector<std::string> with_chains(std::vector<JsonValue> chains) {
    JsonValue manifest = test::valid_manifest(5);
    test::set_at(manifest, "secondary_motion/chains", JsonValue::array(std::move(chains)));
    return lines_of(manifest);
}

// These checks look across chains, and each case is built to break exactly one rule.
TEST(ManifestSecondaryMotion, ChecksAcrossChains) {
    std::vector<JsonValue> nine;
    // Nine chains get distinct names c0 to c8 and distinct joints J0 to J8, so only the count is
    // wrong.
    for (int i = 0; i < 9; ++i) nine.push_back(chain("c" + std::to_string(i), "Head", {"J" + std::to_string(i)}));
    EXPECT_EQ(with_chains(nine),
              std::vector<std::string>{"manifest.secondary_motion.chains must contain between 1 and 8 chains"});
    // Eight chains give no lines, so 8 is an inclusive upper bound.
    nine.pop_back();
    EXPECT_EQ(with_chains(nine), std::vector<std::string>{});

    // Two chains that differ only in their joints still clash on the name "tail".
    EXPECT_EQ(with_chains({chain("tail", "Hips", {"T1"}), chain("tail", "Hips", {"T2"})}),
              std::vector<std::string>{"manifest.secondary_motion chain names must be unique"});
    // Only the cross-chain line appears, because fin's root T2 is a joint of the other chain, not
    // of fin itself.
    EXPECT_EQ(with_chains({chain("tail", "Hips", {"T1", "T2"}), chain("fin", "T2", {"F1"})}),
              std::vector<std::string>{"manifest.secondary_motion roots must not be dynamic joints: T2"});
    // Joint T1 appears in two chains; the names and roots are otherwise valid.
    EXPECT_EQ(with_chains({chain("tail", "Hips", {"T1"}), chain("fin", "Chest", {"T1"})}),
              std::vector<std::string>{"manifest.secondary_motion dynamic joints must not overlap chains"});
    // Roots are listed sorted by their text, once each, quoted when they hold a control character.
    EXPECT_EQ(with_chains({chain("a", "Hips", {"Z", "M", "X\tY"}), chain("b", "Z", {"P"}), chain("c", "M", {"Q"}),
                           chain("d", "Z", {"R"}), chain("e", "X\tY", {"S"})}),
              std::vector<std::string>{"manifest.secondary_motion roots must not be dynamic joints: M, 'X\\tY', Z"});

    // Five chains of 16 joints each give 80 joints. Each chain is valid on its own and every joint
    // name is distinct, so only the total of 64 is exceeded.
    std::vector<JsonValue> five;
    for (int c = 0; c < 5; ++c) {
        // The chain starts with no joints and is filled in place through the pointer that find
        // returns.
        JsonValue value = chain("c" + std::to_string(c), "Hips", {});
        // Names run as J(c*16+j); for example c=4, j=15 gives J79, so no name repeats across
        // chains.
        for (int j = 0; j < 16; ++j) value.find("joints")->push_back("J" + std::to_string(c * 16 + j));
        five.push_back(std::move(value));
    }
    EXPECT_EQ(with_chains(five),
              std::vector<std::string>{"manifest.secondary_motion exceeds the total dynamic-joint limit of 64"});
    // Dropping one chain leaves 4*16 = 64 joints, which shows that the limit is inclusive.
    five.pop_back();
    EXPECT_EQ(with_chains(five), std::vector<std::string>{});  // exactly 64
}

}  // namespace
}  // namespace orvo::probe
