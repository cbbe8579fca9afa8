// The Workshop build draft: every check before the character directory is read, and the manifest it makes.
#include "manager/workshop_draft.hpp"

#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/errors.hpp"
#include "manager/support/directory_state.hpp"
#include "probe/manifest/manifest.hpp"
#include "support/manifest_fixtures.hpp"

namespace orvo::manager {
namespace {
using test::message_of;
using test::valid_manifest;

// Sixty-four lowercase hex digits are accepted by the draft check; the uppercase and "absent"
// variants below are refused with one shared message.
const std::string BASE_DIGEST(64, 'a');

// Starts from the rig of a v4 manifest and renames its schema. Rig drafts after v1 also get an
// empty disabled_semantics list, and v3 also gets a null secondary_motion, so each rig schema used
// below is accepted.
JsonValue workshop_draft(std::string_view rig_schema = RIG_DRAFT_SCHEMA_V1) {
    JsonValue rig = *valid_manifest(4).find("rig");
    rig.set("schema", rig_schema);
    if (rig_schema != RIG_DRAFT_SCHEMA_V1) rig.set("disabled_semantics", JsonValue::array());
    if (rig_schema == RIG_DRAFT_SCHEMA_V3) rig.set("secondary_motion", nullptr);
    std::string canvas;
    // 6,400 repetitions of "0f" give exactly the 12,800 lowercase hex characters the draft
    // requires. They decode to 6,400 bytes of 0x0f.
    for (int i = 0; i < 6400; ++i) canvas += "0f";
    return JsonValue::object({
        {"schema", WORKSHOP_DRAFT_SCHEMA},
        {"base_cache_source_digest", BASE_DIGEST},
        {"display_name", "Zo\u00eb Quickfoot"},
        {"short_name", "Zo\u00eb"},
        {"narration_name", "Zoe Quickfoot"},
        {"sort_label", "Quickfoot, Zo\u00eb"},
        {"donor", "heath"},
        {"vehicles", JsonValue::array({"plane"})},
        {"minimap_rgb", JsonValue::array({1, 2, 3})},
        {"portrait_rgba_hex", canvas},
        {"rig_draft", rig},
    });
}

// Each bad value breaks one rule. 97 bytes exceeds the 96 bound, a zero-width space and DEL are
// not printable, and the trailing combining mark is not NFC. Blank, empty and non-string values
// all count as empty, and the last value's three bytes do not decode as UTF-8.
TEST(WorkshopIdentityName, EachRuleHasItsMessage) {
    struct Case {
        JsonValue value;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {JsonValue(std::string(97, 'a')), "must be bounded printable UTF-8"},
        {JsonValue("Zo\u200be"), "must be bounded printable UTF-8"},
        {JsonValue("Zoe\x7f"), "must be bounded printable UTF-8"},
        {JsonValue("Zoe\u0308"), "must use NFC-normalized Unicode"},
        {JsonValue("   "), "must be non-empty printable UTF-8"},
        {JsonValue(""), "must be non-empty printable UTF-8"},
        {JsonValue(7), "must be non-empty printable UTF-8"},
        {JsonValue(std::string("\xed\xa0\x80", 3)), "is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        // The label passed in starts every message, so "display name" followed by the problem text
        // must match exactly.
        EXPECT_EQ(message_of([&] { _workshop_identity_name(c.value, "display name", 96); }),
                  "display name " + c.problem);
    }
    // 96 bytes of two-byte letters pass.
    std::string cyrillic;
    // Forty-eight copies reach the bound exactly, and the accepted name is returned as given, not
    // rewritten.
    for (int i = 0; i < 48; ++i) cyrillic += "\u0416";
    EXPECT_EQ(_workshop_identity_name(JsonValue(cyrillic), "sort label", 96), cyrillic);
}

TEST(WorkshopDraftChecks, EachMemberIsCheckedInOrderWithItsOwnMessage) {
    struct Case {
        std::string name;
        std::function<void(JsonValue&)> edit;
        std::string message;
    };
    // Each case edits its own fresh valid draft. Cases with two faults show the order of the
    // checks.
    const std::vector<Case> cases = {
        {"members",
         [](JsonValue& d) {
             // Member checks run first and report unknown and missing members together in one
             // message.
             d.erase("sort_label");
             d.set("notes", "x");
         },
         "invalid Workshop build draft (unknown: notes; missing: sort_label)"},
        {"schema", [](JsonValue& d) { d.set("schema", "orvo-workshop-build-v2"); },
         "invalid Workshop build draft (unsupported schema)"},
        {"base upper case", [](JsonValue& d) { d.set("base_cache_source_digest", std::string(64, 'A')); },
         "Workshop draft base digest is invalid"},
        {"base absent", [](JsonValue& d) { d.set("base_cache_source_digest", "absent"); },
         "Workshop draft base digest is invalid"},
        {"display name first",
         [](JsonValue& d) {
             // Both names are blank; only the display name, checked earlier, is reported.
             d.set("display_name", " ");
             d.set("short_name", " ");
         },
         "display name must be non-empty printable UTF-8"},
        {"short name", [](JsonValue& d) { d.set("short_name", std::string(97, 'b')); },
         "short name must be bounded printable UTF-8"},
        {"narration name", [](JsonValue& d) { d.set("narration_name", "Zoe\u0308"); },
         "narration name must use NFC-normalized Unicode"},
        {"sort label", [](JsonValue& d) { d.set("sort_label", nullptr); },
         "sort label must be non-empty printable UTF-8"},
        {"donor", [](JsonValue& d) { d.set("donor", "oak"); }, "gameplay donor must name a built-in racer"},
        {"vehicles",
         [](JsonValue& d) {
             // Duplicate entries fail the uniqueness part of the vehicle rule even though "car"
             // itself is allowed.
             d.set("vehicles", JsonValue::array({"car", "car"}));
         },
         "vehicle compatibility must contain one or more unique car, hovercraft, or plane entries"},
        {"colour",
         [](JsonValue& d) {
             // A boolean is not a byte, so the whole triple is refused.
             d.set("minimap_rgb", JsonValue::array({true, 0, 0}));
         },
         "minimap RGB must contain three bytes"},
        {"canvas short", [](JsonValue& d) { d.set("portrait_rgba_hex", std::string(12799, '0')); },
         "portrait RGBA must be exactly 12,800 lowercase hex characters"},
        {"canvas upper case", [](JsonValue& d) { d.set("portrait_rgba_hex", "A" + std::string(12799, '0')); },
         "portrait RGBA must be exactly 12,800 lowercase hex characters"},
        {"canvas kind", [](JsonValue& d) { d.set("portrait_rgba_hex", 0); },
         "portrait RGBA must be exactly 12,800 lowercase hex characters"},
        {"rig list", [](JsonValue& d) { d.set("rig_draft", JsonValue::array()); }, "rig_draft must be an object"},
        {"rig members", [](JsonValue& d) { d.find("rig_draft")->erase("reviewed"); },
         "invalid rig draft (missing: reviewed)"},
    };
    for (const auto& c : cases) {
        JsonValue draft = workshop_draft();
        c.edit(draft);
        EXPECT_EQ(message_of([&] { _validated_workshop_draft(draft); }), c.message) << c.name;
    }
    // The unedited draft passes, and its fields come back decoded.
    const WorkshopDraft valid = _validated_workshop_draft(workshop_draft());
    EXPECT_EQ(valid.base_cache_source_digest, BASE_DIGEST);
    // Each hex pair "0f" becomes one byte 0x0f, so 12,800 characters give 6,400 bytes, written
    // here as two halves of 3,200.
    EXPECT_EQ(valid.canvas_rgba, std::string(3200, '\x0f') + std::string(3200, '\x0f'));
    EXPECT_EQ(valid.minimap_rgb, (MinimapRgb{1, 2, 3}));
}

// Adds a bounding box from (-0.2, 0, -0.1) to (0.2, 1.2, 0.1) to the fixture report. The manifest
// is built from this report but validated below against the plain fixture report.
JsonValue report_with_bounds() {
    JsonValue report = test::fixture_inspection_report();
    report.set("bbox_min", JsonValue::array({-0.2, 0.0, -0.1}));
    report.set("bbox_max", JsonValue::array({0.2, 1.2, 0.1}));
    return report;
}

// Rows pair a source manifest version and rig draft schema with the schema and migration note the
// result must carry. In these rows the result is v5 when the source is v5 or the rig draft is v3,
// and v4 otherwise. Only the v1 source reports a lossless transform migration.
TEST(WorkshopManifest, AnyActiveSchemaBecomesARigManifestWithTheDraftApplied) {
    struct Case {
        int source;
        std::string_view rig;
        std::string_view schema;
        std::string_view migration;
    };
    const std::vector<Case> cases = {
        {1, RIG_DRAFT_SCHEMA_V1, "orvo-character-source-v4", "legacy v1 transform migrated losslessly; identity added"},
        {2, RIG_DRAFT_SCHEMA_V2, "orvo-character-source-v4", "identity updated"},
        {2, RIG_DRAFT_SCHEMA_V3, "orvo-character-source-v5", "identity updated"},
        {4, RIG_DRAFT_SCHEMA_V1, "orvo-character-source-v4", "identity updated"},
        {5, RIG_DRAFT_SCHEMA_V2, "orvo-character-source-v5", "identity updated"},
    };
    for (const auto& c : cases) {
        // Tags any failure with the row's source version and rig schema, since several rows expect
        // the same output schema.
        SCOPED_TRACE(std::to_string(c.source) + " " + std::string(c.rig));
        const JsonValue active = valid_manifest(c.source);
        const WorkshopDraft draft = _validated_workshop_draft(workshop_draft(c.rig));
        const WorkshopManifest result = _workshop_manifest(active, report_with_bounds(), draft);
        const JsonValue& manifest = result.manifest;
        EXPECT_EQ(result.migration, c.migration);
        EXPECT_EQ(manifest.find("schema")->as_string(), c.schema);
        EXPECT_EQ(manifest.find("display_name")->as_string(), "Zo\u00eb Quickfoot");
        // The draft's short, narration and sort names and its minimap colour go into identity
        // beside a portrait file entry, while display_name stays at the top level. Both sides pass
        // through _json_bytes, so their serialized text is compared.
        EXPECT_EQ(_json_bytes(*manifest.find("identity")), _json_bytes(json_loads_strict(R"({"portrait_file":
            "portrait.png", "portrait_sha256": "0000000000000000000000000000000000000000000000000000000000000000",
            "minimap_rgb": [1, 2, 3], "short_name": "Zo\u00eb", "narration_name": "Zoe Quickfoot",
            "sort_label": "Quickfoot, Zo\u00eb"})")));
        // gameplay carries exactly the draft's donor and vehicles, nothing from the active
        // manifest.
        EXPECT_EQ(*manifest.find("gameplay"), json_loads_strict(R"({"donor": "heath", "vehicles": ["plane"]})"));
        // Each built manifest must also pass the probe's own manifest validation with no errors.
        const auto errors = probe::validate_manifest(manifest, test::fixture_inspection_report());
        EXPECT_TRUE(errors.empty()) << join_lines(errors);
    }
}

// A v1 manifest with car and hovercraft keeps presentation contexts for both, in order after
// "select", and gains "plane" last. Meanwhile gameplay vehicles are replaced by the draft's list
// alone.
TEST(WorkshopManifest, LegacyVehiclesKeepTheirMigratedContextsBesideTheNewSeat) {
    JsonValue active = valid_manifest(1);
    test::set_at(active, "gameplay/vehicles", JsonValue::array({"car", "hovercraft"}));
    const WorkshopManifest result =
        _workshop_manifest(active, report_with_bounds(), _validated_workshop_draft(workshop_draft()));
    const JsonValue& contexts = *result.manifest.find("presentation")->find("contexts");
    std::vector<std::string> names;
    for (const auto& member : contexts.as_object()) names.push_back(member.key);
    EXPECT_EQ(names, (std::vector<std::string>{"select", "car", "hovercraft", "plane"}));
    EXPECT_EQ(*result.manifest.find("gameplay")->find("vehicles"), JsonValue::array({"plane"}));
}

// From a v5 manifest the rig is copied unchanged from the active manifest rather than rebuilt from
// the draft's v1 rig, and secondary_motion survives.
TEST(WorkshopManifest, ConstraintsAreKeptAgainstTheManifestBeforeTheUpgrade) {
    const JsonValue active = valid_manifest(5);
    const WorkshopManifest result =
        _workshop_manifest(active, report_with_bounds(), _validated_workshop_draft(workshop_draft()));
    EXPECT_EQ(*result.manifest.find("rig"), *active.find("rig"));
    EXPECT_TRUE(result.manifest.contains("secondary_motion"));
}

}  // namespace
}  // namespace orvo::manager
