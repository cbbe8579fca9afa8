// Identity, profile and rig revisions and Workshop draft builds of the sample character, through the command
// line as the launcher runs them, and their refusals, each of which leaves the character directory as it was.
#include "manager/manifest_revisions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "foundation/byte_order.hpp"
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/candidate.hpp"
#include "manager/directory.hpp"
#include "manager/installed_cache.hpp"
#include "manager/rig_draft.hpp"
#include "manager/support/directory_state.hpp"
#include "manager/support/sample_package.hpp"
#include "manager/test_hooks.hpp"
#include "manager/workshop_build.hpp"
#include "support/manifest_fixtures.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::message_of;
using test::read_file;
using test::TempDir;

constexpr std::string_view ID = "sample-walker";
// Wide integers let values outside a byte, such as 256 and -1, reach the range check instead of
// being narrowed first.
const std::array<long long, 3> COLOUR = {10, 20, 30};

fs::path corpus_png(const std::string& name) {
    // Every portrait comes from the shared PNG corpus.
    return test::corpus_dir() / "png" / name;
}

// A canvas in which every pixel differs from its neighbours.
std::string gradient_canvas() {
    // 40 × 40 = 1600 RGBA pixels make 6400 bytes, hex-encoded as the 12,800 characters the draft
    // form requires. Pixel i sits at column i % 40 and row i / 40. Red and green step by 6 with
    // column and row, blue is i mod 251 and alpha falls from 255, so pixel 41 is (6, 6, 41, 253).
    std::string canvas;
    for (std::size_t i = 0; i < 1600; ++i) {
        canvas.push_back(static_cast<char>(i % 40 * 6));
        canvas.push_back(static_cast<char>(i / 40 * 6));
        canvas.push_back(static_cast<char>(i % 251));
        canvas.push_back(static_cast<char>(255 - i % 40 - i / 40));
    }
    return canvas;
}

// The RGBA pixels of an unfiltered, non-interlaced 8-bit RGBA PNG (the canvas writer's form).
std::string unfiltered_rgba_pixels(std::string_view png) {
    std::string idat;
    std::uint32_t width = 0;
    // Skips the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, its data and a
    // 4-byte CRC, hence 12 + length. IDAT data may be split over several chunks and is
    // concatenated.
    for (std::size_t offset = 8; offset + 12 <= png.size();) {
        const std::uint32_t length = read_be32(png, offset);
        const std::string_view type = png.substr(offset + 4, 4);
        if (type == "IHDR") width = read_be32(png, offset + 8);
        if (type == "IDAT") idat.append(png.substr(offset + 8, length));
        offset += 12 + length;
    }
    // Only the width is read and the image is taken as square. Each row is a filter byte plus 4
    // bytes per pixel, so 40 pixels give 161-byte rows and 6440 bytes in all.
    const std::size_t row = 1 + std::size_t{width} * 4;
    std::string raw(row * width, '\0');
    // uncompress is given exactly the expected capacity. Data that inflates to more fails and is
    // reported as not inflatable.
    uLongf size = static_cast<uLongf>(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                   static_cast<uLong>(idat.size())) != Z_OK) {
        // Returning markers instead of throwing keeps a mismatch readable in the EXPECT_EQ output.
        return "<not inflatable>";
    }
    std::string pixels;
    for (std::size_t y = 0; y < width; ++y) {
        // Filter type 0 means no filtering, so the rest of the row is the pixels as written.
        if (raw[y * row] != '\0') return "<filtered row>";
        pixels.append(raw.substr(y * row + 1, row - 1));
    }
    return pixels;
}

// Turns the sample manifest into a calibrated v2 source by renaming the schema and dropping the
// members v2 lacks.
JsonValue v2_manifest(JsonValue manifest) {
    manifest.set("schema", "orvo-character-source-v2");
    manifest.erase("identity");
    manifest.erase("rig");
    return manifest;
}

// Each test gets a fresh temporary tree: a base package built from the sample, with edit_ applied
// to its manifest, installed into a characters directory.
class ManifestRevisionCommands : public ::testing::Test {
   protected:
    // edit_ is set by derived constructors, which run before SetUp, so their manifest changes
    // reach the base package.
    void SetUp() override {
        test::use_shipped_validator();
        test::build_sample_package(base_package_, edit_);
        base_ = install(base_package_, directory_);
        // The canonical directory path is used to open retained package files directly.
        resolved_ = fs::canonical(directory_);
    }
    // TMPDIR points into temp_ during the test, so any file left there means a run did not clean
    // up.
    void TearDown() override { EXPECT_TRUE(tmpdir_.left_empty()) << "a temporary directory was left behind"; }

    // Runs the tool on the character directory; a successful run must have made its revision the active one,
    // with every earlier revision kept.
    test::ToolRun run(std::vector<std::string> args) {
        // The snapshot taken first lets a successful run be checked for adding at most one
        // revision and removing none.
        const auto before = revisions();
        // The directory flag goes ahead of the subcommand.
        args.insert(args.begin(), {"--directory", directory_.string()});
        test::ToolRun result = test::run_tool(args);
        if (result.status == 0) {
            const auto after = revisions();
            const std::string source = result.result.find("source_sha256")->as_string();
            // A run that reproduces an already retained revision, as after a restore, leaves the
            // count unchanged. Any other success adds exactly one.
            EXPECT_EQ(after.size(), before.size() + (before.count(source) != 0 ? 0 : 1));
            EXPECT_TRUE(after.at(source)) << "the new revision is not active";
            for (const auto& [sha256, active] : before) EXPECT_EQ(after.count(sha256), 1U) << sha256;
        }
        return result;
    }

    // Source SHA-256 of each retained revision of the id, with whether it is active, as `revisions` lists them.
    std::map<std::string, bool> revisions() const {
        std::map<std::string, bool> found;
        // Asks the tool itself, so the check uses the same listing the revisions command prints.
        const test::ToolRun listing =
            test::run_tool({"--directory", directory_.string(), "revisions", std::string(ID)});
        for (const JsonValue& entry : listing.result.find("revisions")->as_array()) {
            found[entry.find("source_sha256")->as_string()] = entry.find("active")->as_bool();
        }
        return found;
    }

    std::string retained_package(const std::string& sha256) const {
        // Retained packages are named <id>.<source sha256>.orvochar.
        return read_file(resolved_ / (std::string(ID) + "." + sha256 + ".orvochar"));
    }
    JsonValue retained_manifest(const std::string& sha256) const {
        return json_loads_strict(test::package_member(retained_package(sha256), "manifest.json"), "manifest");
    }
    // Makes a retained revision active again.
    void restore(const std::string& sha256) {
        // Asserts, so a failed restore stops the test before later checks run on the wrong
        // revision.
        const test::ToolRun restored =
            test::run_tool({"--directory", directory_.string(), "restore", std::string(ID), sha256});
        ASSERT_EQ(restored.status, 0) << restored.out;
    }
    // The digest of the first install, which later builds can make stale.
    std::string installed_digest() const { return base_.find("cache_source_digest")->as_string(); }

    // Every call leaves the directory exactly as it was and fails with `message`.
    void expect_refused(const std::function<void()>& action, const std::string& message) {
        // Compares the full file listing before and after, so a refusal that leaves even one extra
        // file behind fails.
        const auto before = test::directory_files(directory_);
        EXPECT_EQ(message_of(action), message);
        EXPECT_EQ(test::directory_files(directory_), before) << message;
    }

    // Empty here; derived fixtures assign it in their constructors to shape the base manifest.
    std::function<void(JsonValue&)> edit_;
    // Declared before the members built from it, since members initialise in declaration order.
    TempDir temp_;
    test::RedirectedTmpdir tmpdir_{temp_ / "tmp"};
    fs::path base_package_ = temp_ / "base.orvochar";
    fs::path directory_ = temp_ / "characters";
    fs::path resolved_;
    // The install result of the base package, including its source and cache digests.
    JsonValue base_;
};

// Revising identity from a file copies the PNG byte for byte and changes only the identity member.
// The model and license stay identical.
TEST_F(ManifestRevisionCommands, IdentityFromARealPortraitReplacesPictureAndColourOnly) {
    const fs::path portrait = corpus_png("pngsuite/basn6a08.png");
    const test::ToolRun result = run({"revise-identity", std::string(ID), portrait.string(), "10", "20", "30"});
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.result.find("action")->as_string(), "revise-identity");
    // The result names the revision it was built on.
    EXPECT_EQ(result.result.find("based_on_source_sha256")->as_string(), base_.find("source_sha256")->as_string());
    EXPECT_EQ(result.result.find("migration")->as_string(), "identity updated");
    EXPECT_EQ(*result.result.find("minimap_rgb"), JsonValue::array({10, 20, 30}));

    const std::string sha256 = result.result.find("source_sha256")->as_string();
    EXPECT_EQ(test::package_member(retained_package(sha256), "portrait.png"), read_file(portrait));
    const JsonValue manifest = retained_manifest(sha256);
    const JsonValue before = retained_manifest(base_.find("source_sha256")->as_string());
    // The sample already had short_name Walker, which survives the new portrait and colour.
    EXPECT_EQ(*manifest.find("identity"), json_loads_strict(R"({"minimap_rgb": [10, 20, 30], "portrait_file":
        "portrait.png", "portrait_sha256": ")" + _sha256(read_file(portrait)) +
                                                            R"(", "short_name": "Walker"})"));
    // Putting the old identity back must give the old manifest exactly, proving nothing else
    // moved.
    JsonValue unchanged = manifest;
    unchanged.set("identity", *before.find("identity"));
    EXPECT_EQ(unchanged, before);
    for (auto member : {"model.glb", "LICENSE.txt"}) {
        EXPECT_EQ(test::package_member(retained_package(sha256), member),
                  test::package_member(read_file(base_package_), member));
    }

    // The earlier revision is kept and can be made active again.
    restore(base_.find("source_sha256")->as_string());
    EXPECT_TRUE(revisions().at(base_.find("source_sha256")->as_string()));
    EXPECT_FALSE(revisions().at(sha256));
}

TEST_F(ManifestRevisionCommands, IdentityRefusalsLeaveTheDirectoryUnchanged) {
    const fs::path pipe = temp_ / "fifo.png";
    // A named pipe gives a portrait path that exists but is not a regular file.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string id;
        fs::path portrait;
        std::array<long long, 3> colour;
        std::string message;
    };
    const fs::path good = corpus_png("pngsuite/basn6a08.png");
    // Id syntax, colour range, file type and PNG format are each refused. The last case is a
    // well-formed id that is not installed.
    const std::vector<Case> cases = {
        {"Sample", good, COLOUR, "invalid package id"},
        {std::string(ID), good, {256, 0, 0}, "minimap RGB must contain three bytes"},
        {std::string(ID), good, {0, -1, 0}, "minimap RGB must contain three bytes"},
        {std::string(ID), pipe, COLOUR, "portrait.png must resolve to a regular file"},
        {std::string(ID), corpus_png("pngsuite/cdsn2c08.png"), COLOUR,
         "portrait.png dimensions must be between 16 and 1024"},
        {std::string(ID), corpus_png("pngsuite/basn3p08.png"), COLOUR,
         "portrait.png must use 8-bit RGB or RGBA pixels"},
        {std::string(ID), corpus_png("pngsuite/basi6a08.png"), COLOUR,
         "portrait.png must use standard non-interlaced PNG encoding"},
        {"other-walker", good, COLOUR, "character 'other-walker' is not installed"},
    };
    for (const auto& c : cases) {
        // Called directly rather than through the tool, so the thrown message can be compared.
        expect_refused([&] { revise_identity(c.id, c.portrait, c.colour, directory_); }, c.message);
    }
}

// The hex form of a 40 × 40 canvas is encoded into a PNG that decodes back to the same pixels, and
// identical input gives identical package bytes.
TEST_F(ManifestRevisionCommands, CanvasPortraitDecodesToTheCanvasAndIsDeterministic) {
    const std::string canvas = gradient_canvas();
    const std::vector<std::string> args = {"revise-identity-rgba", std::string(ID), hex_lower(canvas), "1", "2", "3"};
    const test::ToolRun first = run(args);
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(first.result.find("action")->as_string(), "revise-identity-rgba");
    // The reported digest is of the raw RGBA bytes, not of the hex text or the PNG.
    EXPECT_EQ(first.result.find("draft_rgba_sha256")->as_string(), _sha256(canvas));
    const std::string sha256 = first.result.find("source_sha256")->as_string();
    EXPECT_EQ(unfiltered_rgba_pixels(test::package_member(retained_package(sha256), "portrait.png")), canvas);

    // The same revision of the same base gives the very same source package.
    restore(base_.find("source_sha256")->as_string());
    // run() accepts an unchanged revision count here because this hash is already retained.
    const test::ToolRun second = run(args);
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(second.result.find("source_sha256")->as_string(), sha256);

    std::string upper = hex_lower(canvas);
    // The length is still right, so this checks letter case rather than length.
    upper[0] = 'A';
    const test::ToolRun refused = run({"revise-identity-rgba", std::string(ID), upper, "1", "2", "3"});
    // Status 2, the same as the usage error below, but here with an error message.
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(test::error_of(refused), "RGBA draft must be exactly 12,800 lowercase hex characters");
    // Dropping one byte leaves 6399 bytes, not a whole 40 × 40 × 4 canvas.
    expect_refused([&] { revise_identity_rgba(ID, canvas.substr(1), COLOUR, directory_); },
                   "portrait RGBA draft must contain exactly 40\u00d740 pixels");

    // A colour that is not a number is a usage error: nothing is printed.
    const test::ToolRun usage = run({"revise-identity-rgba", std::string(ID), hex_lower(canvas), "red", "2", "3"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(usage.out.empty());
}

TEST_F(ManifestRevisionCommands, ProfileReplacesDonorAndVehicles) {
    // The donor and vehicle list are stored as given, in the given order.
    const test::ToolRun result = run({"revise-profile", std::string(ID), "juniper", "plane", "car"});
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.result.find("action")->as_string(), "revise-profile");
    EXPECT_EQ(result.result.find("donor")->as_string(), "juniper");
    EXPECT_EQ(*result.result.find("vehicles"), JsonValue::array({"plane", "car"}));
    const JsonValue manifest = retained_manifest(result.result.find("source_sha256")->as_string());
    EXPECT_EQ(*manifest.find("gameplay"), json_loads_strict(R"({"donor": "juniper", "vehicles": ["plane", "car"]})"));
    // The hovercraft context stays though the vehicle is no longer listed.
    EXPECT_TRUE(manifest.find("presentation")->find("contexts")->contains("hovercraft"));

    const std::string vehicles =
        "vehicle compatibility must contain one or more unique car, hovercraft, or plane entries";
    // Oak is not a built-in racer. The vehicle refusals cover duplicates, unknown names and an
    // empty list.
    expect_refused([&] { revise_profile(ID, "oak", {"car"}, directory_); },
                   "gameplay donor must name a built-in racer");
    expect_refused([&] { revise_profile(ID, "fern", {"car", "car"}, directory_); }, vehicles);
    expect_refused([&] { revise_profile(ID, "fern", {"boat"}, directory_); }, vehicles);
    expect_refused([&] { revise_profile(ID, "fern", {}, directory_); }, vehicles);
}

class LegacyProfileCommands : public ManifestRevisionCommands {
   protected:
    LegacyProfileCommands() {
        // A v2 base listing only car, with the plane and hovercraft contexts removed.
        edit_ = [](JsonValue& manifest) {
            manifest = v2_manifest(manifest);
            test::set_at(manifest, "gameplay/vehicles", JsonValue::array({"car"}));
            test::erase_at(manifest, "presentation/contexts/plane");
            test::erase_at(manifest, "presentation/contexts/hovercraft");
        };
    }
};

TEST_F(LegacyProfileCommands, NewVehiclesOfACalibratedSourceGainSeatContexts) {
    // Plane had no context, so it gains the neutral seat context.
    const test::ToolRun result = run({"revise-profile", std::string(ID), "fern", "plane", "car"});
    ASSERT_EQ(result.status, 0) << result.out;
    const JsonValue manifest = retained_manifest(result.result.find("source_sha256")->as_string());
    EXPECT_EQ(*manifest.find("presentation")->find("contexts")->find("plane"),
              json_loads_strict(R"({"anchor": "seat", "rotation_xyzw": [0.0, 0.0, 0.0, 1.0], "scale": 1.0,
                                    "translation_m": [0.0, 0.0, 0.0]})"));
}

// A rig draft file of `schema` holding the sample's role map.
JsonValue sample_rig_draft(std::string_view schema) {
    // The sample's rig member becomes the draft body. v2 and v3 drafts disable select.hover, and
    // v3 removes secondary motion with null.
    const JsonValue sample = json_loads_strict(read_file(test::sample_character_dir() / "manifest.json"), "manifest");
    JsonValue draft = *sample.find("rig");
    draft.set("schema", schema);
    if (schema != "orvo-character-rig-draft-v1") draft.set("disabled_semantics", JsonValue::array({"select.hover"}));
    if (schema == "orvo-character-rig-draft-v3") draft.set("secondary_motion", nullptr);
    return draft;
}

TEST_F(ManifestRevisionCommands, RigDraftRemapsRolesAndDisablesSemantics) {
    JsonValue draft = sample_rig_draft("orvo-character-rig-draft-v2");
    // The head and the feet move one joint along their chains.
    test::set_at(draft, "roles/head/node", "Skeleton_neck_joint_1");
    test::set_at(draft, "roles/foot.left/node", "leg_joint_L_5");
    test::set_at(draft, "roles/foot.right/node", "leg_joint_R_5");
    // Marking the draft unreviewed is carried through to rig_reviewed in the result.
    test::set_at(draft, "reviewed", false);
    const fs::path path = temp_ / "rig.json";
    // Drafts reach the tool as files, so each variant is written before the run.
    test::write_file(path, report_json_text(draft));

    const test::ToolRun result = run({"revise-rig", std::string(ID), path.string()});
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.result.find("action")->as_string(), "revise-rig");
    EXPECT_EQ(result.result.find("rig_mode")->as_string(), "humanoid-retarget-v1");
    EXPECT_EQ(result.result.find("rig_reviewed")->as_bool(), false);
    // The number of mapped roles, not the roles themselves.
    EXPECT_EQ(*result.result.find("rig_roles"), JsonValue(16));
    EXPECT_EQ(*result.result.find("disabled_semantics"), JsonValue::array({"select.hover"}));
    const JsonValue manifest = retained_manifest(result.result.find("source_sha256")->as_string());
    EXPECT_EQ(manifest.find("schema")->as_string(), "orvo-character-source-v5");
    EXPECT_EQ(manifest.find("rig")->find("roles")->find("head")->find("node")->as_string(), "Skeleton_neck_joint_1");
    EXPECT_EQ(*manifest.find("animations")->find("disabled_states"), JsonValue::array({"select.hover"}));

    // An empty list enables every semantic again.
    draft.set("disabled_semantics", JsonValue::array());
    test::write_file(path, report_json_text(draft));
    const test::ToolRun enabled = run({"revise-rig", std::string(ID), path.string()});
    ASSERT_EQ(enabled.status, 0) << enabled.out;
    EXPECT_EQ(*enabled.result.find("disabled_semantics"), JsonValue::array());
    // The member is removed rather than left as an empty list.
    EXPECT_FALSE(retained_manifest(enabled.result.find("source_sha256")->as_string())
                     .find("animations")
                     ->contains("disabled_states"));
}

// Members, semantics, role names and the draft's shape are each refused with the directory left as
// it was. Role names go through full manifest validation, whose errors are joined with semicolons.
TEST_F(ManifestRevisionCommands, RigDraftRefusalsLeaveTheDirectoryUnchanged) {
    struct Case {
        std::string name;
        std::function<void(JsonValue&)> edit;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"members",
         [](JsonValue& d) {
             d.set("x", 1);
             d.erase("reviewed");
         },
         "invalid rig draft (unknown: x; missing: reviewed)"},
        {"absent semantic", [](JsonValue& d) { d.set("disabled_semantics", JsonValue::array({"race.spin"})); },
         "disabled animation semantics are absent from the active source: race.spin"},
        {"unknown role", [](JsonValue& d) { test::set_at(d, "roles/tail", *d.find("roles")->find("hips")); },
         "invalid manifest: manifest.rig.roles contains unknown role 'tail'; manifest.rig.roles exceeds the humanoid "
         "role contract"},
        {"not an object", [](JsonValue& d) { d = JsonValue::array(); }, "rig draft must be an object"},
    };
    // One path is reused for every case and overwritten before each call.
    const fs::path path = temp_ / "rig.json";
    for (const auto& c : cases) {
        JsonValue draft = sample_rig_draft("orvo-character-rig-draft-v2");
        c.edit(draft);
        test::write_file(path, report_json_text(draft));
        expect_refused([&] { revise_rig(ID, path, directory_); }, c.message);
    }
    // Node names are resolved when the new revision is compiled.
    JsonValue unknown_node = sample_rig_draft("orvo-character-rig-draft-v1");
    test::set_at(unknown_node, "roles/hips/node", "NoSuchNode");
    test::write_file(path, report_json_text(unknown_node));
    expect_refused([&] { revise_rig(ID, path, directory_); }, "rig role 'hips' names missing node 'NoSuchNode'");

    // One byte over the 131072-byte limit. The size message wins even though spaces alone are not
    // JSON, so the size is checked before parsing.
    test::write_file(path, std::string(MAX_RIG_DRAFT_BYTES + 1, ' '));
    expect_refused([&] { revise_rig(ID, path, directory_); }, "rig draft exceeds 131072 bytes");
}

class LegacySourceCommands : public ManifestRevisionCommands {
   protected:
    LegacySourceCommands() {
        // A v1 source with a uniform scale of 2, a 0.1 m raise and a negative LOD bias.
        edit_ = [](JsonValue& manifest) {
            manifest = v2_manifest(manifest);
            manifest.set("schema", "orvo-character-source-v1");
            manifest.set("presentation", json_loads_strict(R"({"scale": [2.0, 2.0, 2.0], "translation_m": [0.0, 0.1,
                0.0], "rotation_xyzw": [0.0, 0.0, 0.0, 1.0], "lod_bias": -1.0})"));
        };
    }
};

TEST_F(LegacySourceCommands, IdentityRevisionMigratesTheLegacyTransform) {
    const test::ToolRun result =
        run({"revise-identity", std::string(ID), corpus_png("real-world/tango-icon-address-book-new-16.png").string(),
             "9", "8", "7"});
    ASSERT_EQ(result.status, 0) << result.out;
    // The legacy migration runs as part of the identity revision and is reported in its result.
    EXPECT_EQ(result.result.find("migration")->as_string(), "legacy v1 transform migrated losslessly; identity added");
    const JsonValue manifest = retained_manifest(result.result.find("source_sha256")->as_string());
    EXPECT_EQ(manifest.find("schema")->as_string(), "orvo-character-source-v3");
    const JsonValue& presentation = *manifest.find("presentation");
    EXPECT_EQ(*presentation.find("lod_bias"), JsonValue(-1.0));
    // Twice the model's own height, as the legacy scale showed it.
    const double model_height = _compile_candidate(base_package_).report.source_height_m;
    EXPECT_DOUBLE_EQ(presentation.find("target_height_m")->as_double(), 2 * model_height);
    std::vector<std::string> contexts;
    // Contexts iterate in key order, so the list below is alphabetical, and each context carries
    // the legacy translation.
    for (const auto& member : presentation.find("contexts")->as_object()) {
        contexts.push_back(member.key);
        EXPECT_EQ(*member.value.find("translation_m"), JsonValue::array({0.0, 0.1, 0.0}));
    }
    EXPECT_EQ(contexts, (std::vector<std::string>{"car", "hovercraft", "plane", "select"}));

    // A legacy transform that is not uniform cannot migrate.
    restore(base_.find("source_sha256")->as_string());
    // The same legacy edit with a 2.00001 Y scale: the difference of 0.00001 is above 2 × 10⁻⁶, so
    // the scale is not uniform.
    test::build_sample_package(temp_ / "skewed.orvochar", [&](JsonValue& manifest_edit) {
        edit_(manifest_edit);
        test::set_at(manifest_edit, "presentation/scale", JsonValue::array({2.0, 2.00001, 2.0}));
    });
    // Installing the skewed package makes it the active revision of the same id.
    install(temp_ / "skewed.orvochar", directory_);
    expect_refused([&] { revise_identity(ID, corpus_png("pngsuite/basn2c08.png"), COLOUR, directory_); },
                   "legacy v1 package uses non-uniform scale, which cannot be migrated to the calibrated format "
                   "without changing its appearance");
}

class CalibratedSourceCommands : public ManifestRevisionCommands {
   protected:
    CalibratedSourceCommands() {
        // A plain v2 base: calibrated, but with no identity or rig.
        edit_ = [](JsonValue& manifest) { manifest = v2_manifest(manifest); };
    }

    // A complete Workshop draft on `base` with a rig draft of `rig_schema`, written to a file.
    fs::path workshop_draft(const std::string& base, std::string_view rig_schema) {
        // Every identity, gameplay, portrait and rig field at once. base_cache_source_digest pins
        // the installed revision the draft was made against.
        const JsonValue draft = JsonValue::object({
            {"schema", "orvo-workshop-build-v1"},
            {"base_cache_source_digest", base},
            {"display_name", "Walker Supreme"},
            {"short_name", "Supreme"},
            {"narration_name", "Walker the Supreme"},
            {"sort_label", "Supreme, Walker"},
            {"donor", "egret"},
            {"vehicles", JsonValue::array({"hovercraft", "car"})},
            {"minimap_rgb", JsonValue::array({250, 128, 0})},
            {"portrait_rgba_hex", hex_lower(gradient_canvas())},
            {"rig_draft", sample_rig_draft(rig_schema)},
        });
        const fs::path path = temp_ / "workshop.json";
        test::write_file(path, report_json_text(draft));
        return path;
    }
};

TEST_F(CalibratedSourceCommands, RigAuthoringNeedsAnIdentitySchema) {
    const fs::path path = temp_ / "rig.json";
    // A v2 source is refused for rig drafts; the message names v3, v4 and v5 as the sources that
    // can take one.
    test::write_file(path, report_json_text(sample_rig_draft("orvo-character-rig-draft-v1")));
    expect_refused([&] { revise_rig(ID, path, directory_); },
                   "rig authoring requires an identity-capable source-v3/v4/v5 package");
}

TEST_F(CalibratedSourceCommands, IdentityRevisionUpgradesToV3) {
    const test::ToolRun result =
        run({"revise-identity", std::string(ID), corpus_png("real-world/tango-icon-address-book-new-32.png").string(),
             "0", "0", "255"});
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.result.find("migration")->as_string(), "identity updated");
    const JsonValue manifest = retained_manifest(result.result.find("source_sha256")->as_string());
    EXPECT_EQ(manifest.find("schema")->as_string(), "orvo-character-source-v3");
    // The v2 source had no short_name, and none is added.
    EXPECT_FALSE(manifest.find("identity")->contains("short_name"));
}

// The first build upgrades v2 to v4 through a v1 rig draft. The second, based on that new
// revision's digest, moves to v5 through a v3 draft.
TEST_F(CalibratedSourceCommands, WorkshopDraftBuildsV4ThenV5) {
    const test::ToolRun v4 = run(
        {"build-draft", std::string(ID), workshop_draft(installed_digest(), "orvo-character-rig-draft-v1").string()});
    ASSERT_EQ(v4.status, 0) << v4.out;
    const JsonValue& result = v4.result;
    EXPECT_EQ(result.find("action")->as_string(), "build-workshop-draft");
    EXPECT_EQ(result.find("based_on_source_sha256")->as_string(), base_.find("source_sha256")->as_string());
    EXPECT_EQ(result.find("based_on_cache_source_digest")->as_string(), installed_digest());
    EXPECT_EQ(result.find("migration")->as_string(), "identity updated");
    EXPECT_EQ(result.find("donor")->as_string(), "egret");
    EXPECT_EQ(*result.find("vehicles"), JsonValue::array({"hovercraft", "car"}));
    EXPECT_EQ(*result.find("rig_roles"), JsonValue(16));
    // A v1 rig draft has no disabled list, which the result reports as empty.
    EXPECT_EQ(*result.find("disabled_semantics"), JsonValue::array());
    const std::string v4_sha256 = result.find("source_sha256")->as_string();
    const JsonValue manifest = retained_manifest(v4_sha256);
    EXPECT_EQ(manifest.find("schema")->as_string(), "orvo-character-source-v4");
    EXPECT_EQ(manifest.find("display_name")->as_string(), "Walker Supreme");
    const JsonValue& identity = *manifest.find("identity");
    EXPECT_EQ(identity.find("sort_label")->as_string(), "Supreme, Walker");
    EXPECT_EQ(*identity.find("minimap_rgb"), JsonValue::array({250, 128, 0}));
    const std::string portrait = test::package_member(retained_package(v4_sha256), "portrait.png");
    EXPECT_EQ(identity.find("portrait_sha256")->as_string(), _sha256(portrait));
    EXPECT_EQ(unfiltered_rgba_pixels(portrait), gradient_canvas());

    // A motion-contract rig draft on the new base gives v5.
    const test::ToolRun v5 = run(
        {"build-draft", std::string(ID),
         workshop_draft(v4.result.find("cache_source_digest")->as_string(), "orvo-character-rig-draft-v3").string()});
    ASSERT_EQ(v5.status, 0) << v5.out;
    EXPECT_EQ(*v5.result.find("disabled_semantics"), JsonValue::array({"select.hover"}));
    EXPECT_EQ(retained_manifest(v5.result.find("source_sha256")->as_string()).find("schema")->as_string(),
              "orvo-character-source-v5");

    // The first draft's base moved: refused until that exact base is restored, which rebuilds the same bytes.
    const fs::path stale = workshop_draft(installed_digest(), "orvo-character-rig-draft-v1");
    expect_refused([&] { build_workshop_draft(ID, stale, directory_); },
                   "the installed character changed after this draft was resumed; restore its exact base or review "
                   "the latest source");
    restore(base_.find("source_sha256")->as_string());
    // The stale draft is accepted again once its base is active, and it reproduces the v4 source
    // hash.
    const test::ToolRun again = run({"build-draft", std::string(ID), stale.string()});
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.result.find("source_sha256")->as_string(), v4_sha256);
}

// What another run does while a build compiles its candidate, after the snapshot's base check.
std::function<void()> between_steps;

void run_between_steps(std::string_view point) {
    // Runs at most once: exchange clears the function before calling it, so later hook points in
    // the same build do nothing.
    if (point == "candidate-read" && between_steps) std::exchange(between_steps, nullptr)();
}

// A concurrent install after the snapshot's base check must make the build fail its second base
// check, leaving the other run's revision installed.
TEST_F(CalibratedSourceCommands, TheInstallChecksTheBaseAgainUnderItsLock) {
    const fs::path draft = workshop_draft(installed_digest(), "orvo-character-rig-draft-v1");
    const fs::path other = temp_ / "other.orvochar";
    test::build_sample_package(other, [](JsonValue& manifest) {
        manifest = v2_manifest(manifest);
        manifest.set("display_name", "Other Run");
    });
    std::string committed;
    between_steps = [&] { committed = install(other, directory_).find("cache_source_digest")->as_string(); };
    set_test_hook(run_between_steps);
    const std::string message = message_of([&] { build_workshop_draft(ID, draft, directory_); });
    // Cleared right after the call so that no other test sees the hook.
    set_test_hook(nullptr);
    EXPECT_EQ(message, "the installed character changed after review; review the latest revision and try again");
    // The installed digest is the other run's, so the build wrote nothing over it.
    EXPECT_EQ(_installed_cache_digest(resolved_, ID), committed);
}

// The draft is checked whole before installation is looked up, so a bad display name is reported
// even for an id that is not installed. A malformed id is refused before the draft is checked.
TEST_F(CalibratedSourceCommands, WorkshopDraftRefusalsComeBeforeTheDirectoryIsRead) {
    const fs::path path = workshop_draft(installed_digest(), "orvo-character-rig-draft-v1");
    JsonValue draft = json_loads_strict(read_file(path));
    // A zero-width space is not printable, so the name fails.
    draft.set("display_name", "Walker\u200b");
    test::write_file(path, report_json_text(draft));
    expect_refused([&] { build_workshop_draft(ID, path, directory_); }, "display name must be bounded printable UTF-8");
    // The draft is checked whole even for an id that is not installed.
    expect_refused([&] { build_workshop_draft("other-walker", path, directory_); },
                   "display name must be bounded printable UTF-8");
    expect_refused([&] { build_workshop_draft("Other", path, directory_); }, "invalid package id");
    // One byte over the 262144-byte limit.
    test::write_file(path, std::string(262145, ' '));
    expect_refused([&] { build_workshop_draft(ID, path, directory_); }, "Workshop build draft exceeds 262144 bytes");
}

}  // namespace
}  // namespace orvo::manager
