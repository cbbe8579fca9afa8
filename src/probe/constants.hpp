// Constants of the asset validation subsystem. Other subsystems use many of them by name.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

namespace orvo::probe {

// The four characters a GLB container starts with, held as text so they can be compared with a
// byte view.
inline constexpr std::string_view GLB_MAGIC = "glTF";
// Chunk types as 32-bit integers; read little-endian, their bytes run in the order of the text in
// the trailing comment.
inline constexpr std::uint32_t GLB_JSON_CHUNK = 0x4E4F534A;  // "JSON"
inline constexpr std::uint32_t GLB_BIN_CHUNK = 0x004E4942;   // "BIN\0"

// 536870912 is 512 × 1048576 bytes, i.e. 512 MiB; inspect_dae also rejects documents above it.
inline constexpr std::uint64_t MAX_INPUT_BYTES = 536870912;  // models, packages, archives, caches
// Manifests and licenses are held to 1 MiB each, portraits to 8 MiB.
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = 1048576;
inline constexpr std::uint64_t MAX_LICENSE_BYTES = 1048576;
inline constexpr std::uint64_t MAX_PORTRAIT_BYTES = 8388608;
inline constexpr std::uint64_t MAX_ARCHIVE_MEMBERS = 4096;
// 67108864 bytes is 64 MiB, an eighth of MAX_INPUT_BYTES.
inline constexpr std::uint64_t MAX_NESTED_ARCHIVE_BYTES = 67108864;
inline constexpr std::uint64_t MAX_ARCHIVE_DEPTH = 2;
// The expansion ratio and the slack are two separate numbers; nothing in this header says how they
// are combined.
inline constexpr std::uint64_t MAX_ARCHIVE_EXPANSION_RATIO = 200;
inline constexpr std::uint64_t ARCHIVE_EXPANSION_SLACK_BYTES = 1048576;
inline constexpr std::uint64_t MAX_JOINTS = 256;
inline constexpr std::uint64_t MAX_VERTICES = 1000000;
inline constexpr std::uint64_t MAX_TRIANGLES = 2000000;
inline constexpr std::uint64_t MAX_MATERIALS = 256;
inline constexpr std::uint64_t MAX_ANIMATIONS = 256;
inline constexpr std::uint64_t MAX_TEXTURES = 1024;
inline constexpr std::uint64_t MAX_TEXTURE_DIMENSION = 4096;
// The same 512 MiB value as MAX_INPUT_BYTES.
inline constexpr std::uint64_t MAX_DECODED_TEXTURE_BYTES = 536870912;
// A size_t rather than uint64_t like its neighbours; _BoundedDiagnostics compares it with a
// vector's size().
inline constexpr std::size_t MAX_GLTF_DIAGNOSTICS = 256;

inline constexpr std::string_view PACKAGE_SCHEMA_V1 = "orvo-character-source-v1";
// The unsuffixed name holds the v2 schema, not the newest one.
inline constexpr std::string_view PACKAGE_SCHEMA = "orvo-character-source-v2";
inline constexpr std::string_view PACKAGE_SCHEMA_V3 = "orvo-character-source-v3";
inline constexpr std::string_view PACKAGE_SCHEMA_V4 = "orvo-character-source-v4";
inline constexpr std::string_view PACKAGE_SCHEMA_V5 = "orvo-character-source-v5";
// All five schema names in version order; IDENTITY_SCHEMAS (v3 to v5) and RIG_SCHEMAS (v4 and v5)
// are each a tail of this list.
inline constexpr std::array<std::string_view, 5> PACKAGE_SCHEMAS = {
    PACKAGE_SCHEMA_V1, PACKAGE_SCHEMA, PACKAGE_SCHEMA_V3, PACKAGE_SCHEMA_V4, PACKAGE_SCHEMA_V5};
inline constexpr std::array<std::string_view, 3> IDENTITY_SCHEMAS = {PACKAGE_SCHEMA_V3, PACKAGE_SCHEMA_V4,
                                                                     PACKAGE_SCHEMA_V5};
inline constexpr std::array<std::string_view, 2> RIG_SCHEMAS = {PACKAGE_SCHEMA_V4, PACKAGE_SCHEMA_V5};

inline constexpr std::array<std::string_view, 3> PACKAGE_MEMBERS = {"manifest.json", "model.glb", "LICENSE.txt"};
inline constexpr std::array<std::string_view, 4> PORTABLE_PACKAGE_MEMBERS = {"manifest.json", "model.glb",
                                                                             "LICENSE.txt", "compiled.orcc"};
// The v3 lists add portrait.png between model.glb and LICENSE.txt; the portable variants append
// compiled.orcc at the end.
inline constexpr std::array<std::string_view, 4> PACKAGE_MEMBERS_V3 = {"manifest.json", "model.glb", "portrait.png",
                                                                       "LICENSE.txt"};
inline constexpr std::array<std::string_view, 5> PORTABLE_PACKAGE_MEMBERS_V3 = {
    "manifest.json", "model.glb", "portrait.png", "LICENSE.txt", "compiled.orcc"};

// 1980-01-01 00:00:00, the earliest time a ZIP header can hold.
struct PackageEpoch {
    int year, month, day, hour, minute, second;
};
inline constexpr PackageEpoch PACKAGE_EPOCH = {1980, 1, 1, 0, 0, 0};

// All lowercase with a leading dot; contains compares exactly, so ".DAE" matches only if the
// caller lowercases it first.
inline constexpr std::array<std::string_view, 5> MODEL_SUFFIXES = {".dae", ".fbx", ".glb", ".obj", ".gltf"};
// Bare names and names with .md or .txt, all lowercase; the same exact-match rule applies.
inline constexpr std::array<std::string_view, 7> LICENSE_NAMES = {
    "copying", "license", "copyright", "license.md", "copying.txt", "license.txt", "copyright.txt"};
inline constexpr std::array<std::string_view, 2> SUPPORTED_REQUIRED_EXTENSIONS = {"KHR_texture_basisu", "MSFT_lod"};

// Sorted by code point.
inline constexpr std::array<std::string_view, 10> GAMEPLAY_DONORS = {"alder", "bramble", "clover", "dunlin", "egret",
                                                                     "fern",  "gannet",  "heath",  "ivy",    "juniper"};
inline constexpr std::array<std::string_view, 3> VEHICLE_NAMES = {"car", "hovercraft", "plane"};
// The three vehicle names plus "select".
inline constexpr std::array<std::string_view, 4> PRESENTATION_CONTEXTS = {"car", "hovercraft", "plane", "select"};
inline constexpr std::array<std::string_view, 4> SOURCE_FORWARD_AXES = {"+x", "+z", "-x", "-z"};
// Starts with "$", a character none of the other name constants use.
inline constexpr std::string_view BIND_POSE_FALLBACK = "$bind";

inline constexpr std::array<std::string_view, 10> RECOMMENDED_RACE_SEMANTICS = {
    "race.steer", "race.reverse",  "race.boost", "race.damage",     "race.item",
    "race.spin",  "race.airborne", "race.land",  "race.finish_win", "race.finish_lose"};
inline constexpr std::array<std::string_view, 3> RECOMMENDED_SELECT_SEMANTICS = {"select.idle", "select.hover",
                                                                                 "select.confirm"};
// The ten race semantics followed by the three select semantics, in the same order as the two
// recommended lists (10 + 3 = 13).
inline constexpr std::array<std::string_view, 13> DISABLEABLE_SEMANTICS = {
    "race.steer",  "race.reverse",  "race.boost",    "race.damage",     "race.item",
    "race.spin",   "race.airborne", "race.land",     "race.finish_win", "race.finish_lose",
    "select.idle", "select.hover",  "select.confirm"};
inline constexpr std::array<std::string_view, 2> REQUIRED_PRESENTATION_SOCKETS = {"head", "seat"};

inline constexpr std::array<std::string_view, 2> RIG_MODES = {"authored-clips-only", "humanoid-retarget-v1"};
// Sixteen roles; the paired limbs carry a ".left" or ".right" suffix after the part name.
inline constexpr std::array<std::string_view, 16> HUMANOID_ROLES = {
    "hips",      "spine",           "chest",           "head",       "upper_arm.left", "lower_arm.left",
    "hand.left", "upper_arm.right", "lower_arm.right", "hand.right", "upper_leg.left", "lower_leg.left",
    "foot.left", "upper_leg.right", "lower_leg.right", "foot.right"};
// Bounds of a rig role's mapping confidence.
inline constexpr double MIN_ROLE_CONFIDENCE = 0.0;
inline constexpr double MAX_ROLE_CONFIDENCE = 1.0;
// Eight chains of up to sixteen joints would be 128, so the total of 64 is the tighter bound once
// more than four chains are full.
inline constexpr std::size_t MAX_SECONDARY_CHAINS = 8;
inline constexpr std::size_t MAX_SECONDARY_JOINTS = 64;
inline constexpr std::size_t MAX_SECONDARY_JOINTS_PER_CHAIN = 16;

inline constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// glTF component types and accessor types.
inline constexpr std::uint32_t GLTF_BYTE = 5120;
inline constexpr std::uint32_t GLTF_UNSIGNED_BYTE = 5121;
inline constexpr std::uint32_t GLTF_SHORT = 5122;
inline constexpr std::uint32_t GLTF_UNSIGNED_SHORT = 5123;
inline constexpr std::uint32_t GLTF_UNSIGNED_INT = 5125;
inline constexpr std::uint32_t GLTF_FLOAT = 5126;

// Component type to byte width; 0 for an unknown type.
constexpr std::uint32_t GLTF_COMPONENT_BYTES(std::int64_t component_type) {
    // Any value not listed returns 0, so a caller must check for 0 before using the width in a
    // size product.
    switch (component_type) {
        case GLTF_BYTE:
        case GLTF_UNSIGNED_BYTE: return 1;
        case GLTF_SHORT:
        case GLTF_UNSIGNED_SHORT: return 2;
        case GLTF_UNSIGNED_INT:
        case GLTF_FLOAT: return 4;
        default: return 0;
    }
}

// Accessor type to component count; 0 for an unknown type.
constexpr std::uint32_t GLTF_TYPE_COMPONENTS(std::string_view type) {
    // Case-sensitive: "vec3" returns 0. Matrix counts are n × n, so MAT3 is 9; a VEC3 of
    // GLTF_FLOAT is then 3 × 4 = 12 bytes per element.
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    if (type == "MAT2") return 4;
    if (type == "MAT3") return 9;
    if (type == "MAT4") return 16;
    return 0;
}

// Membership in one of the constant sets above.
template <std::size_t N>
constexpr bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
    // A linear scan, which is also valid in constant expressions; the sets here hold at most
    // sixteen names.
    for (auto item : set) {
        if (item == value) return true;
    }
    return false;
}

}  // namespace orvo::probe
