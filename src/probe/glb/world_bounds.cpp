/*
 * Computes the world-space axis-aligned box of a GLB document's default scene. _world_bounds
 * resolves the default scene, then walks its node hierarchy depth-first from each root. Each
 * node's local matrix from _node_matrix is composed onto its parent's with _matrix_multiply. One
 * running box is widened by the eight transformed corners of every referenced mesh's local box.
 * Problems are appended to the error list rather than thrown: a ProbeError from _node_matrix is
 * caught per node, and a node that fails is left out together with its whole subtree.
 */
#include "probe/glb/world_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "probe/errors.hpp"
#include "probe/glb/glb_values.hpp"

namespace orvo::probe {

namespace {

// Reads `count` numbers of an array member, or `fallback` when the member is absent.
template <std::size_t N>
std::optional<std::array<double, N>> number_vector(const JsonValue& node, std::string_view key,
                                                   const std::array<double, N>& fallback) {
    // An absent member takes the fallback. A present one must be an array of exactly N entries,
    // each accepted by _gltf_number, or the whole vector is refused with nullopt, so defaults are
    // never mixed with partial values.
    const JsonValue* value = node.find(key);
    if (value == nullptr) return fallback;
    if (!value->is_array() || value->as_array().size() != N) return std::nullopt;
    std::array<double, N> out{};
    for (std::size_t k = 0; k < N; ++k) {
        if (!_gltf_number(value->as_array()[k])) return std::nullopt;
        out[k] = value->as_array()[k].as_double();
    }
    return out;
}

// In the traversal, Booleans count as the integers 1 and 0 wherever an index is tested.
std::optional<std::size_t> traversal_index(const JsonValue* value, std::size_t size) {
    // true resolves to 1 and false to 0, then passes the same bounds check as a numeric index:
    // with a size of 1, true gives nullopt and false gives 0. Every other value is left to
    // gltf_index.
    if (value != nullptr && value->is_bool()) {
        const std::size_t index = value->as_bool() ? 1 : 0;
        return index < size ? std::optional<std::size_t>(index) : std::nullopt;
    }
    return gltf_index(value, size);
}

}  // namespace

Matrix4 _node_matrix(const JsonValue& node) {
    // A present `matrix` wins: translation, rotation and scale members are not read at all on this
    // path.
    if (const JsonValue* matrix = node.find("matrix")) {
        Matrix4 out{};
        const bool complete =
            matrix->is_array() && matrix->as_array().size() == out.size() &&
            std::ranges::all_of(matrix->as_array(), [](const JsonValue& value) { return _gltf_number(value); });
        if (!complete) throw ProbeError("node matrix must contain 16 finite numbers");
        for (std::size_t k = 0; k < out.size(); ++k) out[k] = matrix->as_array()[k].as_double();
        return out;
    }
    const auto t = number_vector<3>(node, "translation", {0, 0, 0});
    const auto r = number_vector<4>(node, "rotation", {0, 0, 0, 1});
    const auto s = number_vector<3>(node, "scale", {1, 1, 1});
    if (!t || !r || !s) throw ProbeError("node TRS is malformed or non-finite");
    const auto [qx, qy, qz, qw] = *r;
    // The rotation is normalized before use, so (0, 0, 0, 2) acts like (0, 0, 0, 1). The test is
    // negated so that a NaN length is refused as well as one below MIN_QUATERNION_LENGTH.
    const double length = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    if (!(length >= MIN_QUATERNION_LENGTH)) throw ProbeError("node quaternion has zero length");
    const double x = qx / length, y = qy / length, z = qz / length, w = qw / length;
    const auto [sx, sy, sz] = *s;
    const auto [tx, ty, tz] = *t;
    // Column-major T x R x S: columns 0 to 2 are the rotation's columns scaled by sx, sy and sz,
    // and column 3 is the translation. With rotation (0, 0, 0, 1), scale (2, 3, 4) and translation
    // (5, 6, 7), the diagonal is 2, 3, 4, 1 and elements 12 to 14 are 5, 6, 7.
    return Matrix4{(1 - 2 * (y * y + z * z)) * sx,
                   2 * (x * y + z * w) * sx,
                   2 * (x * z - y * w) * sx,
                   0,
                   2 * (x * y - z * w) * sy,
                   (1 - 2 * (x * x + z * z)) * sy,
                   2 * (y * z + x * w) * sy,
                   0,
                   2 * (x * z + y * w) * sz,
                   2 * (y * z - x * w) * sz,
                   (1 - 2 * (x * x + y * y)) * sz,
                   0,
                   tx,
                   ty,
                   tz,
                   1};
}

// Both operands are column-major, so element (row r, column k) of left is left[k * 4 + r], and
// out[c * 4 + r] is row r of left dotted with column c of right. As used here, parent x local, a
// point goes through the local transform first.
Matrix4 _matrix_multiply(const Matrix4& left, const Matrix4& right) {
    Matrix4 out{};
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (std::size_t k = 0; k < 4; ++k) sum += left[k * 4 + r] * right[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    }
    return out;
}

std::optional<Bounds> _world_bounds(const JsonValue& document, const std::vector<std::optional<Bounds>>& mesh_bounds,
                                    _BoundedDiagnostics& errors) {
    // A missing `scene` member is resolved as index 0 through the same index check. Whichever
    // index fails is reported with the message shared with the scene rules.
    const auto& scenes = _array(document, "scenes");
    const JsonValue* scene_member = document.find("scene");
    const JsonValue default_scene(0);
    const auto scene = traversal_index(scene_member != nullptr ? scene_member : &default_scene, scenes.size());
    if (!scene) {
        errors.append(std::string(DEFAULT_SCENE_INVALID));
        return std::nullopt;
    }
    // A scene that is not an object, or has no `nodes` member, leaves roots null: nothing is
    // walked and nullopt is returned without an error from this function.
    const JsonValue* roots = scenes[*scene].is_object() ? scenes[*scene].find("nodes") : nullptr;
    if (roots != nullptr && !roots->is_array()) {
        errors.append("default scene node list is invalid");
        return std::nullopt;
    }

    const auto& nodes = _array(document, "nodes");
    std::optional<Bounds> bounds;
    // The first point seeds both min and max; later points only push min down and max up.
    auto widen = [&](const std::array<double, 3>& point) {
        if (!bounds) {
            bounds = Bounds{point, point};
            return;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            bounds->min[k] = std::min(bounds->min[k], point[k]);
            bounds->max[k] = std::max(bounds->max[k], point[k]);
        }
    };

    // Depth-first, in document order, with an explicit stack. A node is entered once: in a valid
    // hierarchy every node has one path from the root anyway.
    struct Frame {
        std::size_t node;
        Matrix4 world;
        // Points either into the node's `children` array in the document or at the shared empty
        // array, never into the stack, so it stays valid as the stack grows.
        const JsonValue::Array* children;
        // Position of the next child to visit; the frame is popped once it equals the children
        // count.
        std::size_t next_child;
    };
    // on_path marks the nodes of frames now on the stack, so meeting one again is a cycle. entered
    // marks every node entered from any root.
    std::vector<bool> on_path(nodes.size(), false);
    std::vector<bool> entered(nodes.size(), false);
    std::vector<Frame> stack;

    // Enters `reference` under `parent`; pushes a frame when its children are to be visited.
    auto visit = [&](const JsonValue* reference, const Matrix4& parent) {
        const auto n = traversal_index(reference, nodes.size());
        if (!n) {
            errors.append("scene graph references an invalid node");
            return;
        }
        if (on_path[*n]) {
            errors.append("scene graph contains a node cycle");
            return;
        }
        // A node already entered but no longer on the path was reached through another parent or a
        // repeated child; it is skipped silently rather than walked twice.
        if (entered[*n]) return;
        // Marked before the checks below, so a node that fails is reported once even when
        // referenced again.
        entered[*n] = true;
        const std::string prefix = "nodes[" + std::to_string(*n) + "]";
        const JsonValue& node = nodes[*n];
        if (!node.is_object()) {
            errors.append(prefix + " must be an object");
            return;
        }
        Matrix4 world{};
        try {
            world = _matrix_multiply(parent, _node_matrix(node));
        } catch (const ProbeError& error) {
            errors.append(prefix + ": " + error.what());
            return;
        }
        // Every world element must pass float32_value; on failure the node's mesh and children are
        // skipped.
        for (double element : world) {
            if (!float32_value(element)) {
                errors.append(prefix + " world transform exceeds finite FLOAT range");
                return;
            }
        }
        // An absent or out-of-range mesh index, or a mesh whose local bounds are unknown, adds
        // nothing here and raises no error.
        const auto mesh = traversal_index(node.find("mesh"), mesh_bounds.size());
        if (mesh && mesh_bounds[*mesh]) {
            const Bounds& local = *mesh_bounds[*mesh];
            // The transform is affine, so the box around the eight transformed corners contains
            // the whole transformed box. Corners are gathered first and widened only after all
            // eight pass float32_value, so a node adds all of them or none.
            std::vector<std::array<double, 3>> corners;
            for (double x : {local.min[0], local.max[0]}) {
                for (double y : {local.min[1], local.max[1]}) {
                    for (double z : {local.min[2], local.max[2]}) {
                        const std::array<double, 3> point = {world[0] * x + world[4] * y + world[8] * z + world[12],
                                                             world[1] * x + world[5] * y + world[9] * z + world[13],
                                                             world[2] * x + world[6] * y + world[10] * z + world[14]};
                        for (double coordinate : point) {
                            if (!float32_value(coordinate)) {
                                errors.append(prefix + " world bounds exceed finite FLOAT range");
                                return;
                            }
                        }
                        corners.push_back(point);
                    }
                }
            }
            for (const auto& corner : corners) widen(corner);
        }
        // One shared empty array gives leaf frames a valid children pointer.
        static const JsonValue::Array no_children;
        const JsonValue* children = node.find("children");
        if (children != nullptr && !children->is_array()) {
            errors.append(prefix + ".children must be an array");
            return;
        }
        // Set only when a frame is pushed and cleared when it is popped, so on_path holds exactly
        // the nodes from the root down to the current one.
        on_path[*n] = true;
        stack.push_back(Frame{*n, world, children != nullptr ? &children->as_array() : &no_children, 0});
    };

    const Matrix4 identity = IDENTITY_MATRIX;
    if (roots != nullptr) {
        for (const auto& root : roots->as_array()) {
            // Each root starts from the identity. entered is shared across roots, so a node listed
            // twice in the scene is walked once.
            visit(&root, identity);
            while (!stack.empty()) {
                Frame& top = stack.back();
                // All children are done: leaving the path lets a later sibling subtree reference
                // this node without it being reported as a cycle.
                if (top.next_child == top.children->size()) {
                    on_path[top.node] = false;
                    stack.pop_back();
                    continue;
                }
                // The index advances before visit, so this child is not visited again when control
                // returns to this frame.
                const JsonValue* child = &(*top.children)[top.next_child++];
                const Matrix4 world = top.world;  // `top` may move when visit pushes
                visit(child, world);
            }
        }
    }
    // Nullopt when no mesh corner was ever widened, even if errors were appended.
    return bounds;
}

}  // namespace orvo::probe
