// The manifest validator's core fields: top level, licence, animations, gameplay, presentation and
// sockets, and the order of lines across blocks.
#include <gtest/gtest.h>

#include "manifest_cases.hpp"

namespace orvo::probe {
namespace {

// The one line expected whether the schema is unknown, missing or not a string. Its five names are
// the versions that FixturesAreValidForTheirSchema walks through.
const std::string SCHEMA_LINE =
    "manifest.schema must be one of: orvo-character-source-v1, orvo-character-source-v2, "
    "orvo-character-source-v3, orvo-character-source-v4, orvo-character-source-v5";
// Expected for a donor in the wrong case, a donor that is not a string and a missing donor. The
// same text is expected again in the block-order test.
const std::string DONOR_LINE =
    "manifest.gameplay.donor must name a built-in racer: alder, bramble, clover, dunlin, egret, fern, gannet, heath, "
    "ivy, juniper";

// The other tests start from these fixtures and change one field, so a clean fixture means every
// line they see comes from that change.
TEST(Manifest, FixturesAreValidForTheirSchema) {
    for (int version = 1; version <= 5; ++version) {
        EXPECT_EQ(lines_of(test::valid_manifest(version)), std::vector<std::string>{}) << "v" << version;
    }
}

TEST(Manifest, TopLevelFields) {
    // Shared by both ends of the length range: 1 character and 65 characters fail, while 2 and 64
    // pass. It is also shared by an uppercase letter, a trailing newline, a boolean and a missing
    // id. The accepted "x-y.z_0" shows that hyphen, dot and underscore are allowed in a slug.
    const std::string slug = "manifest.id must be a 2-64 character lowercase slug";
    // The bound is counted in bytes: 96 one-byte letters pass, 97 fail. It is also the line for
    // blank text, a zero-width character and null, while a non-NFC name gets its own separate
    // line.
    const std::string name = "manifest.display_name must be 1-96 printable UTF-8 bytes";
    // Judging by the cases, each entry gives a schema version, a slash path into that version's
    // fixture, JSON text to put there (or ERASE to remove it), and every line the validator must
    // return, with an empty list meaning the manifest still passes.
    const ManifestCase cases[] = {
        {2, "extra", "1", {"manifest contains unknown field 'extra'"}},
        {2, "model", "5", {}},  // model, model_sha256 and license_file are allowed and not judged
        {2, "model_sha256", "null", {}},
        {2, "license_file", "[]", {}},
        // An unknown schema: the presentation's members are not judged, everything else is.
        {2, "schema", R"("orvo-character-source-v6")", {SCHEMA_LINE}},
        {2, "schema", ERASE, {SCHEMA_LINE}},
        {2, "schema", "2", {SCHEMA_LINE}},
        {2, "id", R"("a")", {slug}},
        {2, "id", R"("A1")", {slug}},
        {2, "id", R"("a1")", {}},
        {2, "id", R"("x-y.z_0")", {}},
        {2, "id", "\"" + std::string(64, 'a') + "\"", {}},
        {2, "id", "\"" + std::string(65, 'a') + "\"", {slug}},
        {2, "id", R"("ab\n")", {slug}},
        {2, "id", "true", {slug}},
        {2, "id", ERASE, {slug}},
        {2, "display_name", R"("   ")", {name}},
        {2, "display_name", R"("a\u200bb")", {name}},
        {2, "display_name", "\"" + std::string(96, 'x') + "\"", {}},
        {2, "display_name", "\"" + std::string(97, 'x') + "\"", {name}},
        {2,
         "display_name",
         R"("\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435\u0435")",
         {}},  // 48 Cyrillic letters: 96 bytes
        {2, "display_name", "null", {name}},
        {2, "display_name", R"("e\u0301")", {"manifest.display_name must use NFC-normalized Unicode"}},
        {2, "display_name", R"("\u00e9")", {}},
        {2, "renderer_profile", R"("modern-skeletal-v2")", {"manifest.renderer_profile must be 'modern-skeletal-v1'"}},
        {2, "renderer_profile", "{}", {"manifest.renderer_profile must be 'modern-skeletal-v1'"}},
    };
    expect_lines(cases);
}

TEST(Manifest, License) {
    // Parse failures follow this prefix with a byte offset. For example, in "(MIT) WITH X" the
    // characters "(MIT) " take bytes 0 to 5, so WITH is reported at byte 6.
    const std::string spdx_prefix = "manifest.license.spdx is not a structurally valid SPDX expression: ";
    const ManifestCase cases[] = {
        {2, "license", ERASE, {"manifest.license object is required"}},
        {2, "license", R"("MIT")", {"manifest.license object is required"}},
        {2, "license/zeta", "1", {"manifest.license contains unknown field 'zeta'"}},
        {2, "license/spdx", ERASE, {"manifest.license.spdx is required"}},
        {2, "license/attribution", R"("  ")", {"manifest.license.attribution is required"}},
        {2, "license/source_url", "42", {"manifest.license.source_url is required"}},
        // A tab is blank and also refused by the printable profile.
        {2,
         "license/attribution",
         R"("\t")",
         {"manifest.license.attribution is required",
          "manifest.license.attribution exceeds its bounded printable profile"}},
        {2, "license/attribution", "\"" + std::string(256, 'a') + "\"", {}},
        {2,
         "license/attribution",
         "\"" + std::string(257, 'a') + "\"",
         {"manifest.license.attribution exceeds its bounded printable profile"}},
        {2,
         "license/source_url",
         "\"" + std::string(2049, 'u') + "\"",
         {"manifest.license.source_url exceeds its bounded printable profile"}},
        {2, "license/source_url", R"("not a URL at all")", {}},  // free text, never parsed
        // An spdx outside its profile is not parsed as an expression.
        {2, "license/spdx", R"("MIT\u2028")", {"manifest.license.spdx exceeds its bounded printable profile"}},
        {2,
         "license/spdx",
         "\"MIT OR " + std::string(122, 'a') + "\"",
         {"manifest.license.spdx exceeds its bounded printable profile"}},
        {2, "license/spdx", R"("NONE")", {spdx_prefix + "invalid SPDX license identifier 'NONE' at byte 0"}},
        {2, "license/spdx", R"("MIT \u00e9")", {spdx_prefix + "SPDX expressions use ASCII identifiers and operators"}},
        {2,
         "license/spdx",
         R"("(MIT) WITH X")",
         {spdx_prefix + "SPDX WITH at byte 6 must follow one license identifier, not a parenthesized expression"}},
    };
    expect_lines(cases);
}

TEST(Manifest, Animations) {
    // Clip names are matched exactly, so "Run" and "idle" fail where "Idle" passes. "$bind" is
    // accepted only as the fallback, never as a state mapping. For disabled_states, a non-array, a
    // duplicate or a non-string all give the single count line. Otherwise the
    // unsupported-semantics line comes before the unmapped line, and each keeps the names in the
    // order they were given.
    const ManifestCase cases[] = {
        {2, "animations", ERASE, {"manifest.animations.fallback is required"}},
        {2, "animations", "[]", {"manifest.animations.fallback is required"}},
        {2, "animations/fallback", "5", {"manifest.animations.fallback is required"}},
        {2, "animations/fallback", R"("Run")", {"manifest.animations.fallback does not name a GLB animation"}},
        {2, "animations/fallback", R"("idle")", {"manifest.animations.fallback does not name a GLB animation"}},
        {2, "animations/fallback", R"("$bind")", {}},
        {2, "animations/extra", "{}", {"manifest.animations contains unknown field 'extra'"}},
        {2, "animations/states", ERASE, {}},
        {2, "animations/states", "[]", {"manifest.animations.states must be an object"}},
        {2, "animations/states", "null", {"manifest.animations.states must be an object"}},
        {2,
         "animations/states/fallback",
         R"("Idle")",
         {"animation mapping 'fallback' is reserved; use manifest.animations.fallback instead"}},
        {2,
         "animations/states/Race.Steer",
         R"("Steer")",
         {"animation mapping 'Race.Steer' does not name a GLB animation"}},
        {2,
         "animations/states/race.steer",
         R"("$bind")",
         {"animation mapping 'race.steer' does not name a GLB animation"}},
        {2, "animations/states/race.steer", "1", {"animation mapping 'race.steer' does not name a GLB animation"}},
        {2, "animations/states/custom.wave", R"("Idle")", {}},  // any semantic slug may map a clip
        {2, "animations/disabled_states", ERASE, {}},
        {2,
         "animations/disabled_states",
         R"("race.steer")",
         {"manifest.animations.disabled_states must contain at most 64 unique semantic names"}},
        {2,
         "animations/disabled_states",
         R"(["race.steer", "race.steer"])",
         {"manifest.animations.disabled_states must contain at most 64 unique semantic names"}},
        {2,
         "animations/disabled_states",
         "[1]",
         {"manifest.animations.disabled_states must contain at most 64 unique semantic names"}},
        {2, "animations/disabled_states", R"(["race.steer", "select.idle"])", {}},
        {2,
         "animations/disabled_states",
         R"(["race.boost"])",
         {"manifest.animations.disabled_states names unmapped states: race.boost"}},
        {2,
         "animations/disabled_states",
         R"(["race.land", "custom.wave", "race.boost", "Odd name"])",
         {"manifest.animations.disabled_states contains unsupported engine semantics: custom.wave, Odd name",
          "manifest.animations.disabled_states names unmapped states: race.land, custom.wave, race.boost, Odd name"}},
        // A name that would break the message line is shown in the quoted form.
        {2,
         "animations/disabled_states",
         R"(["a\nb"])",
         {"manifest.animations.disabled_states contains unsupported engine semantics: 'a\\nb'",
          "manifest.animations.disabled_states names unmapped states: 'a\\nb'"}},
    };
    expect_lines(cases);
}

// The v2 fixture already maps two states, so 62 more reach the 64-mapping limit exactly, and one
// more goes past it.
TEST(Manifest, AnimationCountsAndStatesNamingOnlyClips) {
    JsonValue manifest = test::valid_manifest(2);
    JsonValue* states = manifest.find("animations")->find("states");
    for (int i = 0; i < 62; ++i) states->set("custom.s" + std::to_string(i), "Idle");
    EXPECT_EQ(lines_of(manifest), std::vector<std::string>{});  // 64 entries: 2 + 62
    states->set("custom.more", "Idle");
    EXPECT_EQ(lines_of(manifest), std::vector<std::string>{"manifest.animations.states exceeds 64 mappings"});

    // custom.s62 to custom.s64 are unmapped and every custom name is unsupported, yet only the
    // count line appears. Once the list breaks the count rule, its names are not checked against
    // states or engine semantics.
    JsonValue disabled = JsonValue::array();
    for (int i = 0; i < 65; ++i) disabled.push_back("custom.s" + std::to_string(i));
    test::set_at(manifest, "animations/disabled_states", disabled);
    EXPECT_EQ(lines_of(manifest),
              (std::vector<std::string>{"manifest.animations.states exceeds 64 mappings",
                                        "manifest.animations.disabled_states must contain at most 64 unique semantic "
                                        "names"}));

    // Clip names come from the report; an unnamed clip is known by its default name there.
    JsonValue bind_only = test::valid_manifest(2);
    // With fallback "$bind" and no states, an empty clip list in the report is enough, so "$bind"
    // needs no clip.
    test::set_at(bind_only, "animations", json(R"({"fallback": "$bind"})"));
    // The second argument stands in for the model inspection report; its "animations" entries
    // supply the clip names that mappings are checked against.
    EXPECT_EQ(validate_manifest(bind_only, json(R"({"animations": []})")), std::vector<std::string>{});
    test::set_at(bind_only, "animations/states", json(R"({"race.steer": "animation_0"})"));
    EXPECT_EQ(validate_manifest(bind_only, json(R"({"animations": [{"index": 0, "name": "animation_0"}]})")),
              std::vector<std::string>{});
    // The clip still has index 0, but its reported name is now "$bind". Matching goes by the
    // reported name, not the index, so "animation_0" no longer resolves.
    EXPECT_EQ(validate_manifest(bind_only, json(R"({"animations": [{"index": 0, "name": "$bind"}]})")),
              std::vector<std::string>{"animation mapping 'race.steer' does not name a GLB animation"});
}

TEST(Manifest, Gameplay) {
    // The donor must match a listed lowercase name exactly; "juniper", the last one, passes.
    // Vehicles are checked for unknown names before duplicates, so ["car", 1, "car"] reports only
    // the unsupported entry. A valid vehicle list is then checked against presentation.contexts,
    // and the v2 fixture has no hovercraft context.
    const ManifestCase cases[] = {
        {2, "gameplay", ERASE, {"manifest.gameplay object is required"}},
        {2, "gameplay/extra", "0", {"manifest.gameplay contains unknown field 'extra'"}},
        {2, "gameplay/donor", R"("Alder")", {DONOR_LINE}},
        {2, "gameplay/donor", R"(["alder"])", {DONOR_LINE}},
        {2, "gameplay/donor", ERASE, {DONOR_LINE}},
        {2, "gameplay/donor", R"("juniper")", {}},
        {2, "gameplay/vehicles", "[]", {"manifest.gameplay.vehicles must be a non-empty array"}},
        {2, "gameplay/vehicles", R"("car")", {"manifest.gameplay.vehicles must be a non-empty array"}},
        // Contexts are required only for vehicle names, so a bad vehicle list gives one line.
        {2, "gameplay/vehicles", R"(["car", "boat"])", {"manifest.gameplay.vehicles contains an unsupported vehicle"}},
        {2, "gameplay/vehicles", R"(["car", "car"])", {"manifest.gameplay.vehicles must not contain duplicates"}},
        {2,
         "gameplay/vehicles",
         R"(["car", 1, "car"])",
         {"manifest.gameplay.vehicles contains an unsupported vehicle"}},
        {2,
         "gameplay/vehicles",
         R"(["plane", "car", "hovercraft"])",
         {"manifest.presentation.contexts is missing: hovercraft"}},
    };
    expect_lines(cases);
}

TEST(Manifest, CalibratedPresentation) {
    // Every line about the car context starts with this path, followed either by a member name or
    // by " must be an object".
    const std::string car = "manifest.presentation.contexts.car";
    // Ranges are inclusive: target_height_m passes at 0.1 and 10, lod_bias at -4, translation at
    // 10, and scale at 5. Values just outside, values of another type and missing values all fail.
    // lod_bias may be left out, but target_height_m may not. A hovercraft context is a known name
    // even when hovercraft is not a listed vehicle, and an empty one gets a line for each of its
    // three required members. select needs the "ground" anchor and vehicles need "seat". A
    // rotation component above 1 or a fifth component reports only "bounded", with no
    // normalization line. [0, 0, 0.7071, 0.7071] has a squared length of about 0.99998 and still
    // passes, so the normalization test allows some tolerance.
    const ManifestCase cases[] = {
        {2, "presentation", ERASE, {"manifest.presentation object is required"}},
        {2, "presentation", "[]", {"manifest.presentation object is required"}},
        {2, "presentation/scale", "[1, 1, 1]", {"manifest.presentation contains unknown field 'scale'"}},
        {2,
         "presentation/source_forward",
         R"("+y")",
         {"manifest.presentation.source_forward must be +z, -z, +x, or -x"}},
        {2, "presentation/source_forward", "null", {"manifest.presentation.source_forward must be +z, -z, +x, or -x"}},
        {2, "presentation/source_forward", R"("-x")", {}},
        {2, "presentation/target_height_m", "0.1", {}},
        {2, "presentation/target_height_m", "10", {}},
        {2,
         "presentation/target_height_m",
         "0.09999",
         {"manifest.presentation.target_height_m must be between 0.1 and 10"}},
        {2,
         "presentation/target_height_m",
         "10.5",
         {"manifest.presentation.target_height_m must be between 0.1 and 10"}},
        {2,
         "presentation/target_height_m",
         "true",
         {"manifest.presentation.target_height_m must be between 0.1 and 10"}},
        {2,
         "presentation/target_height_m",
         ERASE,
         {"manifest.presentation.target_height_m must be between 0.1 and 10"}},
        {2, "presentation/lod_bias", ERASE, {}},
        {2, "presentation/lod_bias", "-4", {}},
        {2, "presentation/lod_bias", "4.5", {"manifest.presentation.lod_bias must be between -4 and 4"}},
        {2, "presentation/lod_bias", "null", {"manifest.presentation.lod_bias must be between -4 and 4"}},
        {2, "presentation/contexts", ERASE, {"manifest.presentation.contexts object is required"}},
        {2, "presentation/contexts/boat", "{}", {"manifest.presentation.contexts contains unknown context 'boat'"}},
        {2, "presentation/contexts/plane", ERASE, {"manifest.presentation.contexts is missing: plane"}},
        {2,
         "presentation/contexts/hovercraft",
         R"({"anchor": "seat", "translation_m": [0, 0, 0], "rotation_xyzw": [0, 0, 0, 1]})",
         {}},
        {2,
         "presentation/contexts/hovercraft",
         "{}",
         {"manifest.presentation.contexts.hovercraft.anchor must be 'seat'",
          "manifest.presentation.contexts.hovercraft.translation_m must contain three finite values between -10 and 10",
          "manifest.presentation.contexts.hovercraft.rotation_xyzw must be a bounded quaternion"}},
        {2,
         "presentation/contexts/select/anchor",
         R"("seat")",
         {"manifest.presentation.contexts.select.anchor must be 'ground'"}},
        {2, "presentation/contexts/car/anchor", R"("ground")", {car + ".anchor must be 'seat'"}},
        {2, "presentation/contexts/car", "5", {car + " must be an object"}},
        {2, "presentation/contexts/car/offset", "0", {car + " contains unknown field 'offset'"}},
        {2, "presentation/contexts/car/translation_m", "[0, 0, 10]", {}},
        {2,
         "presentation/contexts/car/translation_m",
         "[0, 0, 10.001]",
         {car + ".translation_m must contain three finite values between -10 and 10"}},
        {2,
         "presentation/contexts/car/translation_m",
         "[0, 0]",
         {car + ".translation_m must contain three finite values between -10 and 10"}},
        {2,
         "presentation/contexts/car/translation_m",
         "[0, false, 0]",
         {car + ".translation_m must contain three finite values between -10 and 10"}},
        {2, "presentation/contexts/car/rotation_xyzw", "[0, 0, 0.7071, 0.7071]", {}},
        {2,
         "presentation/contexts/car/rotation_xyzw",
         "[0, 0, 0, 1.1]",
         {car + ".rotation_xyzw must be a bounded quaternion"}},
        {2, "presentation/contexts/car/rotation_xyzw", "[0, 0, 0, 0.9]", {car + ".rotation_xyzw must be normalized"}},
        {2,
         "presentation/contexts/car/rotation_xyzw",
         "[0, 0, 0, 1, 0]",
         {car + ".rotation_xyzw must be a bounded quaternion"}},
        {2, "presentation/contexts/car/scale", "5", {}},
        {2, "presentation/contexts/car/scale", "0.05", {car + ".scale must be between 0.1 and 5"}},
        {2, "presentation/contexts/car/scale", R"("1")", {car + ".scale must be between 0.1 and 5"}},
    };
    expect_lines(cases);
}

TEST(Manifest, TransformPresentationOfSchemaV1) {
    // Schema v1 uses a single transform instead of contexts. Its scale and translation components
    // fail at zero or beyond 1000 in size, and pass at 0.001, 1000 and -1000. A rotation that is
    // out of bounds but numeric, such as 2, 1e200 or a 1 followed by 127 zeros, gets both the
    // bounds line and the normalization line. A non-number gets only the bounds line.
    const ManifestCase cases[] = {
        {1, "presentation/contexts", "{}", {"manifest.presentation contains unknown field 'contexts'"}},
        {1, "presentation/scale", "[0, 1, 1]", {"manifest.presentation.scale must contain 3 finite bounded numbers"}},
        {1, "presentation/scale", "[0.001, 1000, 1]", {}},
        {1, "presentation/scale", ERASE, {"manifest.presentation.scale must contain 3 finite bounded numbers"}},
        {1,
         "presentation/translation_m",
         "[0, 0, 1000.5]",
         {"manifest.presentation.translation_m must contain 3 finite bounded numbers"}},
        {1, "presentation/translation_m", "[-1000, 0, 1000]", {}},
        {1,
         "presentation/rotation_xyzw",
         "[2, 0, 0, 0]",
         {"manifest.presentation.rotation_xyzw must contain 4 finite bounded numbers",
          "manifest.presentation.rotation_xyzw must be normalized"}},
        {1, "presentation/rotation_xyzw", "[0, 0, 0, 0.9]", {"manifest.presentation.rotation_xyzw must be normalized"}},
        {1,
         "presentation/rotation_xyzw",
         "[0, 0, 0, 1e200]",
         {"manifest.presentation.rotation_xyzw must contain 4 finite bounded numbers",
          "manifest.presentation.rotation_xyzw must be normalized"}},
        {1,
         "presentation/rotation_xyzw",
         "[0, 0, 0, " + std::string("1") + std::string(127, '0') + "]",
         {"manifest.presentation.rotation_xyzw must contain 4 finite bounded numbers",
          "manifest.presentation.rotation_xyzw must be normalized"}},
        {1,
         "presentation/rotation_xyzw",
         "[0, 0, 0, true]",
         {"manifest.presentation.rotation_xyzw must contain 4 finite bounded numbers"}},
        {1, "presentation/lod_bias", "-5", {"manifest.presentation.lod_bias must be between -4 and 4"}},
        // The transform form does not depend on gameplay vehicles.
        {1, "gameplay/vehicles", R"(["hovercraft"])", {}},
    };
    expect_lines(cases);
}

TEST(Manifest, Sockets) {
    // One line covers an uppercase key, a blank node name and a null value. A non-NFC key gets its
    // own line in addition to this one.
    const std::string entry = "manifest.sockets must map non-empty semantic names to node names";
    // An empty sockets object reports both head and seat as missing, so those two are required,
    // while an extra lowercase key such as "hand" is accepted.
    const ManifestCase cases[] = {
        {2, "sockets", ERASE, {"manifest.sockets object is required"}},
        {2, "sockets", "[]", {"manifest.sockets object is required"}},
        {2, "sockets", "{}", {"manifest.sockets is missing: head, seat"}},
        {2, "sockets/head", ERASE, {"manifest.sockets is missing: head"}},
        {2, "sockets/hand", R"("Hand.L")", {}},
        {2, "sockets/Hand", R"("Hand.L")", {entry}},
        {2, "sockets/hand", R"(" ")", {entry}},
        {2, "sockets/seat", "null", {entry}},
        {2, "sockets/e\u0301ar", R"("Head")", {"manifest.sockets contains a non-NFC key", entry}},
    };
    expect_lines(cases);

    // The fixture has two sockets, head and seat, so 30 more make 32, the largest accepted count,
    // and "one.more" makes 33.
    JsonValue manifest = test::valid_manifest(2);
    JsonValue* sockets = manifest.find("sockets");
    for (int i = 0; i < 30; ++i) sockets->set("extra" + std::to_string(i), "Head");
    EXPECT_EQ(lines_of(manifest), std::vector<std::string>{});
    sockets->set("one.more", "Head");
    EXPECT_EQ(lines_of(manifest), std::vector<std::string>{"manifest.sockets exceeds 32 mappings"});
}

TEST(Manifest, EmptyOrNonObjectManifestListsEveryRequiredField) {
    // Any root that is not an object gives exactly these nine lines in block order, one for each
    // required field or block, and no unknown-field lines.
    const std::vector<std::string> expected = {
        SCHEMA_LINE,
        "manifest.id must be a 2-64 character lowercase slug",
        "manifest.display_name must be 1-96 printable UTF-8 bytes",
        "manifest.renderer_profile must be 'modern-skeletal-v1'",
        "manifest.license object is required",
        "manifest.animations.fallback is required",
        "manifest.gameplay object is required",
        "manifest.presentation object is required",
        "manifest.sockets object is required",
    };
    // An empty object and four non-objects (array, null, string, number) must all produce the same
    // list.
    for (auto text : {"{}", "[]", "null", "\"manifest\"", "7"}) {
        EXPECT_EQ(validate_manifest(json(text), test::fixture_inspection_report()), expected) << text;
    }
}

TEST(Manifest, LinesFollowTheBlockOrder) {
    // The changes are applied in scrambled order across every block of a v5 manifest, including
    // identity, rig and secondary_motion, so the expected list checks that output follows the
    // fixed block order and not the order of the edits.
    JsonValue manifest = test::valid_manifest(5);
    // zz is inserted before aa, yet the expected lines put aa first, so unknown top-level fields
    // are reported sorted.
    test::set_at(manifest, "zz", JsonValue(1));
    test::set_at(manifest, "aa", JsonValue(2));
    // A letter followed by a combining mark is not in NFC form. It gets only the NFC line, which
    // is reported before the unknown-field lines and the id line.
    test::set_at(manifest, "display_name", JsonValue("Fixture Rac\u0065\u0301"));
    test::set_at(manifest, "id", JsonValue("A"));
    // Together with removing head below, this checks that within sockets the missing line comes
    // before the entry line.
    test::set_at(manifest, "sockets/ear", JsonValue(""));
    test::erase_at(manifest, "sockets/head");
    test::set_at(manifest, "presentation/lod_bias", JsonValue(9));
    test::set_at(manifest, "gameplay/donor", JsonValue("nobody"));
    test::set_at(manifest, "animations/fallback", JsonValue("Run"));
    test::set_at(manifest, "license/spdx", JsonValue("NONE"));
    test::set_at(manifest, "secondary_motion/chains", JsonValue::array());
    test::set_at(manifest, "rig/reviewed", JsonValue("yes"));
    test::set_at(manifest, "identity/minimap_rgb", json("[1]"));
    // A default-constructed JsonValue in renderer_profile gets the same line as any other wrong
    // value.
    test::set_at(manifest, "renderer_profile", JsonValue());
    EXPECT_EQ(lines_of(manifest),
              (std::vector<std::string>{
                  "manifest.display_name must use NFC-normalized Unicode",
                  "manifest contains unknown field 'aa'",
                  "manifest contains unknown field 'zz'",
                  "manifest.id must be a 2-64 character lowercase slug",
                  "manifest.renderer_profile must be 'modern-skeletal-v1'",
                  "manifest.identity.minimap_rgb must contain three bytes",
                  "manifest.rig.reviewed must be a boolean",
                  "manifest.secondary_motion.chains must contain between 1 and 8 chains",
                  "manifest.license.spdx is not a structurally valid SPDX expression: invalid SPDX license identifier "
                  "'NONE' at byte 0",
                  "manifest.animations.fallback does not name a GLB animation",
                  DONOR_LINE,
                  "manifest.presentation.lod_bias must be between -4 and 4",
                  "manifest.sockets is missing: head",
                  "manifest.sockets must map non-empty semantic names to node names",
              }));
}

TEST(Manifest, EntriesAreReportedInDocumentOrder) {
    // The two state mappings are reported in the order they appear in the states object, z.clip
    // before a.clip. The unknown contexts aa and zz, inserted zz first, are reported sorted and
    // before any per-context line. Those per-context lines come car before plane, although plane's
    // scale was set first.
    JsonValue manifest = test::valid_manifest(2);
    test::set_at(manifest, "animations/states", json(R"({"z.clip": "Run", "a.clip": "Walk"})"));
    test::set_at(manifest, "presentation/contexts/plane/scale", JsonValue(0));
    test::set_at(manifest, "presentation/contexts/car/scale", JsonValue(0));
    test::set_at(manifest, "presentation/contexts/zz", JsonValue(0));
    test::set_at(manifest, "presentation/contexts/aa", JsonValue(0));
    EXPECT_EQ(lines_of(manifest), (std::vector<std::string>{
                                      "animation mapping 'z.clip' does not name a GLB animation",
                                      "animation mapping 'a.clip' does not name a GLB animation",
                                      "manifest.presentation.contexts contains unknown context 'aa'",
                                      "manifest.presentation.contexts contains unknown context 'zz'",
                                      "manifest.presentation.contexts.car.scale must be between 0.1 and 5",
                                      "manifest.presentation.contexts.plane.scale must be between 0.1 and 5",
                                  }));
}

}  // namespace
}  // namespace orvo::probe
