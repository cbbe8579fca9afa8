// Fixed identifier tables of the runtime cache: section kinds and the numbers that stand for donors,
// vehicles, contexts, rig modes, roles, source axes, animation paths, interpolations, image types,
// texture roles and semantic flags. The engine reads the same tables; no value may change.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "compiler/record_layout.hpp"

namespace orvo::compiler {

enum SectionKind : std::uint32_t {
    SECTION_STRINGS = 1,
    SECTION_VERTICES = 2,
    SECTION_INDICES = 3,
    SECTION_PRIMITIVES = 4,
    SECTION_MATERIALS = 5,
    SECTION_TEXTURES = 6,
    SECTION_TEXTURE_DATA = 7,
    SECTION_NODES = 8,
    SECTION_SKINS = 9,
    SECTION_JOINTS = 10,
    SECTION_ANIMATIONS = 11,
    SECTION_CHANNELS = 12,
    SECTION_KEYS = 13,
    SECTION_CHARACTER = 14,
    SECTION_SEMANTICS = 15,
    SECTION_SOCKETS = 16,
    SECTION_ATTACHMENTS = 17,
    SECTION_CALIBRATION = 18,
    SECTION_IDENTITY = 19,
    SECTION_IDENTITY_DATA = 20,
    SECTION_RIG = 21,
    SECTION_RIG_ROLES = 22,
    SECTION_PROVENANCE = 23,
    SECTION_IDENTITY_NAMES = 24,
    SECTION_JOINT_CONSTRAINTS = 25,
    SECTION_SECONDARY_CHAINS = 26,
    SECTION_SECONDARY_JOINTS = 27,
};

template <typename Value, std::size_t N>
using NameTable = std::array<std::pair<std::string_view, Value>, N>;

// The value of a name in a table, or nothing for an unknown name.
template <typename Value, std::size_t N>
constexpr std::optional<Value> lookup(const NameTable<Value, N>& table, std::string_view name) {
    for (const auto& [key, value] : table) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// The name of a value in a table, or nothing for a value the table lacks.
template <typename Value, std::size_t N>
constexpr std::optional<std::string_view> name_of(const NameTable<Value, N>& table, Value value) {
    for (const auto& [key, entry] : table) {
        if (entry == value) return key;
    }
    return std::nullopt;
}

inline constexpr NameTable<std::uint32_t, 10> DONOR_IDS = {{{"alder", 0},
                                                            {"clover", 1},
                                                            {"dunlin", 2},
                                                            {"egret", 3},
                                                            {"fern", 4},
                                                            {"gannet", 5},
                                                            {"heath", 6},
                                                            {"ivy", 7},
                                                            {"juniper", 8},
                                                            {"bramble", 9}}};

inline constexpr NameTable<std::uint32_t, 3> VEHICLE_BITS = {{{"car", 1}, {"hovercraft", 2}, {"plane", 4}}};

// In context-id order, which is also the order of attachment records.
inline constexpr NameTable<std::uint32_t, 4> CONTEXT_IDS = {
    {{"select", 0}, {"car", 1}, {"hovercraft", 2}, {"plane", 3}}};

// The rig modes a manifest can declare, numbered as the rig record stores them.
enum class RigMode : std::uint32_t { authored_clips_only = 0, humanoid_retarget_v1 = 1 };
inline constexpr NameTable<RigMode, 2> RIG_MODE_IDS = {
    {{"authored-clips-only", RigMode::authored_clips_only}, {"humanoid-retarget-v1", RigMode::humanoid_retarget_v1}}};

// Rig-role identifiers are positions in the humanoid role list.
inline constexpr NameTable<std::uint32_t, 16> RIG_ROLE_IDS = {{{"hips", 0},
                                                               {"spine", 1},
                                                               {"chest", 2},
                                                               {"head", 3},
                                                               {"upper_arm.left", 4},
                                                               {"lower_arm.left", 5},
                                                               {"hand.left", 6},
                                                               {"upper_arm.right", 7},
                                                               {"lower_arm.right", 8},
                                                               {"hand.right", 9},
                                                               {"upper_leg.left", 10},
                                                               {"lower_leg.left", 11},
                                                               {"foot.left", 12},
                                                               {"upper_leg.right", 13},
                                                               {"lower_leg.right", 14},
                                                               {"foot.right", 15}}};

inline constexpr NameTable<std::uint32_t, 4> SOURCE_FORWARD_IDS = {{{"+z", 0}, {"-z", 1}, {"+x", 2}, {"-x", 3}}};

// The double nearest to the square root of one half; stored as its nearest binary32.
inline constexpr double SQRT_HALF = 0.7071067811865476;
// Definition rotation (x, y, z, w) that turns each source forward axis onto +z.
inline constexpr NameTable<Vec4, 4> SOURCE_FORWARD_ROTATIONS = {{{"+z", {0.0, 0.0, 0.0, 1.0}},
                                                                 {"-z", {0.0, 1.0, 0.0, 0.0}},
                                                                 {"+x", {0.0, -SQRT_HALF, 0.0, SQRT_HALF}},
                                                                 {"-x", {0.0, SQRT_HALF, 0.0, SQRT_HALF}}}};

// "weights" has an id but is never written: weight animation is refused.
inline constexpr NameTable<std::uint32_t, 4> PATH_IDS = {
    {{"translation", 0}, {"rotation", 1}, {"scale", 2}, {"weights", 3}}};

inline constexpr NameTable<std::uint32_t, 3> INTERPOLATION_IDS = {{{"LINEAR", 0}, {"STEP", 1}, {"CUBICSPLINE", 2}}};

inline constexpr NameTable<std::uint32_t, 2> MIME_IDS = {{{"image/png", 1}, {"image/ktx2", 2}}};

enum TextureRole : std::uint32_t {
    TEXTURE_ROLE_UNASSIGNED = 0,  // only while compiling
    TEXTURE_ROLE_COLOR = 1,
    TEXTURE_ROLE_DATA = 2,
    TEXTURE_ROLE_NORMAL = 4,
};

// Semantics that play once; every other semantic, "fallback" included, loops.
inline constexpr std::array<std::string_view, 3> ONE_SHOT_SEMANTICS = {"race.land", "race.damage", "select.confirm"};
inline constexpr std::uint32_t SEMANTIC_LOOPS = 1;
inline constexpr std::uint32_t SEMANTIC_DISABLED = 2;

}  // namespace orvo::compiler
