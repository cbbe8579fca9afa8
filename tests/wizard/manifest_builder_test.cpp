/*
 * Exercises build_manifest end to end: each test writes the shared character fixture GLB to a
 * temporary file, builds a request for it with valid author fields, and checks both the generated
 * manifest and the decisions report that records what was inferred. The fixture is varied by
 * editing its glTF JSON before it is written, and the request by changing its fields. Refusals are
 * observed as the message of a thrown ProbeError, matched by prefix. Because request() writes the
 * model at the moment it is called, any change to the model made afterwards must be written again
 * before build_manifest reads the file.
 */
#include "wizard/manifest_builder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "foundation/errors.hpp"
#include "foundation/json.hpp"
#include "probe/constants.hpp"
#include "support/glb_builder.hpp"
#include "support/paths.hpp"

namespace orvo::wizard {
namespace {

using probe::ProbeError;
using test::character_glb;
using test::GlbBuilder;

// Copies each array element's string in order, so the tests can compare lists with order-sensitive
// vector equality.
std::vector<std::string> texts(const JsonValue& array) {
    std::vector<std::string> out;
    for (const auto& item : array.as_array()) out.push_back(item.as_string());
    return out;
}

// The character fixture written to a file, and a request for it with valid author fields.
class BuildManifest : public ::testing::Test {
   protected:
    // Overwrites the single model file on every call, so the request always points at whatever
    // model was written last. The vehicles order given here is the order the presentation contexts
    // are expected to follow.
    ManifestRequest request(const GlbBuilder& model) {
        test::write_file(model_path_, model.build());
        ManifestRequest request;
        request.model = model_path_;
        request.package_id = "box-runner";
        request.display_name = "Box Runner";
        request.spdx = "CC0-1.0";
        request.attribution = "Box Runner by the test suite";
        request.source_url = "https://example.invalid/box-runner";
        request.donor = "alder";
        request.vehicles = {"plane", "car"};
        return request;
    }

    // Returns the ProbeError message, or "accepted" when the build succeeds; an exception of any
    // other type propagates and fails the test.
    std::string refusal(const ManifestRequest& request) {
        try {
            build_manifest(request);
        } catch (const ProbeError& error) {
            return error.what();
        }
        return "accepted";
    }

    // Declared before model_path_ because members are initialised in declaration order and the
    // path is derived from this directory.
    test::TempDir temp_;
    std::filesystem::path model_path_ = temp_ / "model.glb";
};

// The fixture maps only the steer and idle clips, so every other recommended race and select state
// is reported as missing.
TEST_F(BuildManifest, WritesASchemaTwoManifestAndReportsEveryInference) {
    const BuiltManifest built = build_manifest(request(character_glb()));
    const JsonValue& manifest = built.manifest;
    EXPECT_EQ(manifest.find("schema")->as_string(), "orvo-character-source-v2");
    EXPECT_EQ(manifest.find("renderer_profile")->as_string(), "modern-skeletal-v1");
    const JsonValue& animations = *manifest.find("animations");
    EXPECT_EQ(animations.find("fallback")->as_string(), "idle");
    // Comparing serialized forms requires the whole states object to match, not just the two
    // listed keys.
    EXPECT_EQ(_json_bytes(*animations.find("states")),
              _json_bytes(json_loads_strict(R"({"race.steer":"steer","select.idle":"idle"})")));
    // The fixture's joints are named after the humanoid roles; "hips" is a seat alias but the node named
    // "seat" equals the first alias exactly.
    EXPECT_EQ(_json_bytes(*manifest.find("sockets")),
              _json_bytes(json_loads_strict(R"({"seat":"seat","head":"head","hand.left":"hand.left",
                  "hand.right":"hand.right","foot.left":"foot.left","foot.right":"foot.right"})")));
    const JsonValue& presentation = *manifest.find("presentation");
    EXPECT_EQ(presentation.find("source_forward")->as_string(), "+z");
    // Exact equality, so the target height must be produced as exactly 1.25, not as a computed
    // near value.
    EXPECT_EQ(presentation.find("target_height_m")->as_double(), 1.25);
    // Select first on the ground, then each vehicle in the author's order on the seat.
    const JsonValue& contexts = *presentation.find("contexts");
    // ASSERT rather than EXPECT stops the test before the indexed accesses below could run past a
    // shorter object.
    ASSERT_EQ(contexts.as_object().size(), 3u);
    EXPECT_EQ(contexts.as_object()[0].key, "select");
    EXPECT_EQ(contexts.as_object()[1].key, "plane");
    EXPECT_EQ(contexts.as_object()[2].key, "car");
    EXPECT_EQ(contexts.find("select")->find("anchor")->as_string(), "ground");
    EXPECT_EQ(contexts.find("plane")->find("anchor")->as_string(), "seat");
    // A vehicle context carries the identity rotation, unit scale and zero translation when
    // nothing else is given.
    EXPECT_EQ(_json_bytes(*contexts.find("car")),
              _json_bytes(json_loads_strict(
                  R"({"anchor":"seat","rotation_xyzw":[0.0,0.0,0.0,1.0],"scale":1.0,"translation_m":[0.0,0.0,0.0]})")));
    EXPECT_EQ(texts(*manifest.find("gameplay")->find("vehicles")), (std::vector<std::string>{"plane", "car"}));

    const JsonValue& decisions = built.decisions;
    EXPECT_EQ(decisions.find("fallback")->as_string(), "idle");
    // The decisions report repeats the manifest's own values, so each must equal its manifest
    // counterpart exactly.
    EXPECT_EQ(*decisions.find("mapped_states"), *animations.find("states"));
    EXPECT_EQ(*decisions.find("sockets"), *manifest.find("sockets"));
    EXPECT_EQ(*decisions.find("attachment_contexts"), contexts);
    // Only the recommended race states left without a clip appear, in this order; race.steer is
    // absent because the fixture maps it.
    EXPECT_EQ(texts(*decisions.find("missing_recommended_states")),
              (std::vector<std::string>{"race.reverse", "race.boost", "race.damage", "race.item", "race.spin",
                                        "race.airborne", "race.land", "race.finish_win", "race.finish_lose"}));
    EXPECT_EQ(texts(*decisions.find("missing_select_states")),
              (std::vector<std::string>{"select.hover", "select.confirm"}));
    // The fixture is a 1.8 m box standing on y = 0.
    EXPECT_NEAR(decisions.find("source_height_m")->as_double(), 1.8, 1e-6);
    // Only the count of entries is checked here; the height above is the value the test pins down.
    EXPECT_EQ(decisions.find("scene_world_bounds")->as_array().size(), 2u);
    // Three notes here; the steer note depends on a steer clip being mapped, which the next test
    // removes.
    EXPECT_EQ(texts(*decisions.find("author_notes")),
              (std::vector<std::string>{
                  "race.steer is phase-driven: author full left at 0, neutral at 0.5, and full right at 1",
                  "Confirm source_forward visually; mesh facing cannot be inferred reliably from geometry",
                  "Select is ground-anchored; vehicle contexts are pelvis/seat-anchored independently"}));
    EXPECT_TRUE(decisions.find("warnings")->as_array().empty());
    EXPECT_TRUE(decisions.find("identity_portrait")->is_null());
    EXPECT_TRUE(decisions.find("rig")->is_null());
}

// With no animations at all, the fallback becomes the "$bind" pseudo-clip and every recommended
// race state is reported missing.
TEST_F(BuildManifest, AModelWithoutAnimationsFallsBackToTheBindPose) {
    GlbBuilder model = character_glb();
    model.document.erase("animations");
    const BuiltManifest built = build_manifest(request(model));
    EXPECT_EQ(built.decisions.find("fallback")->as_string(), "$bind");
    EXPECT_TRUE(built.decisions.find("mapped_states")->as_object().empty());
    EXPECT_EQ(texts(*built.decisions.find("missing_recommended_states")).size(),
              probe::RECOMMENDED_RACE_SEMANTICS.size());
    // Without a steer clip there is no steer note.
    EXPECT_EQ(built.decisions.find("author_notes")->as_array().size(), 2u);
}

// Renaming the first clip to "Backflip" lets the reverse aliases pick it up by substring, while
// the given fallback and socket overrides take precedence over inference.
TEST_F(BuildManifest, AGivenFallbackAndOverridesReplaceWhatWasInferred) {
    GlbBuilder model = character_glb();
    model.at("/animations/0/name") = JsonValue("Backflip");
    ManifestRequest given = request(model);
    given.fallback_clip = "steer";
    given.socket_overrides = {{"seat", "hips"}, {"head", "spine"}};
    const BuiltManifest built = build_manifest(given);
    EXPECT_EQ(built.manifest.find("animations")->find("fallback")->as_string(), "steer");
    EXPECT_EQ(built.decisions.find("mapped_states")->find("race.reverse")->as_string(), "Backflip");
    EXPECT_EQ(built.manifest.find("sockets")->find("seat")->as_string(), "hips");
    EXPECT_EQ(built.manifest.find("sockets")->find("head")->as_string(), "spine");

    // The model file is not rewritten here; "$bind" is accepted as a fallback even though no clip
    // has that name.
    given.fallback_clip = "$bind";
    given.socket_overrides.clear();
    EXPECT_EQ(build_manifest(given).manifest.find("animations")->find("fallback")->as_string(), "$bind");
}

// With both exact seat matches renamed away, the node now named "Root" becomes the seat.
TEST_F(BuildManifest, ARootNodeIsTheSeatOnlyWhenNoKeyEqualsASeatAlias) {
    GlbBuilder model = character_glb();
    model.at("/nodes/17/name") = JsonValue("saddle");  // the node named "seat"
    model.at("/nodes/1/name") = JsonValue("Root");     // the node named "hips"
    EXPECT_EQ(build_manifest(request(model)).manifest.find("sockets")->find("seat")->as_string(), "Root");
}

// why is printed when a case fails; change edits the model and the request; message is the
// expected prefix of the refusal.
struct RefusalCase {
    const char* why;
    std::function<void(GlbBuilder&, ManifestRequest&)> change;
    std::string message;
};

TEST_F(BuildManifest, RefusesWhatItCannotInferSafely) {
    // Each case starts from a fresh fixture and a valid request, so exactly one change decides
    // each refusal.
    const RefusalCase cases[] = {
        {"a fallback that is not a clip", [](GlbBuilder&, ManifestRequest& r) { r.fallback_clip = "Idle"; },
         "selected fallback animation 'Idle' does not exist in the GLB"},
        {"unknown override keys, sorted, before any node is checked",
         [](GlbBuilder&, ManifestRequest& r) {
             // The known key "seat" is left out of the message and the unknown ones appear sorted,
             // even though "nowhere" is not a node, because keys are checked before nodes.
             r.socket_overrides = {{"tail", "nowhere"}, {"seat", "nowhere"}, {"antenna", "head"}};
         },
         "unknown socket override(s): antenna, tail"},
        {"an override node that is not in the GLB",
         [](GlbBuilder&, ManifestRequest& r) {
             // The valid seat override passes and the refusal names only the head socket with its
             // missing node in quotes.
             r.socket_overrides = {{"seat", "hips"}, {"head", "Skull"}};
         },
         "selected head socket node 'Skull' does not exist in the GLB"},
        {"a blank node name is no node",
         [](GlbBuilder& m, ManifestRequest& r) {
             // Even with a node actually carrying this blank name, the blank override is refused
             // as naming no node.
             m.at("/nodes/17/name") = JsonValue("   ");
             r.socket_overrides = {{"seat", "   "}};
         },
         "selected seat socket node '   ' does not exist in the GLB"},
        {"neither seat nor head can be named",
         [](GlbBuilder& m, ManifestRequest&) {
             // These three renames leave no names for the seat or head inference to reach, so both
             // required sockets are reported together.
             m.at("/nodes/17/name") = JsonValue("saddle");
             m.at("/nodes/1/name") = JsonValue("pivot");
             m.at("/nodes/4/name") = JsonValue("skull");
         },
         "could not infer required socket node(s): seat, head; name the intended nodes or edit the manifest "
         "manually"},
        {"the author fields are judged by the manifest rules",
         [](GlbBuilder&, ManifestRequest& r) {
             // Inference succeeds here; the refusal comes from validating the generated manifest,
             // and the rule's message follows the prefix.
             r.display_name = "Cafe\xcc\x81";  // e and a combining acute: not NFC
         },
         "generated manifest is invalid: manifest.display_name must use NFC-normalized Unicode"},
        {"a model without a skin",
         [](GlbBuilder& m, ManifestRequest&) {
             // Both the node's skin reference and the skins array are removed; only the prefix is
             // matched because the detailed reason follows it.
             m.at("/nodes/0").erase("skin");
             m.document.erase("skins");
         },
         "GLB is not character-ready: "},
    };
    for (const auto& c : cases) {
        GlbBuilder model = character_glb();
        ManifestRequest given = request(model);
        c.change(model, given);
        // Rewrites the file because request() above wrote the model before change edited it.
        test::write_file(model_path_, model.build());
        EXPECT_THAT(refusal(given), ::testing::StartsWith(c.message)) << c.why;
    }
}

}  // namespace
}  // namespace orvo::wizard
