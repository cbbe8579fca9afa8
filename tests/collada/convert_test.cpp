#include "collada/convert.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "collada/numbers.hpp"
#include "foundation/byte_order.hpp"
#include "foundation/json.hpp"
#include "probe/glb/glb_report.hpp"
#include "support/dae_builder.hpp"
#include "support/paths.hpp"
#include "support/png_builder.hpp"

namespace orvo::collada {
namespace {

namespace fs = std::filesystem;
using test::DaeParts;

// A folder holding model.dae and its PNG texture skin.png.
class ConvertTest : public ::testing::Test {
   protected:
    fs::path write(const DaeParts& parts, const std::string& name = "model.dae") {
        const auto path = temp_ / name;
        test::write_file(path, parts.build());
        return path;
    }
    Conversion convert_parts(const DaeParts& parts) { return convert(write(parts)); }
    std::string refusal(const DaeParts& parts) {
        try {
            convert_parts(parts);
        } catch (const ConversionError& error) {
            return error.what();
        }
        return "converted";
    }
    void SetUp() override { test::write_file(temp_ / "skin.png", test::make_png(2, 2)); }

    test::TempDir temp_;
};

JsonValue glb_document(const std::string& glb) {
    const auto json_length = read_le32(glb, 12);
    auto json = glb.substr(20, json_length);
    while (!json.empty() && json.back() == ' ') json.pop_back();
    return json_loads_strict(json);
}

const JsonValue& at(const JsonValue& value, std::initializer_list<std::string_view> keys) {
    const JsonValue* current = &value;
    for (auto key : keys) current = current->find(key);
    return *current;
}

std::vector<float> accessor_floats(const std::string& glb, const JsonValue& document, std::int64_t accessor) {
    const auto& a = document.find("accessors")->as_array()[static_cast<std::size_t>(accessor)];
    const auto& view =
        document.find("bufferViews")->as_array()[static_cast<std::size_t>(*a.find("bufferView")->as_int64())];
    const auto binary_start = 20 + read_le32(glb, 12) + 8;
    std::vector<float> values(static_cast<std::size_t>(*view.find("byteLength")->as_int64()) / 4);
    std::memcpy(values.data(),
                glb.data() + binary_start + static_cast<std::size_t>(*view.find("byteOffset")->as_int64()),
                values.size() * 4);
    return values;
}

TEST_F(ConvertTest, DefaultDocumentConvertsToTheDocumentedLayout) {
    const auto result = convert_parts(DaeParts{});
    const auto document = glb_document(result.glb);
    EXPECT_EQ(at(document, {"asset", "generator"}).as_string(), "orvo-collada-adapter/1");
    // Joints first, then the mesh, the witness and the conversion root.
    const auto& nodes = document.find("nodes")->as_array();
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(_json_bytes(nodes[0]),
              "{\"children\":[1],\"matrix\":[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,1.0,0.0,1.0],"
              "\"name\":\"hips\"}\n");
    EXPECT_EQ(_json_bytes(nodes[4]),
              "{\"children\":[0,2,3],\"name\":\"collada_axis_and_unit_conversion\",\"scale\":[1.0,1.0,1.0]}\n");
    EXPECT_EQ(_json_bytes(*document.find("skins")),
              "[{\"inverseBindMatrices\":6,\"joints\":[0,1],\"name\":\"rig\",\"skeleton\":0}]\n");
    // The texture first in the buffer, then six accessors, the inverse binds and the witness animation.
    EXPECT_EQ(_json_bytes(document.find("bufferViews")->as_array()[0]),
              "{\"buffer\":0,\"byteLength\":" + std::to_string(test::make_png(2, 2).size()) + ",\"byteOffset\":0}\n");
    EXPECT_EQ(document.find("accessors")->as_array().size(), 9u);
    EXPECT_EQ(_json_bytes(*document.find("images")),
              "[{\"bufferView\":0,\"mimeType\":\"image/png\",\"name\":\"skin-png\"}]\n");
    EXPECT_EQ(_json_bytes(*document.find("materials")),
              "[{\"name\":\"Body\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0.0,"
              "\"roughnessFactor\":0.8}}]\n");
    EXPECT_EQ(at(document, {"animations"}).as_array()[0].find("name")->as_string(), "idle");
    EXPECT_EQ(
        _json_bytes(result.report),
        "{\"converted_to_meters\":true,\"generated_animation\":\"idle\",\"input\":\"" + (temp_ / "model.dae").string() +
            "\",\"joints\":2,\"materials\":1,\"output_bytes\":" + std::to_string(result.glb.size()) +
            ",\"source_unit_meter\":1.0,\"source_up_axis\":\"Y_UP\",\"textures\":1,\"triangles\":2,\"vertices\":4}\n");
    // The system's own inspection accepts it as a character.
    const auto inspection = probe::inspect_glb_bytes(result.glb, true);
    EXPECT_EQ(report_json_text(*inspection.find("errors")), "[]\n");
    // UV (u, 1 - v), weights normalised, positions through the bind shape.
    EXPECT_EQ(accessor_floats(result.glb, document, 2), (std::vector<float>{0, 1, 1, 1, 1, 0, 0, 0}));
}

TEST_F(ConvertTest, SameInputGivesTheSameBytes) {
    const auto path = write(DaeParts{});
    EXPECT_EQ(convert(path).glb, convert(path).glb);
}

TEST_F(ConvertTest, UnitAndZUpGoOnTheRootOnly) {
    DaeParts parts;
    parts.asset = "<unit meter=\"0.01\"/><up_axis> Z_UP </up_axis>";
    const auto result = convert_parts(parts);
    const auto document = glb_document(result.glb);
    EXPECT_EQ(
        _json_bytes(document.find("nodes")->as_array()[4]),
        "{\"children\":[0,2,3],\"name\":\"collada_axis_and_unit_conversion\",\"rotation\":[-0.7071067811865476,0.0,"
        "0.0,0.7071067811865476],\"scale\":[0.01,0.01,0.01]}\n");
    EXPECT_EQ(result.report.find("source_up_axis")->as_string(), "Z_UP");
    // Positions stay in source units, unrotated.
    EXPECT_EQ(accessor_floats(result.glb, document, 0), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(_json_bytes(at(document, {"accessors"}).as_array()[0]),
              "{\"bufferView\":1,\"componentType\":5126,\"count\":4,\"max\":[1.0,1.0,0.0],\"min\":[0.0,0.0,0.0],"
              "\"type\":\"VEC3\"}\n");
    EXPECT_NE(_json_bytes(at(document, {"bufferViews"}).as_array()[1]).find("\"target\":34962"), std::string::npos)
        << "vertex attribute views carry the target";
}

TEST_F(ConvertTest, InfluencesKeepTheFourHeaviestRenormalised) {
    DaeParts parts;
    parts.joints = "hips head";
    parts.weights = "0.1 0.2 0.3 0.4 0.5 -1 0";
    // Position 0: five influences; 1: none; 2: all negative or zero; 3: one.
    parts.vcount = "5 0 2 1";
    parts.v = "0 0 1 1 0 2 1 3 0 4  0 5 1 6  1 4";
    const auto result = convert_parts(parts);
    const auto document = glb_document(result.glb);
    const auto weights = accessor_floats(result.glb, document, 4);
    const double total = 0.5 + 0.4 + 0.3 + 0.2;
    EXPECT_EQ(weights, (std::vector<float>{static_cast<float>(0.5 / total), static_cast<float>(0.4 / total),
                                           static_cast<float>(0.3 / total), static_cast<float>(0.2 / total), 1, 0, 0, 0,
                                           1, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(ConvertTest, MaterialsAreOrderedBySymbolAndPrimitivesKeepDocumentOrder) {
    DaeParts parts;
    parts.materials += "<material id=\"a-material\"><instance_effect url=\"#none\"/></material>";
    parts.triangles =
        test::dae_triangles("body-material", "0 0 0 1 0 1 2 0 2", 1) + test::dae_triangles("a", "0 0 0 2 0 2 3 0 3", 1);
    const auto document = glb_document(convert_parts(parts).glb);
    EXPECT_EQ(_json_bytes(*document.find("materials")),
              "[{\"name\":\"a-material\",\"pbrMetallicRoughness\":{\"metallicFactor\":0.0,\"roughnessFactor\":0.8}},"
              "{\"name\":\"Body\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},\"metallicFactor\":0.0,"
              "\"roughnessFactor\":0.8}}]\n");
    const auto& primitives = at(document, {"meshes"}).as_array()[0].find("primitives")->as_array();
    EXPECT_EQ(*primitives[0].find("material")->as_int64(), 1);
    EXPECT_EQ(*primitives[1].find("material")->as_int64(), 0);
}

TEST_F(ConvertTest, AnImageUsedByTwoMaterialsIsStoredOnce) {
    DaeParts parts;
    parts.materials += "<material id=\"b-material\"><instance_effect url=\"#body-effect\"/></material>";
    parts.triangles =
        test::dae_triangles("body-material", "0 0 0 1 0 1 2 0 2", 1) + test::dae_triangles("b", "0 0 0 2 0 2 3 0 3", 1);
    const auto result = convert_parts(parts);
    EXPECT_EQ(result.report.find("textures")->as_int64(), 1);
    EXPECT_EQ(glb_document(result.glb).find("images")->as_array().size(), 1u);
}

// Without any texture the document has no "images" and "textures" at all: the pinned validator refuses
// an empty array, so writing [] would make every texture-less model fail its validation.
TEST_F(ConvertTest, NoTexturesLeavesTheImageArraysOut) {
    DaeParts parts;
    parts.effects = "<effect id=\"body-effect\"><profile_COMMON/></effect>";
    const auto result = convert_parts(parts);
    const auto document = glb_document(result.glb);
    EXPECT_FALSE(document.contains("images"));
    EXPECT_FALSE(document.contains("textures"));
    EXPECT_TRUE(document.contains("samplers"));
    EXPECT_EQ(result.report.find("textures")->as_int64(), 0);
}

struct RefusalCase {
    std::string name;
    std::function<void(DaeParts&)> edit;
    std::string message;
};

// The case's name, so that test listings stay readable and the same from run to run.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class Refusals : public ConvertTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, GiveTheirMessage) {
    DaeParts parts;
    GetParam().edit(parts);
    EXPECT_EQ(refusal(parts), GetParam().message);
}

const std::string JPEG_START = "\xFF\xD8\xFF\xE0";

INSTANTIATE_TEST_SUITE_P(
    Converter, Refusals,
    ::testing::Values(
        RefusalCase{"NoNamespace", [](DaeParts& p) { p.root_attributes = "version=\"1.4.1\""; },
                    "input is not namespaced COLLADA"},
        RefusalCase{"ZeroUnit", [](DaeParts& p) { p.asset = "<unit meter=\"0\"/>"; }, "COLLADA unit scale is invalid"},
        RefusalCase{"WordUnit", [](DaeParts& p) { p.asset = "<unit meter=\"big\"/>"; },
                    "COLLADA unit scale is invalid"},
        RefusalCase{"XUp", [](DaeParts& p) { p.asset = "<up_axis>X_UP</up_axis>"; },
                    "COLLADA up axis 'X_UP' is unsupported"},
        RefusalCase{"BlankUp", [](DaeParts& p) { p.asset = "<up_axis>  </up_axis>"; },
                    "COLLADA up axis '' is unsupported"},
        RefusalCase{"Channels",
                    [](DaeParts& p) {
                        p.animations = "<animation><channel source=\"#s\" target=\"hips/transform\"/></animation>";
                    },
                    "COLLADA animation channels are not supported by this bounded adapter; export GLB from Blender "
                    "for authored animation"},
        RefusalCase{"DuplicateSource",
                    [](DaeParts& p) {
                        p.mesh_extra =
                            "<source id=\"body-uv\"><technique_common><accessor/></technique_common></source>";
                    },
                    "duplicate COLLADA source id 'body-uv'"},
        RefusalCase{"ShortArray",
                    [](DaeParts& p) {
                        p.mesh_extra =
                            "<source id=\"short\"><float_array>1 2 3 4 5</float_array><technique_common><accessor "
                            "count=\"2\" stride=\"3\"/></technique_common></source>";
                    },
                    "source 'short' accessor exceeds its array"},
        RefusalCase{"OverflowingCount",
                    [](DaeParts& p) {
                        p.mesh_extra =
                            "<source id=\"big\"><float_array>1</float_array><technique_common><accessor "
                            "count=\"4611686018427387904\" stride=\"8\"/></technique_common></source>";
                    },
                    "source 'big' accessor exceeds its array"},
        RefusalCase{"MalformedNumber", [](DaeParts& p) { p.positions = "0 0 0 1 0 0 1 1 0 0 1 x"; },
                    "COLLADA numeric array is malformed"},
        RefusalCase{"BadBindShape", [](DaeParts& p) { p.bind_shape = "1 0 0"; }, "bind-shape matrix is invalid"},
        RefusalCase{"JointsAndBindsDiffer", [](DaeParts& p) { p.joints = "hips head neck"; },
                    "skin joint and inverse-bind arrays do not match"},
        RefusalCase{"TruncatedWeights", [](DaeParts& p) { p.v = "0 0 0 0 1 0 1"; },
                    "skin vertex-weight list is truncated"},
        RefusalCase{"TrailingWeights", [](DaeParts& p) { p.v = "0 0 0 0 1 0 1 0 1 0"; },
                    "skin vertex-weight list has trailing values"},
        RefusalCase{"WeightJointOutOfRange", [](DaeParts& p) { p.v = "0 0 0 0 1 0 2 0"; },
                    "skin vertex weight references an invalid value"},
        RefusalCase{"JointBelowArmatureNode",
                    [](DaeParts& p) {
                        p.scene =
                            "<node id=\"Armature\" type=\"NODE\"><node sid=\"hips\" type=\"JOINT\"><node "
                            "sid=\"head\" type=\"JOINT\"/></node></node>";
                    },
                    "joint 'hips' is missing from the visual scene"},
        RefusalCase{"Polylist",
                    [](DaeParts& p) { p.mesh_extra = "<polylist count=\"0\"/><lines count=\"0\"/><polylist/>"; },
                    "unsupported COLLADA mesh primitives: lines, polylist"},
        RefusalCase{
            "ImageOutsideFolder",
            [](DaeParts& p) { p.images += "<image id=\"unused\"><init_from>../elsewhere.png</init_from></image>"; },
            "texture path escapes the COLLADA directory"},
        RefusalCase{"AbsoluteImage",
                    [](DaeParts& p) { p.images += "<image id=\"unused\"><init_from>/etc/passwd</init_from></image>"; },
                    "texture path escapes the COLLADA directory"},
        RefusalCase{
            "BackslashImage",
            [](DaeParts& p) { p.images += "<image id=\"unused\"><init_from>a\\..\\..\\x.png</init_from></image>"; },
            "texture path escapes the COLLADA directory"},
        RefusalCase{"MissingTexture",
                    [](DaeParts& p) { p.images = "<image id=\"skin-png\"><init_from>gone.png</init_from></image>"; },
                    "PNG texture 'skin-png' is missing or too large"},
        RefusalCase{"UnboundSymbol", [](DaeParts& p) { p.triangles = test::dae_triangles("nothing"); },
                    "material symbol 'nothing' has no bound material"},
        RefusalCase{"ZeroTriangles", [](DaeParts& p) { p.triangles = test::dae_triangles("body-material", "", 0); },
                    "COLLADA triangle budget is invalid or exceeded"},
        RefusalCase{"ShortIndexList",
                    [](DaeParts& p) { p.triangles = test::dae_triangles("body-material", "0 0 0 1 0 1 2 0"); },
                    "triangle index list length does not match its declaration"},
        RefusalCase{"IndexOutOfRange",
                    [](DaeParts& p) {
                        p.triangles = test::dae_triangles("body-material", "0 0 0 1 0 1 9 0 2 0 0 0 2 0 2 3 0 3");
                    },
                    "triangle references an out-of-range vertex attribute"},
        RefusalCase{"PositionWithoutWeights",
                    [](DaeParts& p) {
                        p.vcount = "1 1 1";
                        p.v = "0 0 0 0 1 0";
                    },
                    "geometry position lacks skin weights"},
        RefusalCase{"MissingNormalSource",
                    [](DaeParts& p) {
                        p.triangles =
                            "<triangles material=\"body-material\" count=\"1\"><input semantic=\"VERTEX\" "
                            "source=\"#body-vertices\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#gone\" "
                            "offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#body-uv\" offset=\"0\"/><p>0 1 2</p>"
                            "</triangles>";
                    },
                    "NORMAL references missing COLLADA source 'gone'"},
        RefusalCase{
            "TexcoordSetOne",
            [](DaeParts& p) {
                p.triangles =
                    "<triangles material=\"body-material\" count=\"1\"><input semantic=\"VERTEX\" "
                    "source=\"#body-vertices\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#body-normals\" "
                    "offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#body-uv\" offset=\"0\" set=\"1\"/>"
                    "<p>0 0 0</p></triangles>";
            },
            "triangles require position, normal, and TEXCOORD set 0"},
        RefusalCase{"ValueBeyondFloat", [](DaeParts& p) { p.positions = "0 0 0 1e39 0 0 1 1 0 0 1 0"; },
                    "COLLADA value does not fit a 32-bit float"},
        RefusalCase{"NonFiniteWeight", [](DaeParts& p) { p.weights = "nan 0.5"; },
                    "skin vertex weight is not a finite number"},
        RefusalCase{"NegativeOffset",
                    [](DaeParts& p) {
                        p.triangles =
                            "<triangles material=\"body-material\" count=\"1\"><input semantic=\"VERTEX\" "
                            "source=\"#body-vertices\" offset=\"-1\"/><p>0 0 0</p></triangles>";
                    },
                    "COLLADA input offset must not be negative"},
        RefusalCase{"PositionsOfTwoValues",
                    [](DaeParts& p) {
                        p.mesh_extra =
                            "<source id=\"flat\"><float_array>0 0 1 0 1 1</float_array><technique_common><accessor "
                            "count=\"3\" stride=\"2\"/></technique_common></source>";
                        p.triangles =
                            "<triangles material=\"body-material\" count=\"1\"><input semantic=\"POSITION\" "
                            "source=\"#flat\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#body-normals\" "
                            "offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#body-uv\" offset=\"1\"/>"
                            "<p>0 0 1 0 2 0</p></triangles>";
                    },
                    "POSITION source 'flat' must hold at least 3 numbers per vertex"},
        RefusalCase{
            "NonFiniteInverseBind",
            [](DaeParts& p) { p.inverse_binds = "nan 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"; },
            "COLLADA matrix must contain 16 finite values"}),
    [](const ::testing::TestParamInfo<RefusalCase>& refusal_case) { return refusal_case.param.name; });

TEST_F(ConvertTest, TextureThatIsNotPngIsRefusedByFileName) {
    test::write_file(temp_ / "skin.png", JPEG_START + "jfif");
    EXPECT_EQ(refusal(DaeParts{}), "texture 'skin.png' is not PNG");
}

TEST_F(ConvertTest, TextureBehindALinkOutsideTheFolderEscapes) {
    fs::create_directory_symlink("/tmp", temp_ / "outside");
    DaeParts parts;
    parts.images += "<image id=\"linked\"><init_from>outside/x.png</init_from></image>";
    EXPECT_EQ(refusal(parts), "texture path escapes the COLLADA directory");
}

TEST_F(ConvertTest, TriangleBudgetCountsAcrossPrimitives) {
    DaeParts parts;
    parts.triangles = test::dae_triangles("body-material", "0 0 0 1 0 1 2 0 2", 100000);
    // The declaration is accepted; its index list is what is short.
    EXPECT_EQ(refusal(parts), "triangle index list length does not match its declaration");
    parts.triangles = test::dae_triangles("body-material", "0 0 0 1 0 1 2 0 2", 1) +
                      test::dae_triangles("body-material", "0 0 0 1 0 1 2 0 2", 100000);
    EXPECT_EQ(refusal(parts), "COLLADA triangle budget is invalid or exceeded");
}

// XML that must never reach the converter's reading: entity bombs, external entities and DTDs, and
// encodings that do not decode.
TEST_F(ConvertTest, HostileXml) {
    const auto document = DaeParts{}.build();
    const auto body = document.substr(document.find("<COLLADA"));
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE COLLADA [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\"><asset><up_axis>&i;</up_axis></asset>"
        "</COLLADA>";
    test::write_file(temp_ / "laughs.dae", laughs);
    try {
        convert(temp_ / "laughs.dae");
        FAIL() << "converted";
    } catch (const ConversionError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("invalid COLLADA XML: ")) << error.what();
    }

    // An external entity that would turn the up axis into Z_UP is never loaded.
    test::write_file(temp_ / "axis.txt", "Z_UP");
    auto external = document;
    external.replace(external.find("<COLLADA"), 0,
                     "<!DOCTYPE COLLADA [<!ENTITY axis SYSTEM \"file://" + (temp_ / "axis.txt").string() + "\">]>");
    external.replace(external.find("<up_axis>Y_UP"), 13, "<up_axis>&axis;");
    test::write_file(temp_ / "external.dae", external);
    const auto converted = convert(temp_ / "external.dae");
    EXPECT_EQ(converted.report.find("source_up_axis")->as_string(), "Y_UP");

    // A byte order mark and UTF-16 with its mark decode to the same document and the same GLB.
    const auto plain = convert(write(DaeParts{})).glb;
    test::write_file(temp_ / "bom.dae", "\xEF\xBB\xBF" + body);
    EXPECT_EQ(convert(temp_ / "bom.dae").glb, plain);
    std::string utf16 = "\xFF\xFE";
    for (char c : "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body) {
        if (c == '\0') break;
        utf16 += c;
        utf16 += '\0';
    }
    test::write_file(temp_ / "utf16.dae", utf16);
    EXPECT_EQ(convert(temp_ / "utf16.dae").glb, plain);
    // UTF-8 bytes declared as UTF-16 do not decode.
    test::write_file(temp_ / "mislabelled.dae", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body);
    EXPECT_THROW(convert(temp_ / "mislabelled.dae"), ConversionError);
}

// Textures are appended once per image id, whatever file the ids name: a few-kilobyte document naming
// one large PNG through many ids is refused before the GLB passes 512 MiB, instead of buffering
// gigabytes and wrapping the GLB's 32-bit lengths.
TEST_F(ConvertTest, OutputBeyondTheAuthoringLimitIsRefusedBeforeItIsBuilt) {
    {
        std::ofstream big(temp_ / "big.png", std::ios::binary);
        big.write("\x89PNG\r\n\x1a\n", 8);
        big.seekp(120 * 1024 * 1024);
        big.put('\0');
    }
    DaeParts parts;
    std::string effects, materials, triangles;
    for (int i = 0; i < 5; ++i) {
        const auto n = std::to_string(i);
        parts.images += "<image id=\"big" + n + "\"><init_from>big.png</init_from></image>";
        effects += "<effect id=\"e" + n + "\"><profile_COMMON><technique><phong><diffuse><texture texture=\"big" + n +
                   "\"/></diffuse></phong></technique></profile_COMMON></effect>";
        materials += "<material id=\"m" + n + "\"><instance_effect url=\"#e" + n + "\"/></material>";
        triangles += test::dae_triangles("m" + n, "0 0 0 1 0 1 2 0 2", 1);
    }
    parts.effects = effects;
    parts.materials = materials;
    parts.triangles = triangles;
    EXPECT_EQ(refusal(parts), "converted GLB exceeds the 512 MiB authoring limit");
}

TEST_F(ConvertTest, DeepJointHierarchyNeedsNoStack) {
    DaeParts parts;
    std::string scene;
    constexpr int depth = 100000;
    for (int i = 0; i < depth; ++i) scene += "<node sid=\"j" + std::to_string(i) + "\" type=\"JOINT\">";
    for (int i = 0; i < depth; ++i) scene += "</node>";
    parts.scene = scene;
    parts.joints = "j0 j99999";
    const auto result = convert_parts(parts);
    EXPECT_EQ(glb_document(result.glb).find("nodes")->as_array().size(), static_cast<std::size_t>(depth + 3));
}

struct ModelCounts {
    std::int64_t triangles = 0;
    std::int64_t joints = 0;
    bool operator==(const ModelCounts&) const = default;
};

ModelCounts counts_of(const JsonValue& document) {
    ModelCounts counts;
    const auto& accessors = document.find("accessors")->as_array();
    for (const auto& mesh : document.find("meshes")->as_array()) {
        for (const auto& primitive : mesh.find("primitives")->as_array()) {
            counts.triangles +=
                *accessors[static_cast<std::size_t>(*primitive.find("indices")->as_int64())].find("count")->as_int64() /
                3;
        }
    }
    for (const auto& skin : document.find("skins")->as_array()) {
        counts.joints += static_cast<std::int64_t>(skin.find("joints")->as_array().size());
    }
    return counts;
}

// Side by side with a real converter: Debian's assimp exports the derived CesiumMan to GLB, and both
// models hold the same triangles and joints.
TEST(ConvertAgainstAssimp, SameTrianglesAndJoints) {
    if (std::system("command -v assimp >/dev/null 2>&1") != 0) GTEST_SKIP() << "assimp-utils is not installed";
    const auto dae = test::source_dir() / "examples" / "collada-walker" / "CesiumMan.dae";
    test::TempDir temp;
    const auto command =
        "assimp export '" + dae.string() + "' '" + (temp / "assimp.glb").string() + "' -fglb2 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto ours = counts_of(glb_document(convert(dae).glb));
    EXPECT_EQ(ours, (ModelCounts{4672, 19}));
    const auto theirs = counts_of(glb_document(test::read_file(temp / "assimp.glb")));
    EXPECT_EQ(ours.triangles, theirs.triangles);
    EXPECT_EQ(ours.joints, theirs.joints);
}

TEST(ConvertNumbers, MatrixAndNumberHelpers) {
    EXPECT_EQ(_numbers(" 1 -2.5e1\n+3 inf "),
              (std::vector<double>{1, -25, 3, std::numeric_limits<double>::infinity()}));
    EXPECT_THROW(_numbers("1 0x10"), ConversionError);
    EXPECT_THROW(_integers("1 2.0"), ConversionError);
    const auto m = _transpose_matrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(m[1], 5);
    EXPECT_EQ(m[4], 2);
    const Matrix translate = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    EXPECT_EQ(_transform_point(translate, {1, 1, 1}), (Vec3{6, 7, 8}));
    EXPECT_EQ(_transform_direction(translate, {0, 0, 2}), (Vec3{0, 0, 1}));
    EXPECT_EQ(_transform_direction(translate, {0, 0, 0}), (Vec3{0, 1, 0}));
}

}  // namespace
}  // namespace orvo::collada
