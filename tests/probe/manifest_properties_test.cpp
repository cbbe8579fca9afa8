// Properties of the manifest validator over many inputs: member order never changes the verdict,
// and hostile values anywhere give lines, never an exception.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "manifest_cases.hpp"

namespace orvo::probe {
namespace {

// Reorders the members of every object (arrays keep their order: it is part of their meaning).
JsonValue reordered(const JsonValue& value, const std::function<void(JsonValue::Object&)>& permute) {
    // Arrays are rebuilt element by element through the same recursion, so objects nested inside
    // them are reordered too.
    if (value.is_array()) {
        JsonValue out = JsonValue::array();
        for (const auto& item : value.as_array()) out.push_back(reordered(item, permute));
        return out;
    }
    // Scalars are returned unchanged; only object member order is ever altered.
    if (!value.is_object()) return value;
    JsonValue::Object members;
    // Children are reordered before this level is permuted, so the same permute function reaches
    // every object at every depth.
    for (const auto& member : value.as_object()) members.push_back({member.key, reordered(member.value, permute)});
    permute(members);
    return JsonValue::object(std::move(members));
}

// Gives ten orderings: reversed, sorted by key and eight seeded shuffles.
std::vector<std::function<void(JsonValue::Object&)>> permutations() {
    std::vector<std::function<void(JsonValue::Object&)>> all;
    all.push_back([](JsonValue::Object& members) { std::ranges::reverse(members); });
    all.push_back([](JsonValue::Object& members) {
        std::ranges::sort(members, [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
    });
    for (unsigned seed = 1; seed <= 8; ++seed) {
        // The engine sits in a shared_ptr so that copies of the std::function share one state.
        // Each object then gets a different shuffle, yet the fixed seeds keep every run
        // repeatable.
        auto engine = std::make_shared<std::mt19937>(seed);
        all.push_back([engine](JsonValue::Object& members) { std::shuffle(members.begin(), members.end(), *engine); });
    }
    return all;
}

// Reordering may change the order of lines, so each list is sorted and the lists are compared as
// multisets.
std::vector<std::string> sorted_lines(const JsonValue& manifest) {
    auto lines = lines_of(manifest);
    std::ranges::sort(lines);
    return lines;
}

// Checks the five valid fixtures plus two broken manifests, because reordering a valid manifest
// could hide order-dependent faults.
TEST(ManifestProperties, MemberOrderNeverChangesTheVerdict) {
    std::vector<JsonValue> manifests;
    for (int version = 1; version <= 5; ++version) manifests.push_back(test::valid_manifest(version));
    // Invalid ones too: reordering may reorder their lines but never adds or drops one.
    JsonValue broken = test::valid_manifest(5);
    // The state keys are out of sorted order and one value is not a string, so faults are reported
    // per member, where order could matter.
    test::set_at(broken, "animations/states", json(R"({"z.clip": "Run", "fallback": "Idle", "a.clip": 3})"));
    test::set_at(broken, "rig/roles/hips/node", JsonValue("Spine"));
    test::set_at(broken, "rig/roles/chest", JsonValue(1));
    test::set_at(broken, "rig/roles/head/constraint/twist_min_degrees", JsonValue(90));
    test::set_at(broken, "presentation/contexts/car/anchor", JsonValue("ground"));
    test::set_at(broken, "presentation/contexts/select/scale", JsonValue(9));
    // Two socket keys, "Bad" and "worse", each with a bad value, give several lines from one
    // object, which the permutations then reorder.
    test::set_at(broken, "sockets/Bad", JsonValue(""));
    test::set_at(broken, "sockets/worse", JsonValue::array());
    // The combining acute accent after "Cafe" exercises name checks on decomposed text.
    test::set_at(broken, "display_name", JsonValue("Cafe\u0301"));
    test::set_at(broken, "unknown", JsonValue("e\u0301"));
    manifests.push_back(broken);
    // A v1 manifest with a bad rotation and two unknown license keys added in reverse alphabetical
    // order.
    JsonValue v1 = test::valid_manifest(1);
    test::set_at(v1, "presentation/rotation_xyzw", json("[2, 0, 0, 0]"));
    test::set_at(v1, "license/zeta", JsonValue(1));
    test::set_at(v1, "license/alpha", JsonValue(1));
    manifests.push_back(v1);

    for (const auto& manifest : manifests) {
        auto expected = sorted_lines(manifest);
        for (const auto& permute : permutations()) {
            // A failure prints the original manifest's bytes.
            EXPECT_EQ(sorted_lines(reordered(manifest, permute)), expected) << _json_bytes(manifest);
        }
    }
    // Guards against a vacuous test: the broken manifest must really yield many lines.
    EXPECT_GE(lines_of(broken).size(), 10u);
}

// Values that no field of a manifest expects, or expects only at its edges.
std::vector<JsonValue> hostile_values() {
    // Values include JSON's boundary numbers, 128-digit integers, control and bidirectional
    // characters, a 100000-byte string and empty containers.
    std::vector<JsonValue> values = {
        JsonValue(),
        JsonValue(true),
        JsonValue(false),
        JsonValue(0),
        JsonValue(-1),
        JsonValue(-0.0),
        JsonValue(1e308),
        JsonValue(-1.7976931348623157e308),
        JsonValue(5e-324),
        JsonValue::integer_from_decimal(std::string(128, '9')),
        JsonValue::integer_from_decimal("-" + std::string(128, '9')),
        JsonValue(""),
        JsonValue(" \u3000"),
        JsonValue(std::string("\0", 1)),
        JsonValue("line\nbreak\r"),
        JsonValue("e\u0301"),
        JsonValue("\U0001F600\u202e"),
        JsonValue(std::string(100000, 'x')),
        JsonValue("$bind"),
        JsonValue::array(),
        JsonValue::object(),
        json("[1e308, 1e308, 1e308, 1e308]"),
        json("[-1e308, 1e-320, 0, 1]"),
        json(R"(["race.steer", "race.steer"])"),
        json(R"({"race.steer": null, "fallback": {}})"),
    };
    // Nesting 400 levels deep exercises recursion in the validator.
    JsonValue deep_array = JsonValue::array();
    JsonValue deep_object = JsonValue::object();
    for (int depth = 0; depth < 400; ++depth) {
        // Each pass wraps the previous array as the single element of a new one.
        deep_array = JsonValue::array({std::move(deep_array)});
        JsonValue outer = JsonValue::object();
        // Each pass nests the previous object under key "k".
        outer.set("k", std::move(deep_object));
        deep_object = std::move(outer);
    }
    values.push_back(std::move(deep_array));
    values.push_back(std::move(deep_object));
    JsonValue wide = JsonValue::object();
    for (int i = 0; i < 100; ++i) wide.set("key" + std::to_string(i), JsonValue(i));
    values.push_back(std::move(wide));
    return values;
}

// Every member and element path of a document, "/"-separated.
void collect_paths(const JsonValue& value, const std::string& prefix, std::vector<std::string>& paths) {
    // A parent's path is pushed before its children's, so every container as well as every leaf
    // gets replaced. Top-level keys carry no leading "/".
    if (value.is_object()) {
        for (const auto& member : value.as_object()) {
            std::string path = prefix.empty() ? member.key : prefix + "/" + member.key;
            paths.push_back(path);
            collect_paths(member.value, path, paths);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.as_array().size(); ++i) {
            std::string path = prefix + "/" + std::to_string(i);
            paths.push_back(path);
            collect_paths(value.as_array()[i], path, paths);
        }
    }
}

// Every line must be non-empty and single-line, even when the offending value holds CR or LF.
void expect_well_formed(const std::vector<std::string>& lines, const std::string& where) {
    for (const auto& line : lines) {
        EXPECT_FALSE(line.empty()) << where;
        EXPECT_EQ(line.find_first_of("\n\r"), std::string::npos) << where << ": " << line;
    }
}

// Runs every fixture path times every hostile value for all five versions, each on a fresh copy of
// the fixture.
TEST(ManifestProperties, HostileValuesInEveryFieldGiveLinesNotExceptions) {
    const auto values = hostile_values();
    std::size_t runs = 0;
    for (int version = 1; version <= 5; ++version) {
        const JsonValue fixture = test::valid_manifest(version);
        std::vector<std::string> paths;
        collect_paths(fixture, "", paths);
        for (const auto& path : paths) {
            for (std::size_t v = 0; v < values.size(); ++v) {
                JsonValue manifest = fixture;
                test::set_at(manifest, path, values[v]);
                std::string where = "v" + std::to_string(version) + " " + path + " value " + std::to_string(v);
                std::vector<std::string> lines;
                // ASSERT_NO_THROW ends the test at the first throw; `where` names the version,
                // path and value index.
                ASSERT_NO_THROW(lines = lines_of(manifest)) << where;
                expect_well_formed(lines, where);
                ++runs;
            }
        }
    }
    // Guards that paths were actually collected; far fewer runs would mean the fixtures were not
    // traversed.
    EXPECT_GT(runs, 10000u);
}

// Feeds each hostile value in as the whole manifest and as the whole inspection report; a hostile
// manifest must give at least one line.
TEST(ManifestProperties, HostileManifestsAndReportsGiveLinesNotExceptions) {
    for (const auto& value : hostile_values()) {
        std::vector<std::string> lines;
        ASSERT_NO_THROW(lines = validate_manifest(value, test::fixture_inspection_report()));
        EXPECT_FALSE(lines.empty());
        expect_well_formed(lines, "manifest " + _json_bytes(value).substr(0, 40));
        for (int version = 1; version <= 5; ++version) {
            JsonValue report = JsonValue::object();
            // Builds a report whose animations hold the hostile value and an entry whose name is a
            // number, so neither supplies a clip name.
            report.set("animations", JsonValue::array({value, json(R"({"name": 5})")}));
            ASSERT_NO_THROW(validate_manifest(test::valid_manifest(version), value));
            ASSERT_NO_THROW(lines = validate_manifest(test::valid_manifest(version), report));
            // Without the clip names the fixture's fallback and states name nothing.
            EXPECT_EQ(lines.front(), "manifest.animations.fallback does not name a GLB animation");
        }
    }
}

}  // namespace
}  // namespace orvo::probe
