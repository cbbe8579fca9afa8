// The sample character of examples/sample-walker (derived from the corpus model CesiumMan by
// scripts/make-sample-character.py): its committed files must stay a valid, installable character.
// The model is judged by the tool's own inspection, the manifest by the tool's own validator against
// that inspection, and the whole is built into a source package and verified as every consumer does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "probe/glb/glb_container.hpp"
#include "probe/glb/glb_report.hpp"
#include "probe/image/png.hpp"
#include "probe/manifest/manifest.hpp"
#include "probe/package/package_build.hpp"
#include "probe/package/package_verify.hpp"
#include "support/paths.hpp"

namespace orvo::probe {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t kPortraitSide = 40;

fs::path sample_dir() {
    return test::source_dir() / "examples" / "sample-walker";
}

std::vector<std::string> strings(const JsonValue& array) {
    std::vector<std::string> result;
    for (const JsonValue& item : array.as_array()) result.push_back(item.as_string());
    return result;
}

class SampleCharacter : public ::testing::Test {
   protected:
    const std::string model = test::read_file(sample_dir() / "model.glb");
    const std::string portrait = test::read_file(sample_dir() / "portrait.png");
    const JsonValue manifest = json_loads_strict(test::read_file(sample_dir() / "manifest.json"), "manifest");
    const JsonValue report = inspect_glb_bytes(model, /*require_character=*/true);
};

TEST_F(SampleCharacter, ModelIsCharacterReadyWithoutWarnings) {
    EXPECT_THAT(strings(*report.find("errors")), IsEmpty());
    EXPECT_THAT(strings(*report.find("warnings")), IsEmpty());
    EXPECT_TRUE(report.find("character_ready")->as_bool());
    EXPECT_TRUE(report.find("self_contained")->as_bool());
    // The named walk cycle of the source, with its 19 joints' translation and rotation channels.
    const auto& animations = report.find("animations")->as_array();
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations[0].find("name")->as_string(), "Walk");
    EXPECT_EQ(animations[0].find("channels")->as_int64(), 38);
    EXPECT_GT(animations[0].find("duration_seconds")->as_double(), 0.0);
    EXPECT_EQ(report.find("max_joints")->as_int64(), 19);
    // A person-sized figure standing on the ground: the source is 1.51 m tall.
    const double height =
        report.find("bbox_max")->as_array()[1].as_double() - report.find("bbox_min")->as_array()[1].as_double();
    EXPECT_NEAR(height, 1.5065, 0.001);
    EXPECT_LT(model.size(), 1024u * 1024u);
}

TEST_F(SampleCharacter, ManifestOfTheNewestSchemaValidatesAgainstTheModel) {
    EXPECT_EQ(manifest.find("schema")->as_string(), "orvo-character-source-v5");
    EXPECT_THAT(validate_manifest(manifest, report), IsEmpty());
}

TEST_F(SampleCharacter, PortraitIsFortyPixelsSquareAndMatchesTheManifestDigest) {
    const PortraitReport checked = inspect_portrait_png(portrait);
    EXPECT_EQ(checked.width, kPortraitSide);
    EXPECT_EQ(checked.height, kPortraitSide);
    EXPECT_TRUE(checked.colour_type == 2 || checked.colour_type == 6);
    EXPECT_EQ(_sha256(portrait), manifest.find("identity")->find("portrait_sha256")->as_string());
}

// The validator leaves node names to the compiler; the sample must not wait for the compiler to learn
// that a socket or rig role names a node the model lacks, or a role a node outside the skeleton.
TEST_F(SampleCharacter, SocketsAndRigRolesNameNodesOfTheModel) {
    const ParsedGlb glb = parse_glb(model);
    const auto& nodes = glb.document.find("nodes")->as_array();
    std::set<std::string> names;
    for (const JsonValue& node : nodes) names.insert(node.find("name")->as_string());
    std::set<std::string> joints;
    for (const JsonValue& joint : glb.document.find("skins")->as_array()[0].find("joints")->as_array())
        joints.insert(nodes[static_cast<std::size_t>(*joint.as_int64())].find("name")->as_string());

    const JsonValue& sockets = *manifest.find("sockets");
    EXPECT_EQ(sockets.find("seat")->as_string(), "Seat");
    EXPECT_EQ(sockets.find("head")->as_string(), "Head");
    for (const auto& [socket, node] : sockets.as_object()) EXPECT_TRUE(names.count(node.as_string())) << socket;

    const JsonValue& rig = *manifest.find("rig");
    EXPECT_EQ(rig.find("mode")->as_string(), "humanoid-retarget-v1");
    EXPECT_EQ(rig.find("roles")->as_object().size(), 16u);
    for (const auto& [role, mapping] : rig.find("roles")->as_object())
        EXPECT_TRUE(joints.count(mapping.find("node")->as_string())) << role;
}

TEST_F(SampleCharacter, LicenceCarriesTheOriginalTextAndAttribution) {
    const std::string licence = test::read_file(sample_dir() / "LICENSE.txt");
    const std::string original =
        test::read_file(test::corpus_dir() / "glb" / "khronos" / "LICENSES" / "LicenseRef-CC-BY-TM.txt");
    ASSERT_GE(licence.size(), original.size());
    EXPECT_EQ(licence.substr(licence.size() - original.size()), original);
    EXPECT_NE(licence.find("CesiumMan (c) 2017 Cesium"), std::string::npos);
    EXPECT_EQ(manifest.find("license")->find("spdx")->as_string(), "LicenseRef-CC-BY-TM");
}

TEST_F(SampleCharacter, BuildsIntoAVerifiedSourcePackage) {
    test::TempDir temp;
    const JsonValue built =
        build_package(sample_dir() / "model.glb", sample_dir() / "manifest.json", sample_dir() / "LICENSE.txt",
                      temp / "sample-walker.orvochar", std::nullopt, sample_dir() / "portrait.png");
    const JsonValue verified = verify_package(temp / "sample-walker.orvochar");
    EXPECT_THAT(strings(*verified.find("errors")), IsEmpty());
    EXPECT_TRUE(verified.find("valid")->as_bool());
    EXPECT_EQ(verified.find("sha256")->as_string(), built.find("sha256")->as_string());
    EXPECT_EQ(verified.find("id")->as_string(), "sample-walker");
    const JsonValue& authoring = *verified.find("authoring");
    EXPECT_EQ(authoring.find("fallback_clip")->as_string(), "Walk");
    EXPECT_THAT(strings(*authoring.find("sockets")), ElementsAre("hand", "head", "seat"));
}

// The verification a compile reuses: the same report as verify_package, and with it the model's own
// inspection and document, exactly as inspecting model.glb gives them.
TEST_F(SampleCharacter, VerificationHandsOnTheModelInspection) {
    test::TempDir temp;
    const fs::path package = temp / "sample-walker.orvochar";
    build_package(sample_dir() / "model.glb", sample_dir() / "manifest.json", sample_dir() / "LICENSE.txt", package,
                  std::nullopt, sample_dir() / "portrait.png");
    const PackageVerification verified = _verify_package_inspected(package);
    EXPECT_TRUE(verified.report == verify_package(package));
    EXPECT_TRUE(verified.model.report == *verified.report.find("model"));
    EXPECT_TRUE(verified.model.report == inspect_glb_bytes(model, true));
    EXPECT_TRUE(verified.model.document == parse_glb(model).document);
}

}  // namespace
}  // namespace orvo::probe
