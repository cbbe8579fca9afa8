/*
 * Tests the compiler's definition step. Each test compiles a fixture model with a manifest edited
 * for one case, walks the cache through an independent reader, and checks section kinds, record
 * fields by byte offset, string-table offsets and the JSON report. Refusals are compared by exact
 * message text. They come either from the full compile helpers or from ModelFacts, which runs the
 * node, skin and definition builders directly, so the compiler's own checks run even where the
 * policy step would refuse first. A CacheWalk views its cache's bytes, so each CompiledCache stays
 * in a named variable while its walk is in use.
 */
#include "compiler/definition.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "compiler/accessor_reader.hpp"
#include "compiler/skins.hpp"
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"
#include "probe/glb/glb_container.hpp"
#include "probe/glb/glb_report.hpp"
#include "probe/image/png.hpp"
#include "support/cache_reader.hpp"
#include "support/fixture_model.hpp"
#include "support/manifest_fixtures.hpp"
#include "support/png_builder.hpp"

namespace orvo::compiler {
namespace {

using orvo::test::erase_at;
using orvo::test::set_at;

// Section kinds of a cache in table order.
std::vector<std::uint32_t> kinds(const test::CacheWalk& walk) {
    std::vector<std::uint32_t> out;
    for (const auto& section : walk.sections) out.push_back(section.kind);
    return out;
}

// Kinds 1 to 18 lead the section table for every schema; the first test appends each schema's
// optional kinds after them and expects kind 23 last.
std::vector<std::uint32_t> fixed_kinds() {
    std::vector<std::uint32_t> out;
    for (std::uint32_t kind = 1; kind <= 18; ++kind) out.push_back(kind);
    return out;
}

// For schemas 1 to 5, two compiles must give identical bytes and the reader must find no problems.
// The table must list the fixed kinds, then that schema's optional kinds, then kind 23, and the
// header's section count must agree.
TEST(Definition, EverySchemaGivesACompleteCache) {
    struct Case {
        int version;
        std::vector<std::uint32_t> optional_kinds;
    };
    // Optional kinds per schema in table order: 3 adds 19, 20 and 24, 4 adds 21 and 22 as well,
    // and 5 adds 25 to 27. Kind 24 therefore sits before 21 rather than in numeric order.
    const Case cases[] = {
        {1, {}}, {2, {}}, {3, {19, 20, 24}}, {4, {19, 20, 24, 21, 22}}, {5, {19, 20, 24, 21, 22, 25, 26, 27}},
    };
    std::string shared_sections;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const CompiledCache compiled = test::compile_fixture(c.version);
        // Compiling the same inputs a second time must give byte-identical output, so the compile
        // is deterministic.
        EXPECT_EQ(test::compile_fixture(c.version).bytes, compiled.bytes);
        const test::CacheWalk walk = test::walk_cache(compiled.bytes);
        EXPECT_THAT(walk.problems, testing::IsEmpty());
        std::vector<std::uint32_t> expected = fixed_kinds();
        expected.insert(expected.end(), c.optional_kinds.begin(), c.optional_kinds.end());
        expected.push_back(23);
        EXPECT_EQ(kinds(walk), expected);
        EXPECT_EQ(walk.section_count, expected.size());

        // The model's sections do not depend on the manifest's schema.
        std::string model_sections;
        // Kinds 2 to 13 are joined into one string; the first schema's result becomes the
        // reference that the other four must match.
        for (std::uint32_t kind = 2; kind <= 13; ++kind) model_sections += std::string(walk.find(kind)->bytes);
        if (shared_sections.empty()) shared_sections = model_sections;
        EXPECT_EQ(model_sections, shared_sections);
    }
}

// The compiled node graph, nodes and skins of a model, for running the definition steps directly on
// manifests that the policy step would refuse (the compiler's own cross-checks must hold without it).
class ModelFacts {
   public:
    // Parses the built GLB once, then runs the node-graph, node-record and skin builders in that
    // order, because node records need the graph and skins need the node records. The string table
    // and budget made here are local and are not the ones build() uses.
    explicit ModelFacts(const orvo::test::GlbBuilder& glb) : model_(glb.build()) {
        const probe::ParsedGlb parsed = probe::parse_glb(model_);
        document_ = parsed.document;
        // A GLB with no binary chunk gives an empty binary buffer here.
        binary_ = std::string(parsed.binary.value_or(""));
        // Inspected with the flag set to true. build() reads this public member on every call, so
        // a test can replace its bbox entries between builds.
        report = probe::inspect_glb_bytes(model_, true);
        const AccessorReader reader(document_, binary_);
        StringTable strings;
        PayloadBudget budget;
        graph_ = build_node_graph(document_);
        nodes_ = build_node_records(document_, graph_, strings);
        skins_ = build_skins(document_, reader, nodes_, strings, budget);
    }

    // Runs only the definition step on the prepared facts. Each call gets a fresh string table, so
    // repeated builds on one ModelFacts do not share strings.
    DefinitionSections build(const JsonValue& manifest, std::optional<std::string_view> portrait) const {
        StringTable strings;
        return build_definition(DefinitionInputs{manifest, report, graph_, nodes_, skins_, portrait}, strings);
    }

    // Returns the CompileError message, or "accepted" when the build succeeds; exceptions of other
    // types pass through to the test.
    std::string refusal(const JsonValue& manifest, std::optional<std::string_view> portrait) const {
        try {
            build(manifest, portrait);
        } catch (const CompileError& error) {
            return error.what();
        }
        return "accepted";
    }

    JsonValue report;  // the character-mode inspection; tests may change its bounds

   private:
    std::string model_;
    JsonValue document_;
    std::string binary_;
    NodeGraph graph_;
    NodeTable nodes_;
    SkinSections skins_;
};

// The walk views the cache's bytes, so the cache must outlive it.
test::CacheWalk walk_of(const CompiledCache&& compiled) = delete;
// Also fails the test if the reader reported any problem, so every test that uses it checks the
// cache's structure before any field.
test::CacheWalk walk_of(const CompiledCache& compiled) {
    test::CacheWalk walk = test::walk_cache(compiled.bytes);
    EXPECT_THAT(walk.problems, testing::IsEmpty());
    return walk;
}

// Offset of a text in the string table, or 0 when it is not there.
std::uint32_t offset_of(const test::CacheWalk& walk, std::string_view text) {
    // Kind 1 is the string table of NUL-terminated texts. Scanning starts at offset 1 so that 0
    // can mean "not found", and the first match wins: for a table holding "\0Idle\0Steer\0",
    // "Idle" is at 1 and "Steer" at 6.
    const std::string_view table = walk.find(1)->bytes;
    for (std::size_t at = 1; at < table.size();) {
        const std::size_t end = table.find('\0', at);
        if (table.substr(at, end - at) == text) return static_cast<std::uint32_t>(at);
        at = end + 1;
    }
    return 0;
}

// Reads n consecutive 32-bit floats from one record, starting at byte offset at: at 16 with n 3
// reads offsets 16, 20 and 24.
std::vector<float> floats(const test::CacheSection& section, std::size_t record, std::size_t at, std::size_t n) {
    std::vector<float> out;
    for (std::size_t k = 0; k < n; ++k) out.push_back(section.f32(record, at + 4 * k));
    return out;
}

// Narrows each double to float so that expectations compare exactly with the stored 32-bit values;
// 0.7071067811865476 becomes 0.70710677f.
std::vector<float> narrowed(std::initializer_list<double> values) {
    std::vector<float> out;
    for (double value : values) out.push_back(static_cast<float>(value));
    return out;
}

// The report must hold exactly these keys, each of the stated JSON kind, for every schema. The
// object size is compared too, so adding a report key means adding it to this list.
TEST(Definition, ReportKeysAreTypedForEverySchema) {
    enum Kind { TEXT, INTEGER, REAL, BOOLEAN, TEXTS, INTEGERS4, REALS3, NULLABLE_TEXT, NULLABLE_RGB };
    const std::vector<std::pair<std::string, Kind>> keys = {
        {"compiler", TEXT},
        {"format", TEXT},
        {"bytes", INTEGER},
        {"sha256", TEXT},
        {"source_sha256", TEXT},
        {"character_id", TEXT},
        {"display_name", TEXT},
        {"donor", TEXT},
        {"vehicle_mask", INTEGER},
        {"vertices", INTEGER},
        {"indices", INTEGER},
        {"triangles", INTEGER},
        {"primitives", INTEGER},
        {"lod_levels", INTEGER},
        {"materials", INTEGER},
        {"textures", INTEGER},
        {"encoded_texture_bytes", INTEGER},
        {"decoded_texture_bytes", INTEGER},
        {"ktx2_texture_count", INTEGER},
        {"ktx2_source_bytes", INTEGER},
        {"ktx2_etc1s_count", INTEGER},
        {"ktx2_uastc_count", INTEGER},
        {"ktx2_mip_levels_min", INTEGER},
        {"ktx2_mip_levels_max", INTEGER},
        {"authored_tangent_primitives", INTEGER},
        {"generated_tangent_primitives", INTEGER},
        {"authored_tangent_repaired_vertices", INTEGER},
        {"generated_tangent_degenerate_uv_triangles", INTEGER},
        {"tangent_fallback_vertices", INTEGER},
        {"normal_map_tangent_fallback_vertices", INTEGER},
        {"nodes", INTEGER},
        {"skins", INTEGER},
        {"joints", INTEGER},
        {"animations", INTEGER},
        {"animation_channels", INTEGER},
        {"motion_channels", INTEGER},
        {"static_animations", TEXTS},
        {"disabled_semantics", TEXTS},
        {"semantic_mask", INTEGER},
        {"disabled_semantic_mask", INTEGER},
        {"animation_keys", INTEGER},
        {"lod_vertices", INTEGERS4},
        {"lod_triangles", INTEGERS4},
        {"lod_primitives", INTEGERS4},
        {"semantics", INTEGER},
        {"sockets", INTEGER},
        {"source_schema", TEXT},
        {"source_forward", TEXT},
        {"source_height_m", REAL},
        {"target_height_m", REAL},
        {"ground_anchor_m", REALS3},
        {"attachment_contexts", TEXTS},
        {"calibration_explicit", BOOLEAN},
        {"identity_portrait", BOOLEAN},
        {"identity_short_name", NULLABLE_TEXT},
        {"identity_narration_name", NULLABLE_TEXT},
        {"identity_sort_label", NULLABLE_TEXT},
        {"identity_portrait_bytes", INTEGER},
        {"minimap_rgb", NULLABLE_RGB},
        {"rig_mode", NULLABLE_TEXT},
        {"rig_reviewed", BOOLEAN},
        {"rig_roles", INTEGER},
        {"joint_constraints", INTEGER},
        {"secondary_chains", INTEGER},
        {"secondary_joints", INTEGER},
        {"rig_role_mask", INTEGER},
    };
    // True when the value is an array whose elements all pass the predicate. A non-zero n also
    // fixes the length, and n of 0 allows any length, including an empty array.
    auto all_of = [](const JsonValue& value, std::size_t n, auto predicate) {
        if (!value.is_array() || (n != 0 && value.as_array().size() != n)) return false;
        return std::all_of(value.as_array().begin(), value.as_array().end(), predicate);
    };
    for (int version = 1; version <= 5; ++version) {
        SCOPED_TRACE(version);
        const JsonValue report = test::compile_fixture(version).report.to_json();
        EXPECT_EQ(report.as_object().size(), keys.size());
        for (const auto& [key, kind] : keys) {
            SCOPED_TRACE(key);
            const JsonValue* value = report.find(key);
            ASSERT_NE(value, nullptr);
            switch (kind) {
                case TEXT: EXPECT_TRUE(value->is_string()); break;
                // Counts must also be non-negative integers.
                case INTEGER: EXPECT_TRUE(value->is_integer() && value->integer_sign() >= 0); break;
                case REAL: EXPECT_TRUE(value->is_real()); break;
                case BOOLEAN: EXPECT_TRUE(value->is_bool()); break;
                case TEXTS: EXPECT_TRUE(all_of(*value, 0, [](const JsonValue& v) { return v.is_string(); })); break;
                case INTEGERS4:
                    EXPECT_TRUE(all_of(*value, 4, [](const JsonValue& v) { return v.is_integer(); }));
                    break;
                case REALS3: EXPECT_TRUE(all_of(*value, 3, [](const JsonValue& v) { return v.is_real(); })); break;
                case NULLABLE_TEXT: EXPECT_TRUE(value->is_null() || value->is_string()); break;
                case NULLABLE_RGB:
                    EXPECT_TRUE(value->is_null() ||
                                all_of(*value, 3, [](const JsonValue& v) { return v.is_integer(); }));
                    break;
            }
        }
        // Identity fields exist from schema 3 and rig fields from schema 4. Joint constraints and
        // secondary chains appear only in the schema 5 fixture.
        const bool identity = version >= 3, rig = version >= 4;
        // Schema names are indexed by version minus 1.
        EXPECT_EQ(report.find("source_schema")->as_string(),
                  probe::PACKAGE_SCHEMAS[static_cast<std::size_t>(version - 1)]);
        EXPECT_EQ(report.find("calibration_explicit")->as_bool(), version >= 2);
        EXPECT_EQ(report.find("identity_portrait")->as_bool(), identity);
        EXPECT_EQ(report.find("identity_portrait_bytes")->as_int64(),
                  identity ? static_cast<std::int64_t>(test::fixture_portrait().size()) : 0);
        EXPECT_EQ(report.find("identity_short_name")->is_null(), !identity);
        EXPECT_EQ(report.find("minimap_rgb")->is_null(), !identity);
        EXPECT_EQ(report.find("rig_mode")->is_null(), !rig);
        EXPECT_EQ(report.find("rig_reviewed")->as_bool(), rig);
        // The fixture maps 16 roles with one mask bit each, so the full mask is 0xFFFF.
        EXPECT_EQ(report.find("rig_roles")->as_int64(), rig ? 16 : 0);
        EXPECT_EQ(report.find("rig_role_mask")->as_int64(), rig ? 0xFFFF : 0);
        EXPECT_EQ(report.find("joint_constraints")->as_int64(), version == 5 ? 2 : 0);
        EXPECT_EQ(report.find("secondary_chains")->as_int64(), version == 5 ? 1 : 0);
        EXPECT_EQ(report.find("secondary_joints")->as_int64(), version == 5 ? 2 : 0);
        EXPECT_EQ(report.find("semantics")->as_int64(), 3);
        EXPECT_EQ(report.find("sockets")->as_int64(), 2);
        EXPECT_EQ(_json_bytes(*report.find("attachment_contexts")), "[\"select\",\"car\",\"plane\"]\n");
        EXPECT_EQ(_json_bytes(*report.find("disabled_semantics")), version == 5 ? "[\"race.steer\"]\n" : "[]\n");
        // The box height reaches the report through a float, so the expected value is 1.8f widened
        // to double, not the double 1.8.
        EXPECT_DOUBLE_EQ(report.find("source_height_m")->real_value(), static_cast<double>(1.8f));
    }
}

// Schema 1 has no calibration. Scale, translation and lod bias pass straight from the manifest,
// the rotation stays identity, and the attachment contexts are implied by the vehicles list.
TEST(Definition, V1TransformAndImpliedContexts) {
    JsonValue manifest = test::fixture_manifest(1);
    // The manifest lists plane before car, yet the records and the report come out select, car,
    // plane, so the context order is fixed by the compiler.
    set_at(manifest, "gameplay/vehicles", JsonValue::array({"plane", "car"}));
    set_at(manifest, "presentation/scale", JsonValue::array({2.0, 2.0, 2.0}));
    set_at(manifest, "presentation/translation_m", JsonValue::array({0.5, 0.0, -0.5}));
    set_at(manifest, "presentation/lod_bias", 1.5);
    const CompiledCache compiled = test::compile_fixture(test::fixture_glb(), manifest, 1);
    const test::CacheWalk walk = walk_of(compiled);

    // Kind 14 is the character record: text offsets at 0, 4 and 12, the donor index at 8, the
    // scale at 16, the translation at 28, the rotation quaternion at 40, the lod bias at 56 and
    // the vehicle mask at 60.
    const test::CacheSection& character = *walk.find(14);
    EXPECT_EQ(walk.text(character.u32(0, 0)), "fixture-racer");
    EXPECT_EQ(walk.text(character.u32(0, 4)), "Fixture Racer");
    EXPECT_EQ(character.u32(0, 8), 0u);  // alder
    EXPECT_EQ(walk.text(character.u32(0, 12)), "modern-skeletal-v1");
    EXPECT_EQ(floats(character, 0, 16, 3), narrowed({2.0, 2.0, 2.0}));
    EXPECT_EQ(floats(character, 0, 28, 3), narrowed({0.5, 0.0, -0.5}));
    EXPECT_EQ(floats(character, 0, 40, 4), narrowed({0.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(character.f32(0, 56), 1.5f);
    // Car sets bit 1 and plane sets bit 4, giving 5; the implied select context adds no vehicle
    // bit.
    EXPECT_EQ(character.u32(0, 60), 1u | 4u);

    const test::CacheSection& attachments = *walk.find(17);
    ASSERT_EQ(attachments.count, 3u);
    // Each attachment record holds a context id, an anchor text offset, and eight floats:
    // translation at 8, quaternion at 20 and scale at 36. A ground flag follows at 40, and only
    // select (id 0) stands on the ground.
    const std::pair<std::uint32_t, const char*> expected[] = {{0, "ground"}, {1, "seat"}, {3, "seat"}};
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(attachments.u32(r, 0), expected[r].first);
        EXPECT_EQ(walk.text(attachments.u32(r, 4)), expected[r].second);
        EXPECT_EQ(floats(attachments, r, 8, 8), narrowed({0, 0, 0, 0, 0, 0, 1, 1}));
        EXPECT_EQ(attachments.u32(r, 40), r == 0 ? 1u : 0u);
    }
    EXPECT_EQ(_json_bytes(*compiled.report.to_json().find("attachment_contexts")), "[\"select\",\"car\",\"plane\"]\n");

    const test::CacheSection& calibration = *walk.find(18);
    const float height = 1.8f;  // the box stands from y = 0 to y = 1.8
    // The calibration record starts with the bounding-box min and max. The anchor follows at 24,
    // the source height at 36, the forward-axis code at 40 and the explicit flag at 44.
    EXPECT_EQ(floats(calibration, 0, 0, 6), narrowed({-0.3, 0.0, -0.15, 0.3, height, 0.15}));
    EXPECT_EQ(floats(calibration, 0, 24, 3), narrowed({0.0, 0.0, 0.0}));
    EXPECT_EQ(calibration.f32(0, 36), height);
    EXPECT_EQ(calibration.u32(0, 40), 0u);  // +z
    EXPECT_EQ(calibration.u32(0, 44), 0u);  // not explicit
    // Uncalibrated, the manifest scale of 2 applies directly, so both heights at 48 and 52 are
    // 1.8f × 2 = 3.6, computed in double and narrowed.
    EXPECT_EQ(calibration.f32(0, 48), static_cast<float>(static_cast<double>(height) * 2.0));
    EXPECT_EQ(calibration.f32(0, 52), static_cast<float>(static_cast<double>(height) * 2.0));
    EXPECT_EQ(compiled.report.to_json().find("source_forward")->as_string(), "+z");
    EXPECT_DOUBLE_EQ(compiled.report.to_json().find("target_height_m")->real_value(),
                     static_cast<double>(height) * 2.0);
}

// Schema 2 calibrates the model. The scale becomes 1 / 1.8 so the model stands one unit tall, the
// translation is zeroed, and forward +x turns into a −90° rotation about Y, stored as (0, −sin
// 45°, 0, cos 45°).
TEST(Definition, CalibratedPresentation) {
    JsonValue manifest = test::fixture_manifest(2);
    set_at(manifest, "presentation/source_forward", "+x");
    set_at(manifest, "presentation/lod_bias", -2);
    const CompiledCache compiled = test::compile_fixture(test::fixture_glb(), manifest, 2);
    const test::CacheWalk walk = walk_of(compiled);
    const test::CacheSection& character = *walk.find(14);
    const double height = static_cast<double>(1.8f);
    // Uses the float height widened to double, so 1 / height matches the compiler's arithmetic bit
    // for bit.
    EXPECT_EQ(floats(character, 0, 16, 3), narrowed({1.0 / height, 1.0 / height, 1.0 / height}));
    EXPECT_EQ(floats(character, 0, 28, 3), narrowed({0.0, 0.0, 0.0}));
    EXPECT_EQ(floats(character, 0, 40, 4), (std::vector<float>{0.0f, -0.70710677f, 0.0f, 0.70710677f}));
    EXPECT_EQ(character.f32(0, 56), -2.0f);
    const test::CacheSection& calibration = *walk.find(18);
    // Forward-axis code 2 stands for +x, against 0 for +z in the schema 1 test.
    EXPECT_EQ(calibration.u32(0, 40), 2u);
    EXPECT_EQ(calibration.u32(0, 44), 1u);
    // The defined height is the normalised 1.0, while 1.25 is the target height that the report
    // echoes.
    EXPECT_EQ(calibration.f32(0, 48), 1.0f);
    EXPECT_EQ(calibration.f32(0, 52), 1.25f);
    // The manifest's contexts: select on the ground, car and plane on the seat with their adjustments.
    const test::CacheSection& attachments = *walk.find(17);
    ASSERT_EQ(attachments.count, 3u);
    EXPECT_EQ(floats(attachments, 1, 8, 3), narrowed({0.0, -0.1, 0.05}));
    EXPECT_EQ(attachments.u32(2, 0), 3u);
    // The plane context (id 3) holds a quarter turn about Y, narrowed from exact doubles, and a
    // scale of 0.9.
    EXPECT_EQ(floats(attachments, 2, 20, 4), narrowed({0.0, 0.7071067811865476, 0.0, 0.7071067811865476}));
    EXPECT_EQ(attachments.f32(2, 36), 0.9f);
    EXPECT_EQ(attachments.f32(1, 36), 1.0f);  // scale defaults to 1
    EXPECT_EQ(compiled.report.to_json().find("source_forward")->as_string(), "+x");
    EXPECT_DOUBLE_EQ(compiled.report.to_json().find("target_height_m")->real_value(), 1.25);
    EXPECT_EQ(_json_bytes(*compiled.report.to_json().find("ground_anchor_m")), "[0.0,0.0,0.0]\n");
}

// Runs the definition step against doctored scene bounds. The scale's Y is 1 over the box height:
// min y −1 and max y 3 give height 4 and scale 0.25. The defined height stays 1.0 for every
// accepted case.
TEST(Definition, SceneBoundsDecideTheCalibration) {
    ModelFacts facts(test::fixture_glb());
    const JsonValue manifest = test::fixture_manifest(2);
    struct Case {
        JsonValue min, max;
        std::string expected;  // the definition scale's Y, or the refusal
    };
    // A height of 1e-6 is too small, and so is max below min (1.0 to 0.5 gives −0.5). A missing
    // bound, a two-element bound or a text element all count as no finite bounds.
    const Case cases[] = {
        {JsonValue::array({0.0, 0.0, 0.0}), JsonValue::array({1.0, 2.0, 1.0}), "0.5"},
        {JsonValue::array({0, -1, 0}), JsonValue::array({0, 3, 0}), "0.25"},
        {JsonValue::array({0.0, 0.0, 0.0}), JsonValue::array({1.0, 1e-6, 1.0}),
         "character scene height is too small to calibrate"},
        {JsonValue::array({0.0, 1.0, 0.0}), JsonValue::array({1.0, 0.5, 1.0}),
         "character scene height is too small to calibrate"},
        {JsonValue(), JsonValue::array({1.0, 2.0, 1.0}), "character scene has no finite world-space bounds"},
        {JsonValue::array({0.0, 0.0}), JsonValue::array({1.0, 2.0, 1.0}),
         "character scene has no finite world-space bounds"},
        {JsonValue::array({0.0, 0.0, 0.0}), JsonValue::array({1.0, "2", 1.0}),
         "character scene has no finite world-space bounds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        facts.report.set("bbox_min", c.min);
        facts.report.set("bbox_max", c.max);
        std::string outcome;
        try {
            const DefinitionSections sections = facts.build(manifest, std::nullopt);
            // The scale is printed with shortest_real, so accepted and refused cases compare as
            // one string.
            outcome = shortest_real(sections.character.definition_scale[1]);
            EXPECT_DOUBLE_EQ(sections.calibration.defined_height, 1.0);
        } catch (const CompileError& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.expected);
    }
}

// Semantic records put fallback first and then sort the rest by code point. A disabled state keeps
// its record with flag 2, and race.steer keeps its own blend time of 0.08.
TEST(Definition, SemanticsInCodePointOrderWithFlagsAndMasks) {
    JsonValue manifest = test::fixture_manifest(2);
    for (const auto& [state, clip] : std::vector<std::pair<std::string, std::string>>{{"race.land", "Idle"},
                                                                                      {"race.damage", "Steer"},
                                                                                      {"select.confirm", "Idle"},
                                                                                      {"custom.wave", "Idle"},
                                                                                      {"race.boost", "Steer"}}) {
        set_at(manifest, "animations/states/" + state, JsonValue(clip));
    }
    set_at(manifest, "animations/disabled_states", JsonValue::array({"race.land"}));
    const CompiledCache compiled = test::compile_fixture(test::fixture_glb(), manifest, 2);
    const test::CacheWalk walk = walk_of(compiled);
    struct Row {
        const char* semantic;
        const char* clip;
        std::uint32_t flags;
        float blend;
    };
    const Row expected[] = {
        {"fallback", "Idle", 1, 0.15f},       {"custom.wave", "Idle", 1, 0.15f}, {"race.boost", "Steer", 1, 0.15f},
        {"race.damage", "Steer", 0, 0.15f},   {"race.land", "Idle", 2, 0.15f},   {"race.steer", "Steer", 1, 0.08f},
        {"select.confirm", "Idle", 0, 0.15f}, {"select.idle", "Idle", 1, 0.15f},
    };
    const test::CacheSection& semantics = *walk.find(15);
    // Eight records: the fallback, the fixture's two states and the five added here.
    ASSERT_EQ(semantics.count, std::size(expected));
    for (std::size_t r = 0; r < semantics.count; ++r) {
        SCOPED_TRACE(expected[r].semantic);
        EXPECT_EQ(walk.text(semantics.u32(r, 0)), expected[r].semantic);
        EXPECT_EQ(walk.text(semantics.u32(r, 4)), expected[r].clip);
        EXPECT_EQ(semantics.u32(r, 8), expected[r].flags);
        EXPECT_EQ(semantics.f32(r, 12), expected[r].blend);
    }
    // custom.wave has no bit; race.land counts only in the disabled mask.
    EXPECT_EQ(compiled.report.to_json().find("semantic_mask")->as_int64(), 1 + 2 + 8 + 16 + 2048 + 8192);
    EXPECT_EQ(compiled.report.to_json().find("disabled_semantic_mask")->as_int64(), 256);
    EXPECT_EQ(_json_bytes(*compiled.report.to_json().find("disabled_semantics")), "[\"race.land\"]\n");
    EXPECT_EQ(compiled.report.to_json().find("semantics")->as_int64(), 8);

    // The bind-pose fallback plays the compiled bind-pose clip.
    set_at(manifest, "animations/fallback", "$bind");
    const CompiledCache bind_cache = test::compile_fixture(test::fixture_glb(), manifest, 2);
    const test::CacheWalk bind = walk_of(bind_cache);
    EXPECT_EQ(bind.text(bind.find(15)->u32(0, 4)), "__orvo_bind_pose__");
}

// Socket records sort by name and hold the target node's index. A refusal wraps the node name in
// single quotes, or in double quotes when the name itself holds an apostrophe.
TEST(Definition, SocketsResolveToNodes) {
    JsonValue manifest = test::fixture_manifest(2);
    set_at(manifest, "sockets/hand", "Hand.L");
    const CompiledCache compiled = test::compile_fixture(test::fixture_glb(), manifest, 2);
    const test::CacheWalk walk = walk_of(compiled);
    const test::CacheSection& sockets = *walk.find(16);
    ASSERT_EQ(sockets.count, 3u);
    const std::pair<const char*, std::uint32_t> expected[] = {{"hand", 7}, {"head", 4}, {"seat", 17}};
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(walk.text(sockets.u32(r, 0)), expected[r].first);
        EXPECT_EQ(sockets.u32(r, 4), expected[r].second);
    }

    const std::pair<const char*, const char*> refusals[] = {
        {"Skull", "socket 'head' names missing node 'Skull'"},
        {"head", "socket 'head' names missing node 'head'"},  // names are case-sensitive
        {"O'Brien", "socket 'head' names missing node \"O'Brien\""},
    };
    for (const auto& [node, message] : refusals) {
        set_at(manifest, "sockets/head", node);
        EXPECT_EQ(test::fixture_refusal(test::fixture_glb(), manifest, 2), message);
    }
}

// Schema 5 rig data: the kind 21 header, 16 kind 22 role records, and kind 25 joint constraints.
// Confidence is stored as integer thousandths.
TEST(Definition, RigRolesAndJointConstraints) {
    JsonValue manifest = test::fixture_manifest(5);
    set_at(manifest, "rig/roles/hips/inferred", true);
    // 0.0025 and 0.0015 land on the halfway values 2.5 and 1.5 thousandths, and ties to even round
    // both to 2; a confidence of 0 gives 0.
    set_at(manifest, "rig/roles/hips/confidence", 0.0025);
    set_at(manifest, "rig/roles/spine/confidence", 0.0015);
    set_at(manifest, "rig/roles/chest/confidence", 0);
    set_at(manifest, "rig/reviewed", false);
    const CompiledCache compiled = test::compile_fixture(test::fixture_glb(), manifest, 5);
    const test::CacheWalk walk = walk_of(compiled);

    // Kind 21 holds the mode at 0, the reviewed flag at 4, the role count at 8 and the role mask
    // at 12.
    const test::CacheSection& rig = *walk.find(21);
    EXPECT_EQ(rig.u32(0, 0), 1u);  // humanoid-retarget-v1
    EXPECT_EQ(rig.u32(0, 4), 0u);
    EXPECT_EQ(rig.u32(0, 8), 16u);
    EXPECT_EQ(rig.u32(0, 12), 0xFFFFu);
    const test::CacheSection& roles = *walk.find(22);
    ASSERT_EQ(roles.count, 16u);
    for (std::size_t r = 0; r < 16; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(walk.text(roles.u32(r, 0)), orvo::test::FIXTURE_ROLES[r].role);
        EXPECT_EQ(roles.u32(r, 4), r + 1);  // the joints follow "Body" in role order
    }
    // Confidence in thousandths, ties to even.
    EXPECT_EQ(roles.u32(0, 8), 1u);
    EXPECT_EQ(roles.u32(0, 12), 2u);
    EXPECT_EQ(roles.u32(1, 12), 2u);
    EXPECT_EQ(roles.u32(2, 12), 0u);
    EXPECT_EQ(roles.u32(3, 12), 1000u);
    EXPECT_EQ(floats(roles, 3, 16, 7), narrowed({0, 0, 0, 1, 0, 0, 0}));  // defaults
    // Role 4 carries the fixture's authored block, a quarter turn about Z followed by 0, 0, 1,
    // instead of the identity-and-zeros default.
    EXPECT_EQ(floats(roles, 4, 16, 7), narrowed({0, 0, 0.7071067811865476, 0.7071067811865476, 0, 0, 1}));

    const test::CacheSection& constraints = *walk.find(25);
    ASSERT_EQ(constraints.count, 2u);
    // Each constraint record holds a role index, a node index and six floats, pinned here as the
    // fixture gives them.
    EXPECT_EQ(constraints.u32(0, 0), 3u);  // head
    EXPECT_EQ(constraints.u32(0, 4), test::kHeadNode);
    EXPECT_EQ(floats(constraints, 0, 8, 6), narrowed({0, 1, 0, 45, -60, 60}));
    EXPECT_EQ(constraints.u32(1, 0), 5u);  // lower_arm.left
    EXPECT_EQ(constraints.u32(1, 4), 6u);
    EXPECT_EQ(floats(constraints, 1, 8, 6), narrowed({1, 0, 0, 150, -30, 45}));
    EXPECT_EQ(compiled.report.to_json().find("rig_mode")->as_string(), "humanoid-retarget-v1");
    EXPECT_FALSE(compiled.report.to_json().find("rig_reviewed")->as_bool());

    // A partial map in authored-clips-only mode: only the mapped roles, no hierarchy pair to check.
    JsonValue partial = test::fixture_manifest(4);
    set_at(partial, "rig/mode", "authored-clips-only");
    JsonValue kept = JsonValue::object();
    kept.set("hips", *partial.find("rig")->find("roles")->find("hips"));
    kept.set("head", *partial.find("rig")->find("roles")->find("head"));
    set_at(partial, "rig/roles", kept);
    const CompiledCache two = test::compile_fixture(test::fixture_glb(), partial, 4);
    const test::CacheWalk two_walk = walk_of(two);
    // Mode 0 is authored-clips-only. The mask 1 | 8 = 9 marks hips and head, role indices 0 and 3.
    EXPECT_EQ(two_walk.find(21)->u32(0, 0), 0u);
    EXPECT_EQ(two_walk.find(22)->count, 2u);
    EXPECT_EQ(two.report.to_json().find("rig_role_mask")->as_int64(), 1 | 8);
    EXPECT_EQ(two_walk.find(25), nullptr);  // no constraint, no section
}

// Each hierarchy case swaps two role nodes so that a child role sits above the parent it needs,
// and the message names the broken pair.
TEST(Definition, RigRefusals) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, JsonValue>> edits;
        std::string expected;
    };
    const Case cases[] = {
        {"missing node", {{"rig/roles/head/node", "Skull"}}, "rig role 'head' names missing node 'Skull'"},
        {"not a joint", {{"rig/roles/hips/node", "Body"}}, "rig role 'hips' node 'Body' is not a skin joint"},
        {"hand above lower arm",
         {{"rig/roles/hand.left/node", "LowerArm.L"}, {"rig/roles/lower_arm.left/node", "Hand.L"}},
         "rig hierarchy requires 'hand.left' below 'lower_arm.left'"},
        {"arm on a leg",
         {{"rig/roles/upper_arm.right/node", "UpperLeg.L"}, {"rig/roles/upper_leg.left/node", "UpperArm.R"}},
         "rig hierarchy requires 'upper_arm.right' below 'chest'"},
        {"spine above hips",
         {{"rig/roles/hips/node", "Spine"}, {"rig/roles/spine/node", "Hips"}},
         "rig hierarchy requires 'spine' below 'hips'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JsonValue manifest = test::fixture_manifest(4);
        for (const auto& [path, value] : c.edits) set_at(manifest, path, value);
        EXPECT_EQ(test::fixture_refusal(test::fixture_glb(), manifest, 4), c.expected);
    }

    // Refusals the policy step makes first; the compiler repeats them in its own words.
    const ModelFacts facts(test::fixture_glb());
    JsonValue no_rig = test::fixture_manifest(4);
    erase_at(no_rig, "rig");
    EXPECT_EQ(facts.refusal(no_rig, test::fixture_portrait()), "source-v4/v5 package omits rig metadata");
    JsonValue authored = test::fixture_manifest(5);
    set_at(authored, "rig/mode", "authored-clips-only");
    EXPECT_EQ(facts.refusal(authored, test::fixture_portrait()),
              "rig role 'head' constraint requires humanoid-retarget-v1 mode");
}

// The schema 5 fixture has one chain, "hair", rooted at the head node with two joints. The seven
// floats are pinned as the fixture gives them.
TEST(Definition, SecondaryChains) {
    const CompiledCache compiled = test::compile_fixture(5);
    const test::CacheWalk walk = walk_of(compiled);
    const test::CacheSection& chains = *walk.find(26);
    ASSERT_EQ(chains.count, 1u);
    EXPECT_EQ(walk.text(chains.u32(0, 0)), "hair");
    EXPECT_EQ(chains.u32(0, 4), test::kHeadNode);
    EXPECT_EQ(chains.u32(0, 8), 0u);
    EXPECT_EQ(chains.u32(0, 12), 2u);
    EXPECT_EQ(floats(chains, 0, 16, 7), narrowed({6.0, 0.4, 0.5, 35.0, 1.0, 0.0, 0.0}));
    const test::CacheSection& joints = *walk.find(27);
    ASSERT_EQ(joints.count, 2u);
    for (std::uint32_t k = 0; k < 2; ++k) {
        // Joint records hold the node index, the chain index (0) and the joint's position in the
        // chain.
        EXPECT_EQ(joints.u32(k, 0), test::kHairNode + k);
        EXPECT_EQ(joints.u32(k, 4), 0u);
        EXPECT_EQ(joints.u32(k, 8), k);
    }

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, JsonValue>> edits;
        std::string expected;
    };
    // Each joint must be the direct child of the node before it, starting from the root. Skipping
    // Hair.1 or reversing the order is refused, as is a node that is not a skin joint or one
    // already used by a humanoid role.
    const Case cases[] = {
        {"root missing",
         {{"secondary_motion/chains/0/root", "Crown"}},
         "secondary chain 'hair' names missing root node 'Crown'"},
        {"joint missing",
         {{"secondary_motion/chains/0/joints", JsonValue::array({"Hair.1", "Hair.3"})}},
         "secondary chain 'hair' names missing joint node 'Hair.3'"},
        {"grandchild",
         {{"secondary_motion/chains/0/joints", JsonValue::array({"Hair.2"})}},
         "secondary chain 'hair' must be a direct parent-to-child node path"},
        {"upward",
         {{"secondary_motion/chains/0/joints", JsonValue::array({"Hair.2", "Hair.1"})}},
         "secondary chain 'hair' must be a direct parent-to-child node path"},
        {"not a joint",
         {{"secondary_motion/chains/0/root", "Hips"}, {"secondary_motion/chains/0/joints", JsonValue::array({"Seat"})}},
         "secondary chain 'hair' node 'Seat' is not a skin joint"},
        {"role node",
         {{"secondary_motion/chains/0/root", "Chest"},
          {"secondary_motion/chains/0/joints", JsonValue::array({"Head"})}},
         "secondary chain 'hair' overlaps humanoid role node 'Head'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JsonValue manifest = test::fixture_manifest(5);
        for (const auto& [path, value] : c.edits) set_at(manifest, path, value);
        EXPECT_EQ(test::fixture_refusal(test::fixture_glb(), manifest, 5), c.expected);
    }

    // A second chain reusing a dynamic node (the policy step refuses it first).
    JsonValue twice = test::fixture_manifest(5);
    // Copies the first chain under a new name with Hair.1 as its only joint, so two chains claim
    // the same dynamic node.
    JsonValue braid = *twice.find("secondary_motion")->find("chains")->as_array().begin();
    braid.set("name", "braid");
    braid.set("joints", JsonValue::array({"Hair.1"}));
    twice.find("secondary_motion")->find("chains")->push_back(braid);
    EXPECT_EQ(ModelFacts(test::fixture_glb()).refusal(twice, test::fixture_portrait()),
              "secondary chain 'braid' reuses dynamic node 'Hair.1'");
}

// A scale of −1 mirrors a node's world transform and a scale of 0 makes it singular. The refusal
// names the joint, or says "root" when the bad node is the chain's root.
TEST(Definition, SecondaryChainsNeedOrientationPreservingNodes) {
    struct Case {
        std::size_t node;
        JsonValue scale;
        std::string expected;
    };
    const Case cases[] = {
        {test::kHairNode, JsonValue::array({-1.0, -1.0, -1.0}),
         "secondary chain 'hair' node 'Hair.1' has a mirrored or singular world transform"},
        {test::kHairNode + 1, JsonValue::array({0.0, 0.0, 0.0}),
         "secondary chain 'hair' node 'Hair.2' has a mirrored or singular world transform"},
        {test::kHeadNode, JsonValue::array({-1.0, -1.0, -1.0}),
         "secondary chain 'hair' root has a mirrored or singular world transform"},
        // Two mirrors cancel.
        {test::kHairNode, JsonValue::array({1.0, 1.0, 1.0}), "accepted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        orvo::test::GlbBuilder glb = test::fixture_glb();
        glb.at("/nodes/" + std::to_string(c.node)).set("scale", c.scale);
        // The accepted case overwrites the unit scale: Head and Hair.1 are both mirrored, and the
        // chain is rooted at Hair.1 with Hair.2 as its joint. Hair.1's world transform then holds
        // two mirrors, which cancel, and Head lies outside the chain.
        if (c.expected == "accepted") {
            glb.at("/nodes/" + std::to_string(test::kHeadNode)).set("scale", JsonValue::array({-1.0, -1.0, -1.0}));
            glb.at("/nodes/" + std::to_string(test::kHairNode)).set("scale", JsonValue::array({-1.0, -1.0, -1.0}));
        }
        JsonValue manifest = test::fixture_manifest(5);
        set_at(manifest, "secondary_motion/chains/0/root", c.expected == "accepted" ? "Hair.1" : "Head");
        if (c.expected == "accepted")
            set_at(manifest, "secondary_motion/chains/0/joints", JsonValue::array({"Hair.2"}));
        EXPECT_EQ(ModelFacts(glb).refusal(manifest, test::fixture_portrait()), c.expected);
    }
}

// Kind 19 holds the portrait size at 12, the packed minimap colour at 16 and the short-name offset
// at 20. Kind 20 is the portrait's bytes, and kind 24 holds the narration and sort-label offsets.
TEST(Definition, IdentityRecordsAndPortrait) {
    const std::string portrait = test::fixture_portrait();
    const CompiledCache compiled = test::compile_fixture(3);
    const test::CacheWalk walk = walk_of(compiled);
    const test::CacheSection& identity = *walk.find(19);
    EXPECT_EQ(identity.u32(0, 12), portrait.size());
    // Red sits in the low byte, then green, then blue, with 0xFF in the top byte: 200 + 64×256 +
    // 32×65536 + 0xFF000000.
    EXPECT_EQ(identity.u32(0, 16), 200u + 64u * 256u + 32u * 65536u + 0xFF000000u);
    EXPECT_EQ(walk.text(identity.u32(0, 20)), "Fixture");
    EXPECT_EQ(walk.find(20)->bytes, portrait);
    // Zero offsets here go with a report that shows the display name for both the narration name
    // and the sort label.
    EXPECT_EQ(walk.find(24)->u32(0, 0), 0u);
    EXPECT_EQ(walk.find(24)->u32(0, 4), 0u);
    const JsonValue& report = compiled.report.to_json();
    EXPECT_EQ(report.find("identity_short_name")->as_string(), "Fixture");
    EXPECT_EQ(report.find("identity_narration_name")->as_string(), "Fixture Racer");
    EXPECT_EQ(report.find("identity_sort_label")->as_string(), "Fixture Racer");
    EXPECT_EQ(_json_bytes(*report.find("minimap_rgb")), "[200,64,32]\n");

    // Without a short name the record holds 0 while the report shows the display name; given names
    // enter the string table in the order short name, narration name, sort label.
    JsonValue manifest = test::fixture_manifest(3);
    erase_at(manifest, "identity/short_name");
    set_at(manifest, "identity/sort_label", "Racer, Fixture");
    set_at(manifest, "identity/narration_name", "The Fixture");
    const CompiledCache named = test::compile_fixture(test::fixture_glb(), manifest, 3);
    const test::CacheWalk named_walk = walk_of(named);
    EXPECT_EQ(named_walk.find(19)->u32(0, 20), 0u);
    EXPECT_EQ(named.report.to_json().find("identity_short_name")->as_string(), "Fixture Racer");
    const std::uint32_t narration = named_walk.find(24)->u32(0, 0), sort = named_walk.find(24)->u32(0, 4);
    EXPECT_EQ(named_walk.text(narration), "The Fixture");
    EXPECT_EQ(named_walk.text(sort), "Racer, Fixture");
    EXPECT_LT(narration, sort);
    // The license text, used later by provenance, sits above both names in the table.
    EXPECT_LT(sort, offset_of(named_walk, "MIT OR CC-BY-4.0"));

    // Refusals.
    EXPECT_EQ(test::fixture_refusal(test::fixture_glb(), test::fixture_manifest(3), 2),  // no portrait given
              "source-v3/v4/v5 package omits portrait.png");
    JsonValue other = test::fixture_manifest(4);
    set_at(other, "identity/portrait_sha256", _sha256("another picture"));
    EXPECT_EQ(test::fixture_refusal(test::fixture_glb(), other, 4), "portrait.png digest does not match the manifest");

    const ModelFacts facts(test::fixture_glb());
    // An 8×8 PNG fails the portrait probe. The expected refusal is taken from the probe itself, so
    // the definition step must pass on the probe's message unchanged.
    const std::string small = orvo::test::make_png(8, 8);
    std::string expected;
    try {
        probe::inspect_portrait_png(small);
    } catch (const probe::ProbeError& error) {
        expected = error.what();
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(facts.refusal(test::fixture_manifest(3), small), expected);
    JsonValue no_identity = test::fixture_manifest(3);
    erase_at(no_identity, "identity");
    EXPECT_EQ(facts.refusal(no_identity, portrait), "source-v3/v4/v5 package omits identity metadata");
}

// Texts enter the table in the order the definition steps first use them, and a repeated text
// keeps its first offset; the offsets must rise strictly along this list.
TEST(Definition, StringTableFollowsTheDefinitionSteps) {
    const CompiledCache compiled = test::compile_fixture(5);
    const test::CacheWalk walk = walk_of(compiled);
    const std::vector<std::string> texts = {
        "Idle",        "Steer", "fixture-racer", "Fixture Racer", "modern-skeletal-v1", "fallback", "race.steer",
        "select.idle", "head",  "seat",          "ground"};
    std::vector<std::string> ordered = texts;
    // Role names in role order; "head" keeps the offset the socket gave it.
    for (const auto& role : orvo::test::FIXTURE_ROLES) {
        if (role.role != "head") ordered.emplace_back(role.role);
    }
    EXPECT_EQ(walk.text(walk.find(22)->u32(3, 0)), "head");
    EXPECT_EQ(walk.find(22)->u32(3, 0), offset_of(walk, "head"));
    for (const char* text :
         {"hair", "Fixture", "MIT OR CC-BY-4.0", "Fixture Author", "https://example.invalid/fixture-racer"}) {
        ordered.emplace_back(text);
    }
    std::uint32_t previous = 0;
    for (const auto& text : ordered) {
        SCOPED_TRACE(text);
        const std::uint32_t offset = offset_of(walk, text);
        EXPECT_GT(offset, previous);
        previous = offset;
    }
    // Nothing follows the source URL.
    EXPECT_EQ(previous + std::string("https://example.invalid/fixture-racer").size() + 1, walk.find(1)->length);
    // Provenance (kind 23) holds the license and author offsets and a final word of 1 at offset
    // 12.
    const test::CacheSection& provenance = *walk.find(23);
    EXPECT_EQ(walk.text(provenance.u32(0, 0)), "MIT OR CC-BY-4.0");
    EXPECT_EQ(walk.text(provenance.u32(0, 4)), "Fixture Author");
    EXPECT_EQ(provenance.u32(0, 12), 1u);
}

// The independent reader is the judge of every cache above; it must see a broken definition record.
TEST(Definition, ReaderCatchesBrokenDefinitionRecords) {
    const CompiledCache compiled = test::compile_fixture(5);
    const std::string& cache = compiled.bytes;
    const test::CacheWalk walk = walk_of(compiled);
    struct Case {
        std::uint32_t kind;
        std::size_t record, at;
        std::uint32_t value;
        std::string problem;
    };
    // Each case overwrites one 32-bit word and names the problem the reader must report. For
    // example, confidence 1001 exceeds the 1000 maximum, mask 0x7FFF disagrees with 16 roles, and
    // the fallback's text placed in record 2 misplaces it.
    const Case cases[] = {
        {6, 0, 32, 3, "kind 6 record 0 has an unknown role"},
        {6, 0, 36, 0, "kind 6 record 0 has invalid dimensions"},
        {5, 0, 4, 3, "kind 5 record 0 has invalid flags"},
        {14, 0, 8, 10, "kind 14 record 0 has an unknown donor"},
        {14, 0, 60, 8, "kind 14 record 0 has an invalid vehicle mask"},
        {15, 2, 0, offset_of(walk, "fallback"), "kind 15 record 2 misplaces the fallback semantic"},
        {15, 1, 8, 4, "kind 15 record 1 has invalid flags"},
        {17, 1, 40, 1, "kind 17 record 1 has a wrong ground flag"},
        {19, 0, 12, 1, "kind 19 record 0 does not describe the portrait"},
        {21, 0, 12, 0x7FFF, "kind 21 record 0 disagrees with its roles"},
        {22, 1, 12, 1001, "kind 22 record 1 has invalid words"},
        {27, 1, 8, 0, "kind 27 record 1 disagrees with its chain"},
        {23, 0, 12, 0, "kind 23 record 0 has a wrong final word"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        const test::CacheSection& section = *walk.find(c.kind);
        std::string broken = cache;
        // Byte address of the field: section offset plus record index times stride plus field
        // offset.
        const std::size_t at = section.offset + c.record * section.stride + c.at;
        // Little-endian, low byte first, as the reader decodes words.
        for (std::size_t k = 0; k < 4; ++k) broken[at + k] = static_cast<char>((c.value >> (8 * k)) & 0xFF);
        // Recomputes the CRC-32 over the bytes from 928 onward and stores it little-endian at 52,
        // so the edited word is the only thing out of step with the rest of the cache.
        const std::uint32_t crc = crc32(std::string_view(broken).substr(928));
        for (std::size_t k = 0; k < 4; ++k) broken[52 + k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
        // Contains rather than equality: other problems may be reported alongside the expected
        // one.
        EXPECT_THAT(test::walk_cache(broken).problems, testing::Contains(c.problem));
    }
}
}  // namespace
}  // namespace orvo::compiler
