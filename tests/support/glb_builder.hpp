// Test helper: GLB models assembled from a JSON document and a binary chunk.
//
// GlbBuilder holds the glTF JSON (`document`) and the BIN chunk payload (`binary`) as plain, public
// data; a test changes one field of either and calls build() for the GLB bytes. build() writes the
// JSON in document order (so member order stays under the test's control), pads the JSON chunk with
// spaces and the BIN chunk with zeros, and by default keeps buffers[0].byteLength equal to the
// binary's size.
//
// character_glb() gives a valid, character-ready model (inspect_glb_bytes(..., true) reports no
// errors and no warnings):
//   nodes 0 "body" (mesh 0, skin 0); 1..16 the sixteen humanoid joints named after their roles
//     ("hips", "spine", "chest", "head", "upper_arm.left", "lower_arm.left", "hand.left",
//     "upper_arm.right", ..., "foot.right"), in that order, hips at the root of the joint tree;
//     17 "seat" (child of hips, not a joint). Scene 0 holds nodes 0 and 1.
//   mesh 0 "body": one indexed TRIANGLES primitive, a box 0.6 x 1.8 x 0.3 m standing on y = 0
//     (8 vertices, 12 triangles) with POSITION (with min/max), NORMAL, TEXCOORD_0, JOINTS_0
//     (UNSIGNED_BYTE) and WEIGHTS_0 (FLOAT); bottom vertices bound to hips, top ones to head;
//     UNSIGNED_SHORT indices.
//   skin 0 "body_skin": joints nodes 1..16, skeleton 1, inverse bind matrices.
//   animations "idle" (rotation of hips, 0 to 1 s) and "steer" (translation of hips, 0 to 0.5 s).
//   material 0 "body" with a baseColorTexture: texture 0 -> sampler 0, image 0 (2x2 RGBA PNG).
// Accessor indices are named by the k* constants below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"

namespace orvo::test {

// Accessor indices of character_glb().
inline constexpr std::int64_t kPositions = 0;
inline constexpr std::int64_t kNormals = 1;
inline constexpr std::int64_t kTexcoords = 2;
inline constexpr std::int64_t kJoints = 3;
inline constexpr std::int64_t kWeights = 4;
inline constexpr std::int64_t kIndices = 5;
inline constexpr std::int64_t kInverseBindMatrices = 6;
inline constexpr std::int64_t kIdleTimes = 7;
inline constexpr std::int64_t kIdleRotations = 8;
inline constexpr std::int64_t kSteerTimes = 9;
inline constexpr std::int64_t kSteerTranslations = 10;
inline constexpr std::size_t kCharacterJointCount = 16;
inline constexpr std::size_t kCharacterVertexCount = 8;

struct GlbBuilder {
    JsonValue document = JsonValue::object();
    std::string binary;
    // build() sets buffers[0].byteLength to binary.size() when buffers[0] is an object.
    bool sync_buffer_length = true;

    // The GLB bytes.
    std::string build() const;

    // The value at a JSON pointer such as "/meshes/0/primitives/0/attributes" (array indices in
    // decimal). Throws std::out_of_range when the path does not exist.
    JsonValue& at(std::string_view pointer);

    // Appends bytes to the binary (first padded to 4 bytes) as a new bufferView; gives its index.
    std::size_t add_view(std::string_view bytes, std::optional<std::int64_t> target = std::nullopt);
    // Appends a FLOAT accessor over a new view. With `bounds`, min and max are the per-component
    // minimum and maximum of the values.
    std::size_t add_float_accessor(const std::vector<float>& values, std::string_view type, bool bounds = false,
                                   std::optional<std::int64_t> target = std::nullopt);
    // Appends an integer accessor (component type 5121, 5123 or 5125) over a new view.
    std::size_t add_integer_accessor(std::uint32_t component_type, const std::vector<std::uint32_t>& values,
                                     std::string_view type, bool normalized = false,
                                     std::optional<std::int64_t> target = std::nullopt);
    // Byte offset in `binary` of element 0 of an accessor (its view offset plus its own offset).
    std::size_t accessor_offset(std::size_t accessor);
    // Overwrites the float at `offset` of the binary (little-endian).
    void put_float(std::size_t offset, float value);
};

// A valid, character-ready model (see above).
GlbBuilder character_glb();

// Replaces the body of character_glb() (mesh 0) by a side x side vertex grid 1.8 m tall: positions,
// normals, texture coordinates, joints (hips below the middle, head above) and weights, u32 indices,
// 2 (side - 1)^2 triangles. The old body's data stays in the binary, unused.
void replace_body_with_grid(GlbBuilder& glb, std::uint32_t side);

// A GLB container around a JSON text and an optional binary payload (padding added).
std::string glb_container(std::string_view json, std::optional<std::string_view> binary);

// The JSON text in document order (compact; strings with the canonical escapes).
std::string document_order_json(const JsonValue& value);

}  // namespace orvo::test
