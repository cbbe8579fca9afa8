// The pure manifest edits behind identity, profile and rig revisions.
#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/errors.hpp"
#include "manager/gameplay_profile.hpp"
#include "manager/identity_migration.hpp"
#include "manager/rig_draft.hpp"
#include "manager/support/directory_state.hpp"
#include "probe/constants.hpp"
#include "probe/manifest/manifest.hpp"
#include "support/manifest_fixtures.hpp"

namespace orvo::manager {
namespace {
using test::message_of;
using test::valid_manifest;

// Builds expected values from JSON text with the strict loader; "test" labels where the text came
// from.
JsonValue parse(std::string_view text) {
    return json_loads_strict(text, "test");
}

// The fixture model's report with its Y extent from `low` to `high` metres.
JsonValue report_with_height(double low, double high) {
    // Only Y varies, because X stays at ±0.2 and Z at ±0.1. The model's height is therefore high
    // minus low: (-0.1, 0.8) gives 0.9 m, which the legacy migration multiplies by the uniform
    // scale.
    JsonValue report = test::fixture_inspection_report();
    report.set("bbox_min", JsonValue::array({-0.2, low, -0.1}));
    report.set("bbox_max", JsonValue::array({0.2, high, 0.1}));
    return report;
}

// Validates against the unmodified fixture report rather than a height-adjusted one, so an empty
// result means the edited manifest stands on its own. The tests print the joined errors when it is
// not empty.
std::vector<std::string> manifest_errors(const JsonValue& manifest) {
    return probe::validate_manifest(manifest, test::fixture_inspection_report());
}

// Passed to every identity upgrade here and expected back unchanged as the identity's minimap_rgb
// [12, 34, 56].
constexpr MinimapRgb COLOUR = {12, 34, 56};

// Covers calibrated sources v2 to v5. v2 and v3 come out as source-v3, v4 and v5 keep their own
// schema, and only the identity member is rebuilt.
TEST(IdentityUpgrade, CalibratedSourceGainsTheNewIdentityAndKeepsEverythingElse) {
    for (int version : {2, 3, 4, 5}) {
        SCOPED_TRACE(version);
        JsonValue before = valid_manifest(version);
        // Versions 3 and up already carry an identity, so these hand-set names check that existing
        // narration and sort labels survive the rebuild.
        if (version >= 3) {
            test::set_at(before, "identity/narration_name", "Fixture the Racer");
            test::set_at(before, "identity/sort_label", "Racer, Fixture");
        }
        // The model is 1 m tall, inside the calibrated range.
        const IdentityUpgrade upgrade = _upgrade_identity_manifest(before, report_with_height(0, 1), COLOUR);
        EXPECT_EQ(upgrade.migration, "identity updated");
        EXPECT_TRUE(manifest_errors(upgrade.manifest).empty()) << join_lines(manifest_errors(upgrade.manifest));

        // Starts from the untouched input, so the comparison below also proves that no member
        // other than schema and identity changed.
        JsonValue expected = before;
        expected.set("schema", version >= 4 ? before.find("schema")->as_string() : "orvo-character-source-v3");
        // The new identity holds the portrait reference and the given colour. Names, including
        // short_name "Fixture", are expected only where the source already had an identity, as the
        // condition below sets.
        JsonValue identity = parse(R"({"portrait_file": "portrait.png", "portrait_sha256":
            "0000000000000000000000000000000000000000000000000000000000000000", "minimap_rgb": [12, 34, 56]})");
        if (version >= 3) {
            identity.set("short_name", "Fixture");
            identity.set("narration_name", "Fixture the Racer");
            identity.set("sort_label", "Racer, Fixture");
        }
        expected.set("identity", identity);
        // Compares the serialized bytes of both documents, so number formatting and member
        // serialization must match as well as the values.
        EXPECT_EQ(_json_bytes(upgrade.manifest), _json_bytes(expected));
    }
}

// Legacy v1 folds its uniform scale into a target height. It copies the translation into one
// context per use: select anchored on the ground, plus one seat context per listed vehicle.
TEST(IdentityUpgrade, LegacyTransformMigratesToAnEquivalentCalibratedPresentation) {
    JsonValue before = valid_manifest(1);
    // Mixed integer and real 2s still count as a uniform scale of 2.
    test::set_at(before, "presentation/scale", JsonValue::array({2, 2.0, 2}));
    test::set_at(before, "presentation/translation_m", JsonValue::array({0.0, 0.25, -0.5}));
    test::set_at(before, "presentation/lod_bias", 1.5);
    // Only plane and car are listed, so only those two vehicle contexts are expected besides
    // select.
    test::set_at(before, "gameplay/vehicles", JsonValue::array({"plane", "car"}));

    // The model spans -0.1 to 0.8 m, so it is 0.9 m tall. Times the scale of 2 that gives the 1.8
    // m target_height_m below, and each context's own scale becomes 1.0.
    const IdentityUpgrade upgrade = _upgrade_identity_manifest(before, report_with_height(-0.1, 0.8), COLOUR);
    EXPECT_EQ(upgrade.migration, "legacy v1 transform migrated losslessly; identity added");
    // A migrated legacy source lands on source-v3, the same schema v2 reaches in the test above.
    EXPECT_EQ(upgrade.manifest.find("schema")->as_string(), "orvo-character-source-v3");
    const JsonValue& presentation = *upgrade.manifest.find("presentation");
    EXPECT_EQ(_json_bytes(presentation), _json_bytes(parse(R"({"source_forward": "+z", "target_height_m": 1.8,
        "lod_bias": 1.5, "contexts": {
        "select": {"anchor": "ground", "translation_m": [0.0, 0.25, -0.5], "rotation_xyzw": [0.0, 0.0, 0.0, 1.0],
                   "scale": 1.0},
        "plane": {"anchor": "seat", "translation_m": [0.0, 0.25, -0.5], "rotation_xyzw": [0.0, 0.0, 0.0, 1.0],
                  "scale": 1.0},
        "car": {"anchor": "seat", "translation_m": [0.0, 0.25, -0.5], "rotation_xyzw": [0.0, 0.0, 0.0, 1.0],
                "scale": 1.0}}})")));
    EXPECT_TRUE(manifest_errors(upgrade.manifest).empty()) << join_lines(manifest_errors(upgrade.manifest));
}

// Both must pass. 0.0009 is under 1000 × 10⁻⁶ = 0.001, and 0.0000009 is under the absolute floor
// of 10⁻⁶. The heights 0.001 m × 1000 = 1 m and 1 m × 0.5 = 0.5 m keep the range check from
// refusing either.
TEST(IdentityUpgrade, ScaleToleranceGrowsWithTheScale) {
    // Within a millionth of Y, at least a millionth absolute: 1000.0009 is uniform with 1000, 1.00001 not with 1.
    JsonValue large = valid_manifest(1);
    test::set_at(large, "presentation/scale", JsonValue::array({1000.0, 1000.0009, 1000.0}));
    EXPECT_NO_THROW(_upgrade_identity_manifest(large, report_with_height(0, 0.001), COLOUR));
    JsonValue small = valid_manifest(1);
    test::set_at(small, "presentation/scale", JsonValue::array({0.5, 0.5000009, 0.5}));
    EXPECT_NO_THROW(_upgrade_identity_manifest(small, report_with_height(0, 1), COLOUR));
}

// Each case starts from a fresh valid v1 manifest, applies one edit and expects the exact refusal
// text.
TEST(IdentityUpgrade, LegacySourcesThatCannotMigrateAreRefused) {
    const std::string non_uniform =
        "legacy v1 package uses non-uniform scale, which cannot be migrated to the calibrated format without changing "
        "its appearance";
    const std::string height = "legacy v1 package's effective height is outside the calibrated 0.1\u201310 metre range";
    struct Case {
        std::string name;
        std::function<void(JsonValue&)> edit;
        JsonValue report;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"slightly non-uniform",
         [](JsonValue& m) {
             // 1.00001 differs from 1 by 10⁻⁵, above the 10⁻⁶ tolerance.
             test::set_at(m, "presentation/scale", JsonValue::array({1, 1.00001, 1}));
         },
         report_with_height(0, 1), non_uniform},
        {"large non-uniform",
         [](JsonValue& m) {
             // 0.002 exceeds 1000 × 10⁻⁶ = 0.001, so the tolerance growing with the scale does not
             // cover it.
             test::set_at(m, "presentation/scale", JsonValue::array({1000.0, 1000.002, 1000.0}));
         },
         report_with_height(0, 0.001), non_uniform},
        {"too tall",
         [](JsonValue& m) {
             // The scale is uniform, but 6 m × 2 = 12 m is above the 10 m limit.
             test::set_at(m, "presentation/scale", JsonValue::array({2, 2, 2}));
         },
         report_with_height(0, 6), height},
        {"too small", [](JsonValue&) {}, report_with_height(0, 0.05), height},
        {"no bounds", [](JsonValue&) {}, test::fixture_inspection_report(),
         "legacy v1 package has no measurable model bounds"},
        {"boolean scale",
         [](JsonValue& m) {
             // A boolean component is refused, not read as a number.
             test::set_at(m, "presentation/scale", JsonValue::array({true, 1, 1}));
         },
         report_with_height(0, 1), "legacy v1 package has an invalid presentation scale"},
        {"short scale",
         [](JsonValue& m) {
             // Two components instead of three.
             test::set_at(m, "presentation/scale", JsonValue::array({1, 1}));
         },
         report_with_height(0, 1), "legacy v1 package has an invalid presentation scale"},
        {"no presentation", [](JsonValue& m) { m.set("presentation", JsonValue::array()); }, report_with_height(0, 1),
         "legacy v1 package has no presentation transform"},
        {"unknown schema", [](JsonValue& m) { m.set("schema", "orvo-character-source-v6"); }, report_with_height(0, 1),
         "installed package uses an unsupported source schema"},
    };
    // Each case gets its own manifest, so edits never carry over between cases.
    for (const auto& c : cases) {
        JsonValue manifest = valid_manifest(1);
        c.edit(manifest);
        // The case name is printed on failure, since the loop sets no SCOPED_TRACE.
        EXPECT_EQ(message_of([&] { _upgrade_identity_manifest(manifest, c.report, COLOUR); }), c.message) << c.name;
    }
}

TEST(GameplayProfile, DonorAndVehiclesAreChecked) {
    // Names must match a built-in racer exactly, so a capitalised name, an empty string, a number
    // and a one-element array are all refused.
    for (const JsonValue& donor : {JsonValue("Alder"), JsonValue(""), JsonValue(3), JsonValue::array({"alder"})}) {
        EXPECT_EQ(message_of([&] { _checked_donor(donor); }), "gameplay donor must name a built-in racer");
    }
    // An accepted donor comes back as a plain string.
    EXPECT_EQ(_checked_donor("juniper"), "juniper");
    // Empty, duplicated, unknown, non-array and nested entries all fail with one shared message.
    const std::vector<JsonValue> refused = {
        JsonValue::array(),
        JsonValue::array({"car", "car"}),
        JsonValue::array({"boat"}),
        JsonValue("car"),
        JsonValue::array({JsonValue::array({"car"})}),
    };
    for (const JsonValue& vehicles : refused) {
        EXPECT_EQ(message_of([&] { _checked_vehicles(vehicles); }),
                  "vehicle compatibility must contain one or more unique car, hovercraft, or plane entries");
    }
    // A valid list is returned in the caller's order, not sorted.
    EXPECT_EQ(_checked_vehicles(JsonValue::array({"plane", "car"})), JsonValue::array({"plane", "car"}));
}

// Applying a profile replaces gameplay wholesale but only adds presentation contexts. A listed
// vehicle without a context gets a neutral seat context, and existing contexts are left as they
// were.
TEST(GameplayProfile, ListedVehiclesGainSeatContextsAndOthersStay) {
    JsonValue manifest = valid_manifest(5);
    const JsonValue car_before = *manifest.find("presentation")->find("contexts")->find("car");
    // The plane context is removed and plane is left out of the list, so its return later shows
    // contexts being added on demand.
    test::erase_at(manifest, "presentation/contexts/plane");
    test::set_at(manifest, "gameplay/vehicles", JsonValue::array({"car"}));

    // Hovercraft is new to this manifest; car already has a context.
    _apply_profile(manifest, "fern", JsonValue::array({"hovercraft", "car"}));
    EXPECT_EQ(*manifest.find("gameplay"), parse(R"({"donor": "fern", "vehicles": ["hovercraft", "car"]})"));
    const JsonValue& contexts = *manifest.find("presentation")->find("contexts");
    EXPECT_EQ(*contexts.find("car"), car_before);
    // The default seat context: zero translation, identity rotation and scale 1.
    EXPECT_EQ(*contexts.find("hovercraft"), parse(R"({"anchor": "seat", "translation_m": [0.0, 0.0, 0.0],
        "rotation_xyzw": [0.0, 0.0, 0.0, 1.0], "scale": 1.0})"));
    EXPECT_TRUE(manifest_errors(manifest).empty()) << join_lines(manifest_errors(manifest));

    // A vehicle dropped from the list keeps its context.
    _apply_profile(manifest, "fern", JsonValue::array({"plane"}));
    EXPECT_EQ(*contexts.find("car"), car_before);
    EXPECT_TRUE(contexts.contains("hovercraft"));
    // Plane is listed again and had no context, so it gains one.
    EXPECT_TRUE(contexts.contains("plane"));
}

// A v1 source has a legacy transform rather than contexts, so only gameplay changes.
TEST(GameplayProfile, LegacyManifestGetsOnlyTheGameplay) {
    JsonValue manifest = valid_manifest(1);
    const JsonValue presentation = *manifest.find("presentation");
    _apply_profile(manifest, "ivy", JsonValue::array({"hovercraft"}));
    EXPECT_EQ(*manifest.find("presentation"), presentation);
    EXPECT_EQ(*manifest.find("gameplay"), parse(R"({"donor": "ivy", "vehicles": ["hovercraft"]})"));
}

TEST(GameplayProfile, CalibratedManifestNeedsPresentationContexts) {
    // From v2 on, the presentation must be an object and must hold contexts before any vehicle
    // context can be added. Each of the two manifests breaks one of those rules.
    JsonValue no_presentation = valid_manifest(2);
    no_presentation.set("presentation", 1);
    EXPECT_EQ(message_of([&] { _apply_profile(no_presentation, "ivy", JsonValue::array({"car"})); }),
              "active source has no calibrated presentation");
    JsonValue no_contexts = valid_manifest(3);
    test::erase_at(no_contexts, "presentation/contexts");
    EXPECT_EQ(message_of([&] { _apply_profile(no_contexts, "ivy", JsonValue::array({"car"})); }),
              "active source has no presentation contexts");
}

// A rig draft of `schema` with the fixture's v4 rig; v2 and v3 add their members.
JsonValue rig_draft(std::string_view schema) {
    // Rig members sit at the top level next to schema, not nested under a rig key. race.steer is
    // the single disabled semantic of v2 and v3 drafts.
    const JsonValue rig = *valid_manifest(4).find("rig");
    JsonValue draft = JsonValue::object({{"schema", schema}});
    for (const auto& member : rig.as_object()) draft.set(member.key, member.value);
    if (schema != RIG_DRAFT_SCHEMA_V1) draft.set("disabled_semantics", JsonValue::array({"race.steer"}));
    if (schema == RIG_DRAFT_SCHEMA_V3) draft.set("secondary_motion", *valid_manifest(5).find("secondary_motion"));
    return draft;
}

// Messages list unknown members, then missing ones, each sorted, then the schema problem, joined
// by semicolons. Members are judged against the schema the draft names. When that schema is
// unsupported, the v1 member set is the measure: a renamed v1 draft reports only the schema, while
// a v3 draft names its two extra members as unknown.
TEST(RigDraft, MembersFollowTheSchema) {
    struct Case {
        std::string_view schema;
        std::function<void(JsonValue&)> edit;
        std::string message;
    };
    const std::vector<Case> cases = {
        {RIG_DRAFT_SCHEMA_V1,
         [](JsonValue& d) {
             d.set("x", 1);
             // Adding a stray member and removing a required one in the same draft puts both lists
             // in one message.
             d.erase("reviewed");
         },
         "invalid rig draft (unknown: x; missing: reviewed)"},
        {RIG_DRAFT_SCHEMA_V1, [](JsonValue& d) { d.set("schema", "orvo-character-rig-draft-v4"); },
         "invalid rig draft (unsupported schema)"},
        {RIG_DRAFT_SCHEMA_V1,
         [](JsonValue& d) {
             d.erase("schema");
             d.erase("roles");
         },
         "invalid rig draft (missing: roles, schema; unsupported schema)"},
        {RIG_DRAFT_SCHEMA_V2, [](JsonValue& d) { d.set("schema", "orvo-character-rig-draft-v1"); },
         "invalid rig draft (unknown: disabled_semantics)"},
        {RIG_DRAFT_SCHEMA_V2, [](JsonValue& d) { d.set("schema", "orvo-character-rig-draft-v3"); },
         "invalid rig draft (missing: secondary_motion)"},
        {RIG_DRAFT_SCHEMA_V3,
         [](JsonValue& d) {
             // A number is not a supported schema. "b" is added before "a" to show the list is
             // sorted, not kept in insertion order.
             d.set("schema", 3);
             d.set("b", 1);
             d.set("a", 1);
         },
         "invalid rig draft (unknown: a, b, disabled_semantics, secondary_motion; unsupported schema)"},
        // An unknown name with a line break is shown escaped, so the message stays one line.
        {RIG_DRAFT_SCHEMA_V1, [](JsonValue& d) { d.set("x\r\ny", 1); }, "invalid rig draft (unknown: x\\r\\ny)"},
    };
    for (const auto& c : cases) {
        JsonValue draft = rig_draft(c.schema);
        c.edit(draft);
        EXPECT_EQ(message_of([&] { _validated_rig_draft(draft); }), c.message);
    }
}

// Disabled names must be an array of unique, exactly cased names from the supported engine set.
// Every failure shares one message.
TEST(RigDraft, DisabledSemanticsAndSecondaryMotionAreChecked) {
    const std::string disabled =
        "rig draft disabled_semantics must contain at most 64 unique supported engine semantic names";
    const std::vector<std::pair<JsonValue, std::string>> cases = {
        {JsonValue("race.spin"), disabled},
        {JsonValue::array({"race.spin", "race.spin"}), disabled},
        {JsonValue::array({"custom.wave"}), disabled},
        {JsonValue::array({"Race.Spin"}), disabled},
        {JsonValue::array({7}), disabled},
    };
    for (const auto& [value, message] : cases) {
        JsonValue draft = rig_draft(RIG_DRAFT_SCHEMA_V2);
        draft.set("disabled_semantics", value);
        EXPECT_EQ(message_of([&] { _validated_rig_draft(draft); }), message);
    }
    JsonValue motion = rig_draft(RIG_DRAFT_SCHEMA_V3);
    // An array is neither an object nor null.
    motion.set("secondary_motion", JsonValue::array());
    EXPECT_EQ(message_of([&] { _validated_rig_draft(motion); }),
              "rig draft secondary_motion must be an object or null");

    // A v1 draft carries neither member: it has no disabled list at all rather than an empty one,
    // and no motion contract. Its rig is exactly the v4 rig it was built from.
    const RigDraft v1 = _validated_rig_draft(rig_draft(RIG_DRAFT_SCHEMA_V1));
    EXPECT_FALSE(v1.disabled_semantics.has_value());
    EXPECT_FALSE(v1.motion_contract);
    EXPECT_EQ(v1.rig, *valid_manifest(4).find("rig"));
    JsonValue every = rig_draft(RIG_DRAFT_SCHEMA_V3);
    JsonValue all_names = JsonValue::array();
    // Listing every disableable name at once is accepted.
    for (auto name : probe::DISABLEABLE_SEMANTICS) all_names.push_back(name);
    every.set("disabled_semantics", all_names);
    // Null is accepted and still makes a motion contract. It means the draft removes secondary
    // motion, as the last rig-apply test shows.
    every.set("secondary_motion", nullptr);
    const RigDraft v3 = _validated_rig_draft(every);
    EXPECT_EQ(v3.disabled_semantics->size(), probe::DISABLEABLE_SEMANTICS.size());
    EXPECT_TRUE(v3.motion_contract);
    EXPECT_TRUE(v3.secondary_motion.is_null());
}

TEST(RigDraft, DisabledSemanticsMustBeMappedStates) {
    JsonValue manifest = valid_manifest(4);
    EXPECT_EQ(
        message_of([&] {
            // Every disabled name must be a state the source maps. The refusal lists only the
            // missing names, in request order (race.spin, then race.boost), since select.idle is
            // mapped.
            _apply_disabled_semantics(manifest, std::vector<std::string>{"select.idle", "race.spin", "race.boost"});
        }),
        "disabled animation semantics are absent from the active source: race.spin, race.boost");
    _apply_disabled_semantics(manifest, std::vector<std::string>{"select.idle", "race.steer"});
    EXPECT_EQ(*manifest.find("animations")->find("disabled_states"), JsonValue::array({"select.idle", "race.steer"}));
    // nullopt means the draft said nothing, so the existing list stays. An empty list removes the
    // member altogether rather than storing [].
    _apply_disabled_semantics(manifest, std::nullopt);
    EXPECT_TRUE(manifest.find("animations")->contains("disabled_states"));
    _apply_disabled_semantics(manifest, std::vector<std::string>{});
    EXPECT_FALSE(manifest.find("animations")->contains("disabled_states"));

    JsonValue no_states = valid_manifest(4);
    test::erase_at(no_states, "animations/states");
    // With no states member at all, an empty list is accepted. A states member of the wrong type,
    // or a non-object animations, is refused even when nothing is disabled.
    EXPECT_NO_THROW(_apply_disabled_semantics(no_states, std::vector<std::string>{}));
    test::set_at(no_states, "animations/states", JsonValue::array());
    EXPECT_EQ(message_of([&] { _apply_disabled_semantics(no_states, std::vector<std::string>{}); }),
              "active source has no animation state mapping");
    no_states.set("animations", "Idle");
    EXPECT_EQ(message_of([&] { _apply_disabled_semantics(no_states, std::vector<std::string>{}); }),
              "active source has no animation mapping object");
}

// Constraints carry over only for roles whose node is unchanged. For such a role, the active
// source's constraint wins over one the draft supplies.
TEST(RigDraft, ConstraintsStayWhereTheRoleKeepsItsNode) {
    const JsonValue active = valid_manifest(5);  // constraints on head and lower_arm.left
    JsonValue revised = *valid_manifest(4).find("rig");
    // The draft remaps lower_arm.left and gives head a constraint of its own.
    test::set_at(revised, "roles/lower_arm.left/node", "Hand.L");
    // Swapping the nodes of lower_arm.left and hand.left moves both roles, so neither may keep a
    // constraint.
    test::set_at(revised, "roles/hand.left/node", "LowerArm.L");
    test::set_at(revised, "roles/head/constraint", parse(R"({"twist_axis": [1, 0, 0], "swing_limit_degrees": 1,
        "twist_min_degrees": 0, "twist_max_degrees": 0})"));

    const JsonValue kept = _retain_v5_constraints(active, revised);
    const JsonValue& roles = *kept.find("roles");
    // Head keeps its node, so the active constraint replaces the one written into the draft.
    EXPECT_EQ(*roles.find("head")->find("constraint"),
              *active.find("rig")->find("roles")->find("head")->find("constraint"));
    EXPECT_FALSE(roles.find("lower_arm.left")->contains("constraint"));
    EXPECT_FALSE(roles.find("hand.left")->contains("constraint"));

    // Only a v5 source in humanoid mode carries constraints over.
    JsonValue v4_active = active;
    v4_active.set("schema", "orvo-character-source-v4");
    // In each case with no carry-over, the revised rig comes back equal to its input.
    EXPECT_EQ(_retain_v5_constraints(v4_active, revised), revised);
    JsonValue clips_only = revised;
    clips_only.set("mode", "authored-clips-only");
    EXPECT_EQ(_retain_v5_constraints(active, clips_only), clips_only);
    JsonValue odd_roles = revised;
    odd_roles.set("roles", JsonValue::array());
    EXPECT_EQ(_retain_v5_constraints(active, odd_roles), odd_roles);
}

// The result schema is v5 when the source was v5 or the draft is v3, and v4 otherwise.
TEST(RigDraft, SchemaRigAndMotionFollowTheDraftAndTheSource) {
    struct Case {
        int source;
        std::string_view draft;
        std::string_view schema;
        bool motion_kept;  // the source's secondary motion is still there
    };
    const std::vector<Case> cases = {
        {3, RIG_DRAFT_SCHEMA_V1, "orvo-character-source-v4", false},
        {4, RIG_DRAFT_SCHEMA_V2, "orvo-character-source-v4", false},
        {5, RIG_DRAFT_SCHEMA_V1, "orvo-character-source-v5", true},
        {4, RIG_DRAFT_SCHEMA_V3, "orvo-character-source-v5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " " + std::string(c.draft));
        const JsonValue active = valid_manifest(c.source);
        const RigDraft draft = _validated_rig_draft(rig_draft(c.draft));
        JsonValue manifest = active;
        _apply_rig_draft(manifest, active, draft);
        EXPECT_EQ(manifest.find("schema")->as_string(), c.schema);
        // Secondary motion survives from a v5 source under a non-motion draft, and comes from the
        // draft when the draft is v3. Otherwise there is none.
        EXPECT_EQ(manifest.contains("secondary_motion"), c.motion_kept || c.draft == RIG_DRAFT_SCHEMA_V3);
        // Every result must still validate against the fixture report.
        EXPECT_TRUE(manifest_errors(manifest).empty()) << join_lines(manifest_errors(manifest));
    }
    // A motion contract with null secondary motion removes it from a v5 source and replaces constraints too.
    const JsonValue active = valid_manifest(5);
    JsonValue null_motion = rig_draft(RIG_DRAFT_SCHEMA_V3);
    null_motion.set("secondary_motion", nullptr);
    JsonValue manifest = active;
    // Unlike the v5 source with a v1 draft above, the head constraint is not retained here.
    _apply_rig_draft(manifest, active, _validated_rig_draft(null_motion));
    EXPECT_FALSE(manifest.contains("secondary_motion"));
    EXPECT_FALSE(manifest.find("rig")->find("roles")->find("head")->contains("constraint"));
}

}  // namespace
}  // namespace orvo::manager
