// The model, portrait and manifests of the shared manifest fixtures (support/manifest_fixtures.hpp),
// ready to compile for every schema v1 to v5.
//
// fixture_glb() is the shared character model (support/glb_builder.hpp) renamed to the fixture's
// node and clip names, with the two hair joints of the fixture's secondary chain added below "Head":
//   nodes 0 "Body" (mesh, skin), 1..16 the humanoid joints in role order ("Hips", "Spine", "Chest",
//   "Head", "UpperArm.L", ...), 17 "Seat", 18 "Hair.1" (child of "Head"), 19 "Hair.2" (child of
//   "Hair.1"); skin joints 1..16, 18, 19; clips "Idle" and "Steer".
// The portrait is a real 32 x 32 RGBA picture from the PNG suite of the corpus.
#pragma once

#include <optional>
#include <string>

#include "compiler/compiler.hpp"
#include "foundation/json_value.hpp"
#include "support/glb_builder.hpp"

namespace orvo::compiler::test {

inline constexpr std::size_t kHeadNode = 4;
inline constexpr std::size_t kSeatNode = 17;
inline constexpr std::size_t kHairNode = 18;
inline constexpr std::size_t kFixtureNodeCount = 20;

orvo::test::GlbBuilder fixture_glb();
// The bytes of the corpus file png/pngsuite/basn6a08.png.
std::string fixture_portrait();
// valid_manifest(version) with the portrait's digest in its identity block (v3 to v5).
JsonValue fixture_manifest(int version);
// The portrait for the identity schemas, nothing for v1 and v2.
std::optional<std::string> fixture_portrait_for(int version);

SourceDigest digest_of(std::string_view text);

// Compiles the fixture model with the fixture manifest and portrait of one schema.
CompiledCache compile_fixture(int version);
CompiledCache compile_fixture(const orvo::test::GlbBuilder& glb, const JsonValue& manifest, int version);
// The message of a refused compile (CompileError or "ProbeError: ..."), or "accepted".
std::string fixture_refusal(const orvo::test::GlbBuilder& glb, const JsonValue& manifest, int version);

}  // namespace orvo::compiler::test
