/*
 * Runs the whole compile from GLB bytes and a manifest to a cache, and checks the output with an
 * independent cache walk. compile_refusal, and the lambdas around _compile_document, turn a
 * refusal into its message so tests can assert which step refused first. A ProbeError carries a
 * prefix so it can be told apart from a compiler refusal. expect_sound_cache ties the cache bytes
 * to the compile report's byte count, hash and element counts. The tests also cover the byte
 * layout of the source digest, string table order, LOD and bind-pose fallback, the minimal v1
 * layout, refusals from single-byte damage, and two corpus models that must compile once their
 * scale channels are removed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "compiler/compile_document.hpp"
#include "compiler/compiler.hpp"
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "probe/errors.hpp"
#include "probe/glb/glb_container.hpp"
#include "support/cache_reader.hpp"
#include "support/gltf_builder.hpp"
#include "support/manifest_fixtures.hpp"
#include "support/paths.hpp"

namespace orvo::compiler {
namespace {

// Copies the raw SHA-256 of text into a SourceDigest, which must be at least as long as the hash
// output.
SourceDigest digest_of(std::string_view text) {
    const auto raw = sha256_raw(text);
    SourceDigest digest;
    std::copy(raw.begin(), raw.end(), digest.begin());
    return digest;
}

// The ProbeError prefix separates refusals from the GLB and policy probe from the compiler's own
// CompileError messages. Any other exception escapes and fails the test.
std::string compile_refusal(std::string_view model, const JsonValue& manifest) {
    try {
        compile_character(model, manifest, digest_of("source"), std::nullopt);
    } catch (const CompileError& error) {
        return error.what();
    } catch (const probe::ProbeError& error) {
        return std::string("ProbeError: ") + error.what();
    }
    return "accepted";
}

// The whole-file walk of an independent reader, plus the checks that need the report.
void expect_sound_cache(const CompiledCache& compiled, const SourceDigest& digest) {
    EXPECT_TRUE(cache_valid(compiled.bytes));
    const test::CacheWalk walk = test::walk_cache(compiled.bytes);
    EXPECT_THAT(walk.problems, testing::IsEmpty());
    // The cache must carry the exact digest bytes passed to the compile.
    EXPECT_EQ(walk.digest, std::string(reinterpret_cast<const char*>(digest.data()), digest.size()));
    EXPECT_EQ(compiled.report.to_json().find("bytes")->as_int64(), static_cast<std::int64_t>(compiled.bytes.size()));
    EXPECT_EQ(compiled.report.to_json().find("sha256")->as_string(), _sha256(compiled.bytes));
    // Sections 2, 3 and 13 must hold as many records as the report claims for vertices, indices
    // and animation keys.
    EXPECT_EQ(walk.find(2)->count, compiled.report.to_json().find("vertices")->as_int64());
    EXPECT_EQ(walk.find(3)->count, compiled.report.to_json().find("indices")->as_int64());
    EXPECT_EQ(walk.find(13)->count, compiled.report.to_json().find("animation_keys")->as_int64());
    // The first semantic is always the fallback.
    EXPECT_EQ(walk.text(walk.find(15)->u32(0, 0)), "fallback");
}

TEST(SourceDigest, BindsCompilerAndEveryMemberByte) {
    const std::string manifest = "{\"id\":\"x\"}\n", model = "glTF-bytes", license = "";
    const SourceMember members[] = {{"manifest.json", manifest}, {"model.glb", model}, {"LICENSE.txt", license}};
    // An independent reading of the layout: id, zero, then name, zero, u64 length, bytes per member.
    std::string fed = std::string(COMPILER_ID) + '\0';
    for (const auto& member : members) {
        fed += std::string(member.name) + '\0';
        std::uint64_t length = member.bytes.size();
        // The member length goes in as 8 bytes, lowest byte first.
        for (int i = 0; i < 8; ++i, length >>= 8) fed.push_back(static_cast<char>(length & 0xFF));
        fed += member.bytes;
    }
    EXPECT_EQ(source_digest(members), digest_of(fed));
    EXPECT_EQ(fed.substr(fed.size() - 8), std::string(8, '\0'));  // the empty licence still feeds its length

    // A digest taken under an older compiler id must differ from the current one.
    EXPECT_NE(source_digest(members, LEGACY_COMPILER_IDS[6]), source_digest(members));
    EXPECT_EQ(LEGACY_COMPILER_IDS[6], "orvo-character-compiler/7");
    std::set<SourceDigest> seen = {source_digest(members)};
    for (auto id : LEGACY_COMPILER_IDS) seen.insert(source_digest(members, id));
    // Eight distinct digests require the current id and every legacy id to each yield a different
    // digest for the same members.
    EXPECT_EQ(seen.size(), 8u);

    for (std::size_t m = 0; m < 3; ++m) {
        std::string changed[3] = {manifest, model, license};
        // The empty licence cannot have a byte flipped, so one byte is added to it instead.
        if (changed[m].empty()) {
            changed[m] = " ";
        } else {
            changed[m][0] = static_cast<char>(changed[m][0] ^ 1);
        }
        const SourceMember other[] = {
            {"manifest.json", changed[0]}, {"model.glb", changed[1]}, {"LICENSE.txt", changed[2]}};
        EXPECT_NE(source_digest(other), source_digest(members)) << m;
    }
    // Moving a byte from one member to the next changes the digest (lengths are fed).
    const SourceMember shifted[] = {
        {"manifest.json", "{\"id\":\"x\"}"}, {"model.glb", "\nglTF-bytes"}, {"LICENSE.txt", ""}};
    EXPECT_NE(source_digest(shifted), source_digest(members));
}

TEST(Compile, CharacterModelGivesASoundDeterministicCache) {
    const std::string model = orvo::test::character_glb().build();
    const JsonValue manifest = test::character_manifest();
    const SourceDigest digest = digest_of("members");
    // Two compiles of the same inputs must produce identical cache bytes and identical report
    // JSON.
    const CompiledCache first = compile_character(model, manifest, digest, std::nullopt);
    const CompiledCache second = compile_character(model, manifest, digest, std::nullopt);
    EXPECT_EQ(first.bytes, second.bytes);
    EXPECT_EQ(_json_bytes(first.report.to_json()), _json_bytes(second.report.to_json()));
    expect_sound_cache(first, digest);

    const JsonValue& report = first.report.to_json();
    EXPECT_EQ(report.find("compiler")->as_string(), "orvo-character-compiler/9");
    EXPECT_EQ(report.find("format")->as_string(), "orcc-v2");
    EXPECT_EQ(report.find("source_sha256")->as_string(), _sha256("members"));
    EXPECT_EQ(report.find("character_id")->as_string(), "fixture-racer");
    EXPECT_EQ(report.find("vertices")->as_int64(), 8);
    EXPECT_EQ(report.find("triangles")->as_int64(), 12);
    EXPECT_EQ(report.find("nodes")->as_int64(), 18);
    EXPECT_EQ(report.find("joints")->as_int64(), 16);
    EXPECT_EQ(report.find("animations")->as_int64(), 2);
    EXPECT_EQ(report.find("motion_channels")->as_int64(), 2);
    EXPECT_EQ(report.find("generated_tangent_primitives")->as_int64(), 1);
    EXPECT_EQ(report.find("lod_levels")->as_int64(), 1);
    // Each LOD array has four entries. Only level 0 is populated, because the fixture has no
    // coarser levels.
    EXPECT_EQ(_json_bytes(*report.find("lod_vertices")), "[8,0,0,0]\n");
    EXPECT_EQ(_json_bytes(*report.find("lod_triangles")), "[12,0,0,0]\n");
    EXPECT_EQ(_json_bytes(*report.find("lod_primitives")), "[1,0,0,0]\n");
    EXPECT_EQ(report.find("ktx2_mip_levels_min")->as_int64(), 0);
    EXPECT_EQ(report.find("ktx2_mip_levels_max")->as_int64(), 0);
    // The fixture manifest enables vehicles 1 and 4, which gives a mask of 5.
    EXPECT_EQ(report.find("vehicle_mask")->as_int64(), 1 | 4);
    EXPECT_EQ(report.find("source_forward")->as_string(), "+z");
    EXPECT_TRUE(report.find("calibration_explicit")->as_bool());

    // Every key of the compile report is present.
    const std::set<std::string> expected_keys = {"compiler",
                                                 "format",
                                                 "bytes",
                                                 "sha256",
                                                 "source_sha256",
                                                 "character_id",
                                                 "display_name",
                                                 "donor",
                                                 "vehicle_mask",
                                                 "vertices",
                                                 "indices",
                                                 "triangles",
                                                 "primitives",
                                                 "lod_levels",
                                                 "materials",
                                                 "textures",
                                                 "encoded_texture_bytes",
                                                 "decoded_texture_bytes",
                                                 "ktx2_texture_count",
                                                 "ktx2_source_bytes",
                                                 "ktx2_etc1s_count",
                                                 "ktx2_uastc_count",
                                                 "ktx2_mip_levels_min",
                                                 "ktx2_mip_levels_max",
                                                 "authored_tangent_primitives",
                                                 "generated_tangent_primitives",
                                                 "authored_tangent_repaired_vertices",
                                                 "generated_tangent_degenerate_uv_triangles",
                                                 "tangent_fallback_vertices",
                                                 "normal_map_tangent_fallback_vertices",
                                                 "nodes",
                                                 "skins",
                                                 "joints",
                                                 "animations",
                                                 "animation_channels",
                                                 "motion_channels",
                                                 "static_animations",
                                                 "disabled_semantics",
                                                 "semantic_mask",
                                                 "disabled_semantic_mask",
                                                 "animation_keys",
                                                 "lod_vertices",
                                                 "lod_triangles",
                                                 "lod_primitives",
                                                 "semantics",
                                                 "sockets",
                                                 "source_schema",
                                                 "source_forward",
                                                 "source_height_m",
                                                 "target_height_m",
                                                 "ground_anchor_m",
                                                 "attachment_contexts",
                                                 "calibration_explicit",
                                                 "identity_portrait",
                                                 "identity_short_name",
                                                 "identity_narration_name",
                                                 "identity_sort_label",
                                                 "identity_portrait_bytes",
                                                 "minimap_rgb",
                                                 "rig_mode",
                                                 "rig_reviewed",
                                                 "rig_roles",
                                                 "joint_constraints",
                                                 "secondary_chains",
                                                 "secondary_joints",
                                                 "rig_role_mask"};
    // Comparing whole sets catches both missing keys and extra keys, while ignoring key order.
    std::set<std::string> keys;
    for (const auto& member : report.as_object()) keys.insert(member.key);
    EXPECT_EQ(keys, expected_keys);
}

TEST(Compile, StringTableFollowsTheStepOrder) {
    const std::string model = orvo::test::character_glb().build();
    const CompiledCache compiled = compile_character(model, test::character_manifest(), digest_of("m"), std::nullopt);
    const test::CacheWalk walk = test::walk_cache(compiled.bytes);
    ASSERT_THAT(walk.problems, testing::IsEmpty());
    // Node names first, in node order, from offset 1; then the skin name, then the clip names, then
    // the character's id.
    const test::CacheSection& nodes = *walk.find(8);
    // Starting from 0 and requiring each offset to be strictly greater checks that node names are
    // stored in node order.
    std::uint32_t previous = 0;
    for (std::size_t n = 0; n < nodes.count; ++n) {
        EXPECT_GT(nodes.u32(n, 0), previous) << n;
        previous = nodes.u32(n, 0);
    }
    // The first name lands at 1 because offset 0 is the empty text at the head of every string
    // table.
    EXPECT_EQ(nodes.u32(0, 0), 1u);
    EXPECT_EQ(walk.text(nodes.u32(0, 0)), "body");
    // These are field 0 of the first record in sections 9, 11 and 14. Section 11 also supplies the
    // second clip, steer.
    const std::uint32_t skin = walk.find(9)->u32(0, 0);
    const std::uint32_t idle = walk.find(11)->u32(0, 0);
    const std::uint32_t steer = walk.find(11)->u32(1, 0);
    const std::uint32_t id = walk.find(14)->u32(0, 0);
    EXPECT_EQ(walk.text(skin), "body_skin");
    EXPECT_EQ(walk.text(idle), "idle");
    // The strict chain nodes < skin < clips < id confirms the order in which the compile adds
    // texts.
    EXPECT_LT(previous, skin);
    EXPECT_LT(skin, idle);
    EXPECT_LT(idle, steer);
    EXPECT_LT(steer, id);
    EXPECT_EQ(walk.text(id), "fixture-racer");
    // The fallback clip reuses the animation's offset.
    EXPECT_EQ(walk.find(15)->u32(0, 4), idle);
}

TEST(Compile, BindPoseFallbackAndLodLevels) {
    orvo::test::GlbBuilder glb = orvo::test::character_glb();
    // Node 18 instances the same skinned mesh as the first coarser level of node 0.
    glb.at("/nodes").push_back(JsonValue::object({{"name", "body_lod1"}, {"mesh", 0}, {"skin", 0}}));
    // The LOD extension on node 0 names node 18 as its first coarser level.
    glb.at("/nodes/0")
        .set("extensions", JsonValue::object({{"MSFT_lod", JsonValue::object({{"ids", JsonValue::array({18})}})}}));
    // The extension is also declared in extensionsUsed, as glTF requires.
    glb.document.set("extensionsUsed", JsonValue::array({"MSFT_lod"}));
    JsonValue manifest = test::character_manifest();
    // "$bind" asks for the bind pose as the fallback clip, which adds a third, static animation.
    orvo::test::set_at(manifest, "animations/fallback", "$bind");
    const CompiledCache compiled = compile_character(glb.build(), manifest, digest_of("lod"), std::nullopt);
    expect_sound_cache(compiled, digest_of("lod"));
    const JsonValue& report = compiled.report.to_json();
    EXPECT_EQ(report.find("lod_levels")->as_int64(), 2);
    EXPECT_EQ(_json_bytes(*report.find("lod_primitives")), "[1,1,0,0]\n");
    EXPECT_EQ(_json_bytes(*report.find("lod_vertices")), "[8,8,0,0]\n");
    // The vertex total stays at 8 even though both levels report 8 vertices, because both levels
    // draw from the same mesh.
    EXPECT_EQ(report.find("vertices")->as_int64(), 8);  // geometry is shared, not copied
    EXPECT_EQ(report.find("animations")->as_int64(), 3);
    EXPECT_EQ(report.find("animation_keys")->as_int64(), 6);
    EXPECT_EQ(_json_bytes(*report.find("static_animations")), "[\"$bind\"]\n");
    const test::CacheWalk walk = test::walk_cache(compiled.bytes);
    EXPECT_EQ(walk.text(walk.find(15)->u32(0, 4)), "__orvo_bind_pose__");
    // Field 28 of the second primitive record holds its LOD level.
    EXPECT_EQ(walk.find(4)->u32(1, 28), 1u);  // the second primitive record is LOD level 1
}

TEST(Compile, V1ManifestGivesTheMinimalLayout) {
    JsonValue manifest = orvo::test::valid_manifest(1);
    // A v1 manifest has to name a clip and sockets that exist in the fixture model before it can
    // compile.
    for (const auto& [path, value] :
         std::vector<std::pair<std::string, std::string>>{{"animations/fallback", "idle"},
                                                          {"animations/states/select.idle", "idle"},
                                                          {"animations/states/race.steer", "steer"},
                                                          {"sockets/seat", "seat"},
                                                          {"sockets/head", "head"}}) {
        orvo::test::set_at(manifest, path, JsonValue(value));
    }
    const CompiledCache compiled =
        compile_character(orvo::test::character_glb().build(), manifest, digest_of("v1"), std::nullopt);
    expect_sound_cache(compiled, digest_of("v1"));
    // Nineteen sections is the same count as the hand-built minimal layout in the cache format
    // tests.
    EXPECT_EQ(test::walk_cache(compiled.bytes).section_count, 19u);
    EXPECT_EQ(compiled.report.to_json().find("source_forward")->as_string(), "+z");
    // Without v2 data, calibration counts as not explicit and the identity and minimap fields are
    // null.
    EXPECT_FALSE(compiled.report.to_json().find("calibration_explicit")->as_bool());
    EXPECT_TRUE(compiled.report.to_json().find("identity_short_name")->is_null());
    EXPECT_TRUE(compiled.report.to_json().find("minimap_rgb")->is_null());
}

TEST(Compile, RefusalsComeFromTheFirstFailingStep) {
    const JsonValue manifest = test::character_manifest();
    orvo::test::GlbBuilder glb = orvo::test::character_glb();
    // A GLB's 12-byte header plus its 8-byte JSON chunk header make 20 bytes, and 19 bytes fall
    // one short.
    EXPECT_EQ(compile_refusal(glb.build().substr(0, 19), manifest),
              "ProbeError: GLB is shorter than its header and JSON chunk");

    JsonValue bad_manifest = manifest;
    orvo::test::set_at(bad_manifest, "gameplay/donor", "nobody");
    EXPECT_THAT(
        compile_refusal(glb.build(), bad_manifest),
        testing::StartsWith("source package failed policy: manifest.gameplay.donor must name a built-in racer"));

    orvo::test::GlbBuilder jpeg = orvo::test::character_glb();
    jpeg.at("/images/0").set("mimeType", "image/jpeg");
    EXPECT_THAT(compile_refusal(jpeg.build(), manifest),
                testing::StartsWith("source package failed policy: images[0].mimeType must be"));

    // A non-object manifest is refused as a CompileError, without the probe prefix.
    EXPECT_EQ(compile_refusal(glb.build(), JsonValue::array()), "manifest root must be an object");

    // After the policy step, the compiler's own checks run in step order: the buffer (step 2)
    // before the node graph (step 3).
    JsonValue document = test::GltfBuilder(orvo::test::character_glb()).finish();
    document.find("buffers")->as_array()[0].set("byteLength", 1 << 20);
    // Two faults are planted at once; only the earlier step's message should appear.
    document.find("nodes")->as_array()[0].set("children", 1);
    const JsonValue report = JsonValue::object();
    const SourceDigest digest = digest_of("x");
    const std::string binary = orvo::test::character_glb().binary;
    auto refusal = [&](const JsonValue& doc) {
        try {
            _compile_document(CompileInputs{doc, binary, manifest, digest, std::nullopt, report});
        } catch (const CompileError& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(refusal(document), "GLB buffer byteLength exceeds the BIN chunk");
    // Putting byteLength back to the real chunk size clears the buffer fault, so the node fault
    // shows next.
    document.find("buffers")->as_array()[0].set("byteLength", binary.size());
    EXPECT_EQ(refusal(document), "node[0] children must be an array");
}

TEST(Compile, DamagedModelsEndInAnOrderlyRefusal) {
    // Every byte of a small model changed in turn: the compile either succeeds with a sound cache or
    // refuses with one of the two failure types; it never reads out of bounds or crashes.
    const std::string model = orvo::test::character_glb().build();
    const JsonValue manifest = test::character_manifest();
    std::size_t compiled = 0;
    for (std::size_t at = 0; at < model.size(); ++at) {
        std::string damaged = model;
        // Even and odd offsets get different XOR masks, so each byte changes in one of two ways.
        damaged[at] = static_cast<char>(damaged[at] ^ (at % 2 == 0 ? 0x01 : 0x40));
        try {
            const CompiledCache result = compile_character(damaged, manifest, digest_of("d"), std::nullopt);
            // Any damaged model that still compiles must produce a cache with no problems under
            // the walk.
            EXPECT_THAT(test::walk_cache(result.bytes).problems, testing::IsEmpty()) << at;
            ++compiled;
        } catch (const CompileError&) {
        } catch (const probe::ProbeError&) {
        }
    }
    // At least one single-byte change must still compile, so the loop is not just counting
    // refusals.
    EXPECT_GT(compiled, 0u);

    // The same for the binary chunk behind the policy check's back: the compiler's own checks alone
    // must keep damaged values (NaN, huge indices and joints) from escaping or faulting.
    const test::GltfBuilder glb(orvo::test::character_glb());
    const JsonValue document = glb.finish();
    const JsonValue report = JsonValue::object();
    const SourceDigest digest = digest_of("b");
    // Each byte of the BIN chunk is inverted in turn. Only CompileError is tolerated, because the
    // policy probe is not in this path.
    for (std::size_t at = 0; at < glb.binary().size(); ++at) {
        std::string binary = glb.binary();
        binary[at] = static_cast<char>(binary[at] ^ 0xFF);
        try {
            _compile_document(CompileInputs{document, binary, manifest, digest, std::nullopt, report});
        } catch (const CompileError&) {
        }
    }
}

// Real models from the corpus, made character-ready by a fixture manifest and two edits of the model:
// CesiumMan's JPEG texture is dropped (the runtime profile takes PNG and KTX2 only), and scale
// channels are dropped (both models animate the scale of skin joints, which this renderer profile
// cannot play).
struct CorpusCase {
    const char* file;
    const char* fallback;
    const char* seat;
    const char* head;
    // When set, images, textures, samplers and the first material's base colour reference are
    // removed together, so no index is left dangling.
    bool drop_textures;
};

std::string corpus_bytes(const CorpusCase& c) {
    return orvo::test::read_file(orvo::test::corpus_dir() / "glb" / c.file);
}

orvo::test::GlbBuilder corpus_builder(const CorpusCase& c) {
    const std::string bytes = corpus_bytes(c);
    const probe::ParsedGlb parsed = probe::parse_glb(bytes);
    // A model without a BIN chunk gets an empty binary.
    orvo::test::GlbBuilder glb{parsed.document, std::string(parsed.binary.value_or(""))};
    if (c.drop_textures) {
        glb.document.erase("images");
        glb.document.erase("textures");
        glb.document.erase("samplers");
        // The base colour texture reference is removed along with the arrays it points into.
        glb.at("/materials/0/pbrMetallicRoughness").erase("baseColorTexture");
    }
    return glb;
}

// Keeps every channel whose target path is not "scale". Samplers are left in place. Each animation
// must have a channels array whose entries carry target.path.
void drop_scale_channels(orvo::test::GlbBuilder& glb) {
    for (auto& animation : glb.at("/animations").as_array()) {
        JsonValue kept = JsonValue::array();
        for (const auto& channel : animation.find("channels")->as_array()) {
            if (channel.find("target")->find("path")->as_string() != "scale") kept.push_back(channel);
        }
        animation.set("channels", std::move(kept));
    }
}

TEST(Compile, RealSkinnedAnimatedModels) {
    const CorpusCase cases[] = {
        {"khronos/CesiumMan.glb", "animation_0", "Skeleton_torso_joint_1", "Skeleton_neck_joint_2", true},
        {"babylon/emoji_heart.glb", "pulsating", "root.4", "emoji_heart_jnt_01.13", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        orvo::test::GlbBuilder glb = corpus_builder(c);
        JsonValue manifest = test::character_manifest();
        orvo::test::set_at(manifest, "animations/fallback", c.fallback);
        orvo::test::set_at(manifest, "animations/states/select.idle", c.fallback);
        orvo::test::set_at(manifest, "animations/states/race.steer", c.fallback);
        orvo::test::set_at(manifest, "sockets/seat", c.seat);
        orvo::test::set_at(manifest, "sockets/head", c.head);
        // With scale channels still present, the compile must refuse at that rule.
        EXPECT_EQ(compile_refusal(glb.build(), manifest),
                  "joint scale animation requires a normal-matrix palette in a later renderer profile");
        drop_scale_channels(glb);
        const std::string model = glb.build();
        const std::string manifest_bytes = _json_bytes(manifest);
        // The digest covers only the manifest bytes and the model, so no licence member is fed.
        const SourceMember members[] = {{"manifest.json", manifest_bytes}, {"model.glb", model}};
        const SourceDigest digest = source_digest(members);
        CompiledCache compiled;
        // ASSERT_NO_THROW ends this case at the first throw, so the checks below never see an
        // empty cache.
        ASSERT_NO_THROW(compiled = compile_character(model, manifest, digest, std::nullopt));
        expect_sound_cache(compiled, digest);
        EXPECT_EQ(compile_character(model, manifest, digest, std::nullopt).bytes, compiled.bytes);
        // Handed the inspection of the same bytes, the compile gives the same cache and report.
        const CompiledCache reused =
            compile_character(model, manifest, digest, std::nullopt, probe::_inspect_glb_document(model, true));
        EXPECT_TRUE(reused.bytes == compiled.bytes);
        EXPECT_TRUE(reused.report.to_json() == compiled.report.to_json());
        // Both models must keep joints, motion channels and keys after their scale channels are
        // dropped.
        EXPECT_GT(compiled.report.to_json().find("joints")->as_int64(), 0);
        EXPECT_GT(compiled.report.to_json().find("motion_channels")->as_int64(), 0);
        EXPECT_GT(compiled.report.to_json().find("animation_keys")->as_int64(), 0);
    }
}

}  // namespace
}  // namespace orvo::compiler
