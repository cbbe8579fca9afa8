/*
 * Builds the fixture manifests and inspection report as JsonValue trees, and edits such trees by
 * slash-separated paths. valid_manifest assembles each block in a fixed order, choosing the
 * presentation variant and adding the identity, rig and secondary_motion blocks by schema version.
 * Small helpers either parse literal JSON or build a block from the header's constants. set_at and
 * erase_at both walk the path through parent_of, which stops one step short so the caller can act
 * on the container that holds the last step. A test usually takes valid_manifest(n), edits one
 * member with set_at or erase_at, and checks the result against fixture_inspection_report.
 */
#include "support/manifest_fixtures.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/json.hpp"
#include "probe/constants.hpp"

namespace orvo::test {
namespace {

// Every literal JSON block in this file goes through this one strict parser, with the source name
// "fixture".
JsonValue parse(std::string_view text) {
    return json_loads_strict(text, "fixture");
}

// Keeps the given order; an empty list gives an empty array, which valid_manifest uses for
// disabled_states below v5.
JsonValue text_array(std::initializer_list<std::string_view> items) {
    JsonValue array = JsonValue::array();
    for (auto item : items) array.push_back(item);
    return array;
}

// The v1 presentation is an identity transform: unit scale, zero translation, the identity
// quaternion with w last, and no LOD bias.
JsonValue transform_presentation() {
    return parse(R"({"scale": [1.0, 1.0, 1.0], "translation_m": [0.0, 0.0, 0.0],
                     "rotation_xyzw": [0.0, 0.0, 0.0, 1.0], "lod_bias": 0.0})");
}

// The calibrated presentation has one context each for select, car and plane. car has no scale
// member. plane's quaternion (0, 0.7071, 0, 0.7071) is a 90-degree turn about +y, because sin 45°
// = cos 45° ≈ 0.7071.
JsonValue calibrated_presentation() {
    return parse(R"({"source_forward": "+z", "target_height_m": 1.25, "lod_bias": 0.0, "contexts": {
        "select": {"anchor": "ground", "translation_m": [0.0, 0.0, 0.0], "rotation_xyzw": [0.0, 0.0, 0.0, 1.0],
                   "scale": 1.0},
        "car": {"anchor": "seat", "translation_m": [0.0, -0.1, 0.05], "rotation_xyzw": [0.0, 0.0, 0.0, 1.0]},
        "plane": {"anchor": "seat", "translation_m": [0.0, 0.2, 0.0],
                  "rotation_xyzw": [0.0, 0.7071067811865476, 0.0, 0.7071067811865476], "scale": 0.9}}})");
}

// minimap_rgb is parsed from literal JSON, so it is an array of three integers rather than a
// string.
JsonValue identity() {
    JsonValue block = JsonValue::object();
    block.set("portrait_file", "portrait.png");
    block.set("portrait_sha256", FIXTURE_PORTRAIT_SHA256);
    block.set("minimap_rgb", parse("[200, 64, 32]"));
    block.set("short_name", "Fixture");
    return block;
}

// Each FIXTURE_ROLES entry becomes a reviewed, non-inferred mapping with confidence 1.0.
// upper_arm.left always gets a bend axis and a rest rotation of 90 degrees about z. Constraints on
// head and lower_arm.left are added only when with_constraints is set, which valid_manifest does
// for v5. The constraint literals mix integers and decimals (60 vs 45.0, axis [1, 0, 0]), so both
// number forms reach validation.
JsonValue rig(bool with_constraints) {
    JsonValue roles = JsonValue::object();
    for (const auto& [role, node] : FIXTURE_ROLES) {
        JsonValue mapping = JsonValue::object();
        mapping.set("node", node);
        mapping.set("inferred", false);
        mapping.set("confidence", 1.0);
        roles.set(role, std::move(mapping));
    }
    // These lookups depend on the role keys set in the loop above and dereference the result
    // directly, so renaming a role in FIXTURE_ROLES must be matched here.
    roles.find("upper_arm.left")->set("bend_axis", parse("[0.0, 0.0, 1.0]"));
    roles.find("upper_arm.left")
        ->set("rest_rotation_xyzw", parse("[0.0, 0.0, 0.7071067811865476, 0.7071067811865476]"));
    if (with_constraints) {
        roles.find("head")->set("constraint", parse(R"({"twist_axis": [0.0, 1.0, 0.0], "swing_limit_degrees": 45.0,
                                                        "twist_min_degrees": -60.0, "twist_max_degrees": 60})"));
        roles.find("lower_arm.left")->set("constraint", parse(R"({"twist_axis": [1, 0, 0], "swing_limit_degrees": 150,
                                                        "twist_min_degrees": -30, "twist_max_degrees": 45.0})"));
    }
    JsonValue block = JsonValue::object();
    block.set("mode", "humanoid-retarget-v1");
    block.set("reviewed", true);
    block.set("roles", std::move(roles));
    return block;
}

// One chain from FIXTURE_CHAIN_ROOT over both FIXTURE_CHAIN_JOINTS, bending about x.
// max_angle_degrees is an integer literal, while the other tuning values are decimals.
JsonValue secondary_motion() {
    JsonValue chain = JsonValue::object();
    chain.set("name", FIXTURE_CHAIN_NAME);
    chain.set("root", FIXTURE_CHAIN_ROOT);
    chain.set("joints", text_array({FIXTURE_CHAIN_JOINTS[0], FIXTURE_CHAIN_JOINTS[1]}));
    chain.set("bend_axis", parse("[1.0, 0.0, 0.0]"));
    chain.set("stiffness_hz", 6.0);
    chain.set("damping_ratio", 0.4);
    chain.set("inertia", 0.5);
    chain.set("max_angle_degrees", 35);
    JsonValue block = JsonValue::object();
    block.set("chains", JsonValue::array({std::move(chain)}));
    return block;
}

// The container that holds the last step of `path`, and that step.
std::pair<JsonValue*, std::string_view> parent_of(JsonValue& root, std::string_view path) {
    // Walks every step but the last. Array steps are parsed as decimal indices and bounds-checked;
    // object steps are looked up by key. For "secondary_motion/chains/0/name" it moves into
    // secondary_motion, then chains, then element 0, and returns that chain with "name". A path
    // with no slash returns root itself together with the whole path.
    JsonValue* at = &root;
    while (true) {
        auto slash = path.find('/');
        if (slash == std::string_view::npos) return {at, path};
        std::string_view step = path.substr(0, slash);
        path.remove_prefix(slash + 1);
        if (at->is_array()) {
            // A non-numeric step makes std::stoul throw its own std::invalid_argument, not the "no
            // element" message below.
            std::size_t index = std::stoul(std::string(step));
            if (index >= at->as_array().size()) throw std::invalid_argument("no element " + std::string(step));
            at = &at->as_array()[index];
        } else {
            at = at->find(step);
            if (at == nullptr) throw std::invalid_argument("no member " + std::string(step));
        }
    }
}

}  // namespace

// parent_of does not check the last step. On an array it must be an existing index, because at()
// throws std::out_of_range otherwise, so set_at cannot append to an array. On an object, set
// replaces the key or adds it.
void set_at(JsonValue& root, std::string_view path, JsonValue value) {
    auto [parent, last] = parent_of(root, path);
    if (parent->is_array()) {
        parent->as_array().at(std::stoul(std::string(last))) = std::move(value);
    } else if (parent->is_object()) {
        parent->set(last, std::move(value));
    } else {
        // Reached when the path's second-to-last step landed on a scalar, for example a path that
        // continues past a string member.
        throw std::invalid_argument("not a container at " + std::string(path));
    }
}

// Unlike set_at, an out-of-range array index here throws std::invalid_argument, checked before the
// erase. Erasing an element shifts the later ones down, so erasing "chains/0" twice removes the
// first two chains.
void erase_at(JsonValue& root, std::string_view path) {
    auto [parent, last] = parent_of(root, path);
    if (parent->is_array()) {
        auto& items = parent->as_array();
        std::size_t index = std::stoul(std::string(last));
        if (index >= items.size()) throw std::invalid_argument("no element " + std::string(last));
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    } else if (parent->is_object()) {
        parent->erase(last);
    } else {
        throw std::invalid_argument("not a container at " + std::string(path));
    }
}

JsonValue valid_manifest(int version) {
    // Checked before indexing PACKAGE_SCHEMAS, so version - 1 always falls within 0 to 4.
    if (version < 1 || version > 5)
        throw std::invalid_argument("no fixture manifest for schema v" + std::to_string(version));
    JsonValue manifest = JsonValue::object();
    // The schema string is PACKAGE_SCHEMAS[version - 1]; for example, version 3 takes index 2.
    manifest.set("schema", probe::PACKAGE_SCHEMAS[static_cast<std::size_t>(version - 1)]);
    manifest.set("id", FIXTURE_ID);
    manifest.set("display_name", FIXTURE_DISPLAY_NAME);
    manifest.set("renderer_profile", "modern-skeletal-v1");
    manifest.set("license", parse(R"({"spdx": "MIT OR CC-BY-4.0", "attribution": "Fixture Author",
                                      "source_url": "https://example.invalid/fixture-racer"})"));
    JsonValue states = JsonValue::object();
    states.set("select.idle", FIXTURE_IDLE_CLIP);
    states.set("race.steer", FIXTURE_STEER_CLIP);
    JsonValue animations = JsonValue::object();
    animations.set("fallback", FIXTURE_IDLE_CLIP);
    animations.set("states", std::move(states));
    // disabled_states is present in every version, but holds race.steer only in v5 and is empty
    // otherwise.
    animations.set("disabled_states", text_array(version == 5 ? std::initializer_list<std::string_view>{"race.steer"}
                                                              : std::initializer_list<std::string_view>{}));
    manifest.set("animations", std::move(animations));
    manifest.set("gameplay", parse(R"({"donor": "alder", "vehicles": ["car", "plane"]})"));
    manifest.set("presentation", version == 1 ? transform_presentation() : calibrated_presentation());
    JsonValue sockets = JsonValue::object();
    sockets.set("seat", FIXTURE_SEAT_NODE);
    sockets.set("head", FIXTURE_HEAD_NODE);
    manifest.set("sockets", std::move(sockets));
    // Blocks accumulate by version: identity from v3, rig from v4 (with constraints only in v5),
    // and secondary_motion only in v5.
    if (version >= 3) manifest.set("identity", identity());
    if (version >= 4) manifest.set("rig", rig(version == 5));
    if (version == 5) manifest.set("secondary_motion", secondary_motion());
    return manifest;
}

// Entries follow FIXTURE_CLIPS order with consecutive indices from 0 (Idle 0, Steer 1), three
// channels and a one-second duration each. Empty errors and warnings plus character_ready true
// describe a model with no problems.
JsonValue fixture_inspection_report() {
    JsonValue animations = JsonValue::array();
    std::int64_t index = 0;
    for (auto name : FIXTURE_CLIPS) {
        JsonValue entry = JsonValue::object();
        entry.set("index", index++);
        entry.set("name", name);
        entry.set("channels", 3);
        entry.set("duration_seconds", 1.0);
        animations.push_back(std::move(entry));
    }
    JsonValue report = JsonValue::object();
    report.set("format", "glb-2.0");
    report.set("animations", std::move(animations));
    report.set("errors", JsonValue::array());
    report.set("warnings", JsonValue::array());
    report.set("character_ready", true);
    return report;
}

}  // namespace orvo::test
