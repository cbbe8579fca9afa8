/*
 * Exercises inspect_dae, which parses a COLLADA document and returns a JSON report of asset
 * metadata and element counts, or throws ProbeError with a message naming the document. Two
 * helpers frame the tests. refusal turns the outcome into a string, and corpus_report reads a file
 * from the test corpus and passes its file name as the report name. The tests fix whole reports of
 * real files and the per-file counts of others. They also cover the rules for prefixed, blank,
 * repeated and padded markup, the wording of every refusal, and how entities are handled.
 */
#include "probe/authoring/dae.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/json.hpp"
#include "probe/errors.hpp"
#include "support/paths.hpp"

namespace orvo::probe {
namespace {

// Returns the ProbeError message, or "accepted" when inspect_dae returns normally; any other
// exception type escapes and fails the test. The default name matches the name inspect_dae reports
// when none is given, as the plain case below shows.
std::string refusal(std::string_view document, std::string_view name = "model.dae") {
    try {
        inspect_dae(document, name);
    } catch (const ProbeError& error) {
        return error.what();
    }
    return "accepted";
}

// Only the final path component becomes the report name, so the corpus folders never show in
// "name".
JsonValue corpus_report(const std::string& relative) {
    const auto path = test::corpus_dir() / "dae" / relative;
    return inspect_dae(test::read_file(path), path.filename().string());
}

TEST(InspectDae, CesiumManFromTheSampleModels) {
    const auto report = corpus_report("khronos-sourceModels/CesiumMan/CesiumMan.dae");
    // The report is compared as rendered text. Key order, two-space indentation, the trailing
    // newline and "1.0" for an integral real are therefore all part of what must stay stable.
    EXPECT_EQ(report_json_text(report),
              "{\n"
              "  \"animation_channel_count\": 19,\n"
              "  \"author\": \"Blender User\",\n"
              "  \"authoring_tool\": \"Blender 2.76.0 commit date:2015-09-17, commit time:14:48, hash:c586e30\",\n"
              "  \"format\": \"collada-1.x\",\n"
              "  \"geometry_count\": 1,\n"
              "  \"image_count\": 1,\n"
              "  \"joint_name_count_upper_bound\": 20,\n"
              "  \"material_count\": 1,\n"
              "  \"max_influences\": 8,\n"
              "  \"name\": \"CesiumMan.dae\",\n"
              "  \"skin_count\": 1,\n"
              "  \"triangle_count\": 4672,\n"
              "  \"unit_meter\": 1.0,\n"
              "  \"up_axis\": \"Z_UP\"\n"
              "}\n");
}

TEST(InspectDae, CountsOfOtherCorpusDocuments) {
    // author is a JsonValue so that nullptr can express a document without an author.
    struct Case {
        std::string path;
        JsonValue author;
        double unit_meter;
        std::string up_axis;
        std::int64_t geometries, triangles, materials, images, skins, joint_names, max_influences, channels;
    };
    // After up_axis, the numbers follow the Case member order: geometries, triangles, materials,
    // images, skins, joint names, max influences, channels.
    const Case cases[] = {
        {"collada-cts/skin_4_influence/skin_4_influence.dae", nullptr, 0.1, "Y_UP", 1, 1000, 1, 0, 1, 4, 4, 0},
        {"collada-cts/skin_2_influence/skin_2_influence.dae", "gcorson", 0.01, "Z_UP", 1, 1000, 1, 0, 1, 5, 4, 0},
        {"collada-cts/animation_interpolation_linear/animation_interpolation_linear.dae", "gcorson", 0.01, "Y_UP", 1,
         401, 1, 0, 0, 1, 5, 1},
        {"collada-cts/effect_blinn_diffuse_texture/effect_blinn_diffuse_texture.dae", nullptr, 0.01, "Y_UP", 3, 2400, 2,
         1, 0, 0, 0, 0},
        {"khronos-sourceModels/RiggedSimple/RiggedSimple.dae", "Blender User", 1.0, "Z_UP", 1, 188, 1, 0, 1, 3, 3, 2},
        {"khronos-sourceModels/BoxAnimated/BoxAnimated.dae", nullptr, 1.0, "Y_UP", 2, 90, 2, 0, 0, 1, 4, 2},
        {"khronos-sourceModels/Duck/Duck.dae", "gcorson", 0.01, "Y_UP", 1, 4212, 1, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Tags each failure with the file path, so a mismatch inside the loop names its case.
        SCOPED_TRACE(c.path);
        const auto report = corpus_report(c.path);
        EXPECT_EQ(*report.find("author"), c.author);
        EXPECT_EQ(report.find("unit_meter")->real_value(), c.unit_meter);
        EXPECT_EQ(report.find("up_axis")->as_string(), c.up_axis);
        EXPECT_EQ(*report.find("geometry_count"), JsonValue(c.geometries));
        EXPECT_EQ(*report.find("triangle_count"), JsonValue(c.triangles));
        EXPECT_EQ(*report.find("material_count"), JsonValue(c.materials));
        EXPECT_EQ(*report.find("image_count"), JsonValue(c.images));
        EXPECT_EQ(*report.find("skin_count"), JsonValue(c.skins));
        EXPECT_EQ(*report.find("joint_name_count_upper_bound"), JsonValue(c.joint_names));
        EXPECT_EQ(*report.find("max_influences"), JsonValue(c.max_influences));
        EXPECT_EQ(*report.find("animation_channel_count"), JsonValue(c.channels));
    }
}

TEST(InspectDae, MatchesElementsByLocalNameAndKeepsOnlyTheFirstTexts) {
    // Elements carry a namespace prefix and still match by local name. The first author is kept
    // with its surrounding whitespace trimmed, and the second is ignored. triangle_count 5 is the
    // polylist count 3 (spaces and a plus sign allowed) plus the triangles count 2. The count-less
    // triangles adds nothing, and the vcount of 4s does not turn polygons into more triangles.
    // max_influences 4 comes from that polylist vcount, which shows every vcount in the document
    // is scanned, not only the skin's "1 2".
    const auto report = inspect_dae(
        "<c:COLLADA xmlns:c='http://www.collada.org/2005/11/COLLADASchema'><c:asset>"
        "<c:contributor><c:author>  \t Ada \n</c:author><c:author>Second</c:author>"
        "<c:authoring_tool>   </c:authoring_tool></c:contributor><c:unit name='inch'/><c:unit meter='5'/>"
        "</c:asset><c:geometry><c:polylist count=' +3 '><c:vcount>4 4\t4</c:vcount></c:polylist>"
        "<c:triangles count='2'/><c:triangles/></c:geometry>"
        "<c:Name_array>hip knee\u00a0hip</c:Name_array><c:IDREF_array>knee foot</c:IDREF_array>"
        "<c:skin><c:vertex_weights><c:vcount>1 2</c:vcount></c:vertex_weights></c:skin></c:COLLADA>",
        "inner/a.dae");
    EXPECT_EQ(report.find("name")->as_string(), "inner/a.dae");
    EXPECT_EQ(report.find("author")->as_string(), "Ada");
    EXPECT_TRUE(report.find("authoring_tool")->is_null());  // blank counts as absent
    // No up_axis element exists, so the field is null rather than a default axis.
    EXPECT_TRUE(report.find("up_axis")->is_null());
    // The first unit lacks meter: 1.0, and the second unit is never read.
    EXPECT_TRUE(report.find("unit_meter")->is_real());
    EXPECT_EQ(report.find("unit_meter")->real_value(), 1.0);
    EXPECT_EQ(*report.find("triangle_count"), JsonValue(5));
    EXPECT_EQ(*report.find("max_influences"), JsonValue(4));
    // hip, knee, foot: U+00A0 separates words like any whitespace.
    EXPECT_EQ(*report.find("joint_name_count_upper_bound"), JsonValue(3));
    EXPECT_EQ(*report.find("skin_count"), JsonValue(1));

    // Without a namespace and without a name: the unit text " 2.5e-1 " is trimmed and parsed as
    // 0.25, and the up_axis text is trimmed.
    const auto plain = inspect_dae("<COLLADA><unit meter=' 2.5e-1 '/><up_axis> Y_UP </up_axis></COLLADA>");
    EXPECT_EQ(plain.find("name")->as_string(), "model.dae");
    EXPECT_EQ(plain.find("unit_meter")->real_value(), 0.25);
    EXPECT_EQ(plain.find("up_axis")->as_string(), "Y_UP");
    // With no vcount anywhere the maximum stays at its starting value 0.
    EXPECT_EQ(*plain.find("max_influences"), JsonValue(0));
}

TEST(InspectDae, RefusesWhatIsNotANumberOrNotXml) {
    // XML errors quote the parser's reason with line and column. Here the column is 19, the end of
    // the 19-character input, where the open elements are still unclosed.
    EXPECT_EQ(refusal("<COLLADA><geometry>", "bad.dae"),
              "invalid COLLADA XML in bad.dae: no element found: line 1, column 19");
    EXPECT_EQ(refusal(""), "invalid COLLADA XML in model.dae: no element found: line 1, column 0");
    EXPECT_EQ(refusal("<a><b></a>"), "invalid COLLADA XML in model.dae: mismatched tag: line 1, column 8");
    // An undeclared prefix is refused, so the parser runs with namespace processing on.
    EXPECT_EQ(refusal("<x:a/>"), "invalid COLLADA XML in model.dae: unbound prefix: line 1, column 0");
    // A count must be a plain decimal integer that fits in 64 bits. The fraction, the doubled sign
    // and the 20-digit value are each refused, and the message echoes the raw text.
    EXPECT_EQ(refusal("<a><triangles count='3.0'/></a>"), "invalid COLLADA count in model.dae: '3.0'");
    EXPECT_EQ(refusal("<a><polylist count='+-3'/></a>"), "invalid COLLADA count in model.dae: '+-3'");
    EXPECT_EQ(refusal("<a><polylist count='99999999999999999999'/></a>"),
              "invalid COLLADA count in model.dae: '99999999999999999999'");
    // Counts are summed with an overflow check: the first count is the largest int64, so adding 1
    // gives a range error rather than a wrapped total.
    EXPECT_EQ(refusal("<a><triangles count='9223372036854775807'/><triangles count='1'/></a>"),
              "COLLADA triangle count is out of range in model.dae");
    // Each vcount word is checked, and the first bad word is quoted.
    EXPECT_EQ(refusal("<a><vcount>1 x 3</vcount></a>"), "invalid COLLADA vcount in model.dae: 'x'");
    // unit meter must be a finite decimal number with nothing left over. Infinity, NaN, a value
    // overflowing to infinity, hex, empty text, a trailing unit and an exponent with no mantissa
    // are each refused with the text quoted.
    for (const char* meter : {"inf", "nan", "1e999", "0x10", "", "1.5m", "e5"}) {
        EXPECT_EQ(refusal(std::string("<a><unit meter='") + meter + "'/></a>"),
                  std::string("invalid COLLADA unit meter in model.dae: '") + meter + "'");
    }
    // Four NUL bytes fail at the tokenizer before any element, at column 0.
    EXPECT_EQ(refusal(std::string(4, '\0')),
              "invalid COLLADA XML in model.dae: not well-formed (invalid token): line 1, column 0");
}

TEST(InspectDae, EntityExpansionIsBoundedAndExternalEntitiesAreNeverLoaded) {
    // A billion laughs: ten levels of ten references.
    std::string laughs = "<?xml version='1.0'?><!DOCTYPE COLLADA [<!ENTITY l0 'lol'>";
    for (int level = 1; level <= 9; ++level) {
        laughs += "<!ENTITY l" + std::to_string(level) + " '";
        for (int i = 0; i < 10; ++i) laughs += "&l" + std::to_string(level - 1) + ";";
        laughs += "'>";
    }
    laughs += "]><COLLADA><asset><contributor><author>&l9;</author></contributor></asset></COLLADA>";
    const auto message = refusal(laughs);
    // rfind at position 0 checks only the message prefix, since the rest is parser detail; the
    // full message is printed on failure.
    EXPECT_EQ(message.rfind("invalid COLLADA XML in model.dae: limit on input amplification factor", 0), 0u) << message;

    // An external entity naming a real file on this machine, and an external DTD: neither is read, and
    // the reference stays unexpanded.
    test::TempDir dir;
    test::write_file(dir / "secret.txt", "SECRET");
    test::write_file(dir / "evil.dtd", "<!ENTITY inner 'SECRET'>");
    const std::string external = "<?xml version='1.0'?><!DOCTYPE COLLADA SYSTEM 'file://" +
                                 (dir / "evil.dtd").string() + "' [<!ENTITY secret SYSTEM 'file://" +
                                 (dir / "secret.txt").string() +
                                 "'>]><COLLADA><asset><contributor><author>x&secret;&inner;y</author>"
                                 "</contributor></asset></COLLADA>";
    const auto report = inspect_dae(external);
    // "xy" shows that both references expand to nothing without raising an error: the SYSTEM
    // entity, and the entity declared only in the external DTD.
    EXPECT_EQ(report.find("author")->as_string(), "xy");
}

}  // namespace
}  // namespace orvo::probe
