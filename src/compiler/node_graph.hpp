// The node hierarchy: parents, MSFT_lod levels, node records with decomposed transforms, and two
// graph tests that never trust the (untrusted) parent links to be acyclic.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/cache_format.hpp"
#include "compiler/records.hpp"
#include "foundation/json_value.hpp"

namespace orvo::compiler {

// An MSFT_lod chain names at most this many coarser levels.
inline constexpr std::size_t MAX_LOD_CHAIN = 3;
// Matrix columns and quaternions shorter than this are singular.
inline constexpr double MIN_TRANSFORM_LENGTH = 1e-12;
// Largest difference between the scale components of a skin joint.
inline constexpr double UNIFORM_SCALE_TOLERANCE = 1e-6;
// World scale products closer to zero than this are singular.
inline constexpr double MIN_SCALE_PRODUCT = 1e-12;

struct NodeGraph {
    std::vector<std::int64_t> parents;      // -1 for a root
    std::vector<std::uint32_t> lod_levels;  // 0, or 1 to 3 for a node in another node's MSFT_lod chain
    std::size_t size() const { return parents.size(); }
    // 1 + the highest level assigned (1 without MSFT_lod).
    std::uint32_t level_count() const;
};

// Parents and LOD levels: "node[{p}] must be an object", "node[{p}] children must be an array",
// "node[{p}] has an invalid child", "node[{child}] has multiple parents", "node[{p}] has an invalid
// MSFT_lod chain", "node[{p}] MSFT_lod target is invalid or reused".
NodeGraph build_node_graph(const JsonValue& document);

struct NodeTrs {
    Vec3 translation{};
    Vec4 rotation{0.0, 0.0, 0.0, 1.0};
    Vec3 scale{1.0, 1.0, 1.0};
};

// Translation, unit rotation and scale of a node given as TRS or as an affine matrix without shear.
// A matrix with a negative determinant carries the reflection in the X scale.
NodeTrs _node_trs(const JsonValue& node);

using Matrix3 = std::array<Vec3, 3>;  // rows
// A unit quaternion (x, y, z, w) of a rotation matrix; the sign is not canonicalised.
Vec4 _quaternion_from_rotation(const Matrix3& rows);

struct NodeTable {
    std::vector<NodeRecord> records;  // translation, rotation and scale in double precision
    std::unordered_map<std::string, std::uint32_t> names;
    std::vector<Vec3> scales;
};

// Node records, adding the names to the string table in node order: "duplicate node name '{name}'".
NodeTable build_node_records(const JsonValue& document, const NodeGraph& graph, StringTable& strings);

// True when `ancestor` strictly contains `descendant`. Refuses a cycle with "node hierarchy contains a
// cycle" after as many steps as there are nodes.
bool _is_ancestor(const std::vector<std::int64_t>& parents, std::size_t ancestor, std::size_t descendant);

// True when the node's world transform keeps orientation (a positive, non-singular product of scales).
bool _orientation_preserving(const std::vector<std::int64_t>& parents, const std::vector<Vec3>& scales,
                             std::size_t node);

}  // namespace orvo::compiler
