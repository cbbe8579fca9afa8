/*
 * Builds the compile fixture for the compiler tests from the shared character GLB. It renames the
 * nodes, hangs a two-node hair chain under the head, names both animations, and extends the skin
 * with matching inverse bind matrices. fixture_manifest and fixture_portrait_for supply a manifest
 * and, from version 3, a portrait whose SHA-256 the manifest records, so compile_fixture passes
 * compile_character a set consistent with the version. fixture_refusal runs the same compile and
 * turns its outcome into a string.
 */
#include "fixture_model.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "foundation/digest.hpp"
#include "probe/errors.hpp"
#include "support/manifest_fixtures.hpp"
#include "support/paths.hpp"

namespace orvo::compiler::test {
namespace {

constexpr std::size_t MATRIX_FLOATS = 16;
constexpr std::array<double, 3> HEAD_WORLD = {0.0, 1.6, 0.0};
constexpr std::array<double, 3> HAIR_1_OFFSET = {0.0, 0.1, -0.1};
constexpr std::array<double, 3> HAIR_2_OFFSET = {0.0, -0.1, -0.05};

JsonValue vec3(const std::array<double, 3>& v) {
    return JsonValue::array({v[0], v[1], v[2]});
}

// Little-endian float read with no bounds check on the binary chunk.
float read_float(const std::string& binary, std::size_t at) {
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(binary[at + k])) << (8 * k);
    return std::bit_cast<float>(bits);
}

// Appends an identity matrix whose elements 12 to 14, the translation in glTF's column-major
// order, hold -world, which inverts a pure translation. For the head at (0, 1.6, 0), those
// elements are 0, -1.6 and 0.
void add_translation_matrix(std::vector<float>& out, const std::array<double, 3>& world) {
    const std::array<float, MATRIX_FLOATS> m = {1,
                                                0,
                                                0,
                                                0,
                                                0,
                                                1,
                                                0,
                                                0,
                                                0,
                                                0,
                                                1,
                                                0,
                                                static_cast<float>(-world[0]),
                                                static_cast<float>(-world[1]),
                                                static_cast<float>(-world[2]),
                                                1};
    out.insert(out.end(), m.begin(), m.end());
}

}  // namespace

orvo::test::GlbBuilder fixture_glb() {
    orvo::test::GlbBuilder glb = orvo::test::character_glb();
    JsonValue& nodes = glb.at("/nodes");
    // The child indices kHairNode and kHairNode + 1 refer to the two nodes pushed next, so
    // kHairNode must equal the node count before the pushes.
    for (std::size_t n = 0; n <= kSeatNode; ++n) nodes.as_array()[n].set("name", orvo::test::FIXTURE_NODES[n].name);
    nodes.as_array()[kHeadNode].set("children", JsonValue::array({kHairNode}));
    nodes.push_back(JsonValue::object({{"name", orvo::test::FIXTURE_NODES[kHairNode].name},
                                       {"translation", vec3(HAIR_1_OFFSET)},
                                       {"children", JsonValue::array({kHairNode + 1})}}));
    nodes.push_back(JsonValue::object(
        {{"name", orvo::test::FIXTURE_NODES[kHairNode + 1].name}, {"translation", vec3(HAIR_2_OFFSET)}}));
    glb.at("/animations/0").set("name", orvo::test::FIXTURE_IDLE_CLIP);
    glb.at("/animations/1").set("name", orvo::test::FIXTURE_STEER_CLIP);

    // The skin gains the hair joints; its inverse bind matrices are rewritten in place of the old ones.
    std::vector<float> inverse_binds;
    const std::size_t at = glb.accessor_offset(orvo::test::kInverseBindMatrices);
    // Copies the existing kCharacterJointCount matrices first, so the hair matrices follow them in
    // joint order.
    for (std::size_t k = 0; k < orvo::test::kCharacterJointCount * MATRIX_FLOATS; ++k)
        inverse_binds.push_back(read_float(glb.binary, at + 4 * k));
    std::array<double, 3> world = HEAD_WORLD;
    // World positions accumulate: the first hair node sits at (0, 1.7, -0.1) and the second at (0,
    // 1.6, -0.15), each paired with its inverse translation.
    for (const auto& offset : {HAIR_1_OFFSET, HAIR_2_OFFSET}) {
        for (std::size_t k = 0; k < 3; ++k) world[k] += offset[k];
        add_translation_matrix(inverse_binds, world);
    }
    const std::size_t accessor = glb.add_float_accessor(inverse_binds, "MAT4");
    JsonValue& skin = glb.at("/skins/0");
    // The two joints are appended in the same order as their two matrices.
    skin.find("joints")->push_back(kHairNode);
    skin.find("joints")->push_back(kHairNode + 1);
    // The new accessor takes the old one's index, so that no accessor goes unused.
    JsonValue& accessors = glb.at("/accessors");
    // The new accessor, last in the array, is copied over the old slot, and then the now-duplicate
    // tail entry is dropped.
    accessors.as_array()[orvo::test::kInverseBindMatrices] = accessors.as_array()[accessor];
    accessors.as_array().pop_back();
    skin.set("inverseBindMatrices", orvo::test::kInverseBindMatrices);
    return glb;
}

std::string fixture_portrait() {
    return orvo::test::read_file(orvo::test::corpus_dir() / "png" / "pngsuite" / "basn6a08.png");
}

JsonValue fixture_manifest(int version) {
    JsonValue manifest = orvo::test::valid_manifest(version);
    // Only manifests of version 3 and above record the portrait digest, matching
    // fixture_portrait_for.
    if (version >= 3) orvo::test::set_at(manifest, "identity/portrait_sha256", _sha256(fixture_portrait()));
    return manifest;
}

std::optional<std::string> fixture_portrait_for(int version) {
    if (version < 3) return std::nullopt;
    return fixture_portrait();
}

SourceDigest digest_of(std::string_view text) {
    const auto raw = sha256_raw(text);
    SourceDigest digest;
    std::copy(raw.begin(), raw.end(), digest.begin());
    return digest;
}

CompiledCache compile_fixture(const orvo::test::GlbBuilder& glb, const JsonValue& manifest, int version) {
    const auto portrait = fixture_portrait_for(version);
    // Digesting "fixture v" plus the version gives each version a distinct, repeatable source
    // digest.
    return compile_character(glb.build(), manifest, digest_of("fixture v" + std::to_string(version)),
                             portrait ? std::optional<std::string_view>(*portrait) : std::nullopt);
}

CompiledCache compile_fixture(int version) {
    return compile_fixture(fixture_glb(), fixture_manifest(version), version);
}

// Returns the refusal text, prefixing probe errors so the two error types can be told apart. Any
// other exception propagates, and a successful compile yields "accepted".
std::string fixture_refusal(const orvo::test::GlbBuilder& glb, const JsonValue& manifest, int version) {
    try {
        compile_fixture(glb, manifest, version);
    } catch (const CompileError& error) {
        return error.what();
    } catch (const probe::ProbeError& error) {
        return std::string("ProbeError: ") + error.what();
    }
    return "accepted";
}

}  // namespace orvo::compiler::test
