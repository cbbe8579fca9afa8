// Limits of the COLLADA to GLB converter.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvo::collada {

inline constexpr std::uint64_t MAX_DAE_BYTES = 536870912;      // size of the COLLADA file
inline constexpr std::uint64_t MAX_TEXTURE_BYTES = 134217728;  // size of one PNG texture file
inline constexpr std::uint64_t MAX_VERTICES = 100000;          // unified output vertices, all primitives
inline constexpr std::uint64_t MAX_TRIANGLES = 100000;         // declared triangles, all primitives
inline constexpr std::uint64_t MAX_JOINTS = 128;               // joints of the skin
// The converted GLB, like every authoring input, stays within 512 MiB: textures are appended whole, one
// per image id, so a small document could otherwise name one large file many times over.
inline constexpr std::uint64_t MAX_GLB_OUTPUT_BYTES = 536870912;
// The parsed document (its elements, attributes and kept texts) may take at most this much memory, so
// a document of many tiny elements, or one that entities expand, cannot multiply the input's size.
inline constexpr std::uint64_t MAX_PARSED_DAE_BYTES = 536870912;

// Influences kept per vertex, and the total weight at or below which a vertex falls back to joint 0.
inline constexpr std::size_t MAX_INFLUENCES_PER_VERTEX = 4;
inline constexpr double MIN_INFLUENCE_TOTAL = 1e-12;
// A normal shorter than this becomes +Y.
inline constexpr double MIN_NORMAL_LENGTH = 1e-12;

inline constexpr std::string_view GENERATOR = "orvo-collada-adapter/1";
inline constexpr std::string_view GENERATED_ANIMATION = "idle";
inline constexpr std::string_view MESH_NODE_NAME = "character_mesh";
inline constexpr std::string_view WITNESS_NODE_NAME = "animation_witness";
inline constexpr std::string_view ROOT_NODE_NAME = "collada_axis_and_unit_conversion";
inline constexpr std::string_view SKIN_NAME = "rig";
inline constexpr double MATERIAL_METALLIC_FACTOR = 0.0;
inline constexpr double MATERIAL_ROUGHNESS_FACTOR = 0.8;
// Minus 90 degrees about X (x, y, z, w): Z-up to the Y-up of glTF.
inline constexpr double Z_UP_ROTATION[4] = {-0.7071067811865476, 0.0, 0.0, 0.7071067811865476};

// glTF constants the converter writes.
inline constexpr std::int64_t TARGET_ARRAY_BUFFER = 34962;
inline constexpr std::int64_t TARGET_ELEMENT_ARRAY_BUFFER = 34963;
inline constexpr std::int64_t SAMPLER_MAG_LINEAR = 9729;
inline constexpr std::int64_t SAMPLER_MIN_LINEAR_MIPMAP_LINEAR = 9987;
inline constexpr std::int64_t SAMPLER_WRAP_REPEAT = 10497;

}  // namespace orvo::collada
