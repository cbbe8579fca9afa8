// Node transforms and the world-space bounds of a GLB's default scene.
//
// The document is untrusted: the traversal uses an explicit stack (no recursion on the hierarchy's
// depth) and enters each node at most once, so cycles, repeated children and nodes with several
// parents (already reported by the scene rules) cannot make it loop or take exponential time.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "probe/diagnostics.hpp"

namespace orvo::probe {

// A 4x4 transform in column-major order (elements 12, 13, 14 hold the translation).
using Matrix4 = std::array<double, 16>;

struct Bounds {
    std::array<double, 3> min{};
    std::array<double, 3> max{};
};

// Both the scene rules and the bounds walk resolve the default scene, and refuse it alike.
inline constexpr std::string_view DEFAULT_SCENE_INVALID = "default scene index is invalid";

inline constexpr Matrix4 IDENTITY_MATRIX = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// A quaternion shorter than this cannot be normalized.
inline constexpr double MIN_QUATERNION_LENGTH = 1e-12;

// The local matrix of a node object: its `matrix`, or translation x rotation x scale. Throws
// ProbeError "node matrix must contain 16 finite numbers", "node TRS is malformed or non-finite" or
// "node quaternion has zero length".
Matrix4 _node_matrix(const JsonValue& node);

// left x right.
Matrix4 _matrix_multiply(const Matrix4& left, const Matrix4& right);

// World-space bounds of the default scene from the mesh-local bounds (indexed like meshes); nothing
// when no point was seen. Appends its problems to `errors`.
std::optional<Bounds> _world_bounds(const JsonValue& document, const std::vector<std::optional<Bounds>>& mesh_bounds,
                                    _BoundedDiagnostics& errors);

}  // namespace orvo::probe
