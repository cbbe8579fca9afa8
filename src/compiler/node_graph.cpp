/*
 * Builds the node hierarchy from the document's "nodes" array and turns each node into a record.
 * build_node_graph reads every children list into one parent link per node and assigns MSFT_lod
 * levels. build_node_records then decomposes each node's TRS or matrix and names the node in node
 * order. The parent vector from the graph and the scales from the table feed _is_ancestor and
 * _orientation_preserving. Refusing a second parent does not rule out cycles, so both walks stop
 * after as many steps as there are nodes and throw on a cycle.
 */
#include "compiler/node_graph.hpp"

#include <algorithm>
#include <cmath>

#include "compiler/errors.hpp"
#include "compiler/input_rules.hpp"
#include "foundation/text.hpp"

namespace orvo::compiler {
namespace {

std::string node_label(std::size_t index) {
    return "node[" + std::to_string(index) + "]";
}

double length3(const Vec3& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// A walk up the parent links that outlasts the node count has gone round a cycle.
CompileError node_cycle() {
    return CompileError("node hierarchy contains a cycle");
}

std::vector<double> finite_or(const JsonValue& node, std::string_view key, std::vector<double> fallback,
                              std::string_view label) {
    const JsonValue* value = node.find(key);
    return value == nullptr ? fallback : _finite(*value, label);
}

}  // namespace

// With lod_levels {0, 2, 1} the highest is 2 and the count is 3. An empty graph gives 1.
std::uint32_t NodeGraph::level_count() const {
    std::uint32_t highest = 0;
    for (auto level : lod_levels) highest = std::max(highest, level);
    return highest + 1;
}

NodeGraph build_node_graph(const JsonValue& document) {
    const auto& nodes = compiler::_array(document, "nodes");
    const std::size_t count = nodes.size();
    // Every node starts as a root (-1) at LOD level 0 until a children list or an MSFT_lod chain
    // claims it.
    NodeGraph graph{std::vector<std::int64_t>(count, -1), std::vector<std::uint32_t>(count, 0)};
    // Shared across all chains, so a node can be the target of only one MSFT_lod chain in the
    // whole document.
    std::vector<bool> taken(count, false);
    // A node without "children" iterates this empty array instead of branching around the loop.
    static const JsonValue no_children = JsonValue::array();
    for (std::size_t p = 0; p < count; ++p) {
        const JsonValue& node = nodes[p];
        if (!node.is_object()) throw CompileError(node_label(p) + " must be an object");
        const JsonValue* children = node.find("children");
        if (children == nullptr) children = &no_children;
        if (!children->is_array()) throw CompileError(node_label(p) + " children must be an array");
        for (const auto& child : children->as_array()) {
            const auto index = index_below(&child, count);
            if (!index) throw CompileError(node_label(p) + " has an invalid child");
            // Listing a child twice, even under the same parent, is refused. Cycles still pass
            // this check (node 0 lists 1 and node 1 lists 0), which is why the later walks are
            // bounded.
            if (graph.parents[*index] != -1) throw CompileError(node_label(*index) + " has multiple parents");
            graph.parents[*index] = static_cast<std::int64_t>(p);
        }
        const JsonValue* extensions = node.find("extensions");
        // A missing or non-object extensions member is skipped here rather than refused.
        if (extensions == nullptr || !extensions->is_object()) continue;  // the policy check reports it
        const JsonValue* lod = extensions->find("MSFT_lod");
        if (is_absent(lod)) continue;
        const JsonValue* ids = lod->find("ids");
        if (ids == nullptr || !ids->is_array() || ids->as_array().empty() || ids->as_array().size() > MAX_LOD_CHAIN) {
            throw CompileError(node_label(p) + " has an invalid MSFT_lod chain");
        }
        std::uint32_t level = 0;
        for (const auto& id : ids->as_array()) {
            // Levels count from 1 in chain order, so ids [4, 7] give node 4 level 1 and node 7
            // level 2. MAX_LOD_CHAIN caps levels at 3.
            ++level;
            const auto target = index_below(&id, count);
            // Refuses an index outside the node list, the chain's own node, and a node an earlier
            // chain already took.
            if (!target || *target == p || taken[*target]) {
                throw CompileError(node_label(p) + " MSFT_lod target is invalid or reused");
            }
            taken[*target] = true;
            graph.lod_levels[*target] = level;
        }
    }
    return graph;
}

Vec4 _quaternion_from_rotation(const Matrix3& r) {
    const double trace = r[0][0] + r[1][1] + r[2][2];
    Vec4 q;
    // The branch is chosen by the largest of the trace and the diagonal entries, so s never gets
    // near zero. For the identity, trace 3 gives s = 4 and q = (0, 0, 0, 1).
    if (trace > 0.0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, s / 4.0};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
        q = {s / 4.0, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
    } else if (r[1][1] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
        q = {(r[0][1] + r[1][0]) / s, s / 4.0, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
        q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, s / 4.0, (r[1][0] - r[0][1]) / s};
    }
    // The final division removes the rounding left by the branch formulas.
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    return {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
}

NodeTrs _node_trs(const JsonValue& node) {
    NodeTrs trs;
    const JsonValue* matrix = node.find("matrix");
    // Without a matrix, absent members take the identity defaults, and component counts are
    // checked only after all three are read.
    if (matrix == nullptr) {
        const auto translation = finite_or(node, "translation", {0.0, 0.0, 0.0}, "node translation");
        const auto rotation = finite_or(node, "rotation", {0.0, 0.0, 0.0, 1.0}, "node rotation");
        const auto scale = finite_or(node, "scale", {1.0, 1.0, 1.0}, "node scale");
        if (translation.size() != 3 || rotation.size() != 4 || scale.size() != 3) {
            throw CompileError("node TRS has an invalid component count");
        }
        const double length = std::sqrt(rotation[0] * rotation[0] + rotation[1] * rotation[1] +
                                        rotation[2] * rotation[2] + rotation[3] * rotation[3]);
        // The quaternion is normalised rather than required to be unit, so (0, 0, 0, 2) becomes
        // (0, 0, 0, 1). Lengths below MIN_TRANSFORM_LENGTH are refused.
        if (length < MIN_TRANSFORM_LENGTH) throw CompileError("node rotation quaternion has zero length");
        trs.translation = {translation[0], translation[1], translation[2]};
        trs.rotation = {rotation[0] / length, rotation[1] / length, rotation[2] / length, rotation[3] / length};
        trs.scale = {scale[0], scale[1], scale[2]};
        return trs;
    }
    const auto m = _finite(*matrix, "node matrix");
    if (m.size() != 16) throw CompileError("node matrix must contain 16 values");
    // The matrix is column-major: translation sits in elements 12 to 14 and the basis columns
    // start at 0, 4 and 8.
    trs.translation = {m[12], m[13], m[14]};
    const std::array<Vec3, 3> columns = {Vec3{m[0], m[1], m[2]}, Vec3{m[4], m[5], m[6]}, Vec3{m[8], m[9], m[10]}};
    // Each scale is its column's length. A column (0, 2, 0) gives scale 2.
    Vec3 scale = {length3(columns[0]), length3(columns[1]), length3(columns[2])};
    if (std::min({scale[0], scale[1], scale[2]}) < MIN_TRANSFORM_LENGTH) {
        throw CompileError("node matrix has a singular scale");
    }
    const Vec3& c0 = columns[0];
    const Vec3& c1 = columns[1];
    const Vec3& c2 = columns[2];
    const double determinant = c0[0] * (c1[1] * c2[2] - c1[2] * c2[1]) + c0[1] * (c1[2] * c2[0] - c1[0] * c2[2]) +
                               c0[2] * (c1[0] * c2[1] - c1[1] * c2[0]);
    // A reflection is moved into the X scale so that the remaining rotation has determinant +1.
    // diag(-1, 1, 1) yields scale (-1, 1, 1) and the identity rotation.
    if (determinant < 0.0) scale[0] = -scale[0];
    Matrix3 rows;
    for (std::size_t row = 0; row < 3; ++row) {
        // Dividing each column by its scale and transposing gives the row-major rotation that
        // _quaternion_from_rotation expects.
        for (std::size_t column = 0; column < 3; ++column) rows[row][column] = columns[column][row] / scale[column];
    }
    trs.rotation = _quaternion_from_rotation(rows);
    trs.scale = scale;
    return trs;
}

NodeTable build_node_records(const JsonValue& document, const NodeGraph& graph, StringTable& strings) {
    const auto& nodes = compiler::_array(document, "nodes");
    NodeTable table;
    table.records.reserve(nodes.size());
    table.scales.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::string name = _source_name(nodes[i].find("name"), "node_" + std::to_string(i), node_label(i));
        // Checked before emplace, because emplace would silently keep the first index.
        if (table.names.contains(name)) throw CompileError("duplicate node name " + orvo::quoted(name));
        table.names.emplace(name, static_cast<std::uint32_t>(i));
        const NodeTrs trs = _node_trs(nodes[i]);
        table.scales.push_back(trs.scale);
        NodeRecord record;
        record.name = strings.add(name);
        // A root's -1 stays -1 after the narrowing cast.
        record.parent = static_cast<std::int32_t>(graph.parents[i]);
        record.translation = trs.translation;
        record.rotation = trs.rotation;
        record.scale = trs.scale;
        table.records.push_back(record);
    }
    return table;
}

// The walk starts at the descendant's parent, so a node is never its own ancestor unless a cycle
// runs through it.
bool _is_ancestor(const std::vector<std::int64_t>& parents, std::size_t ancestor, std::size_t descendant) {
    std::int64_t current = static_cast<std::int64_t>(descendant);
    // A chain that is still going after parents.size() steps must have revisited a node.
    for (std::size_t step = 0; step < parents.size(); ++step) {
        current = parents[static_cast<std::size_t>(current)];
        if (current == -1) return false;
        if (static_cast<std::size_t>(current) == ancestor) return true;
    }
    throw node_cycle();
}

bool _orientation_preserving(const std::vector<std::int64_t>& parents, const std::vector<Vec3>& scales,
                             std::size_t node) {
    double product = 1.0;
    std::int64_t current = static_cast<std::int64_t>(node);
    for (std::size_t step = 0; step < parents.size(); ++step) {
        const Vec3& scale = scales[static_cast<std::size_t>(current)];
        product *= scale[0] * scale[1] * scale[2];
        // The node's own scale is included. A singular or overflowing product returns false
        // instead of throwing.
        if (!std::isfinite(product) || std::fabs(product) < MIN_SCALE_PRODUCT) return false;
        current = parents[static_cast<std::size_t>(current)];
        // At the root only the sign matters. A node scale of (-1, 1, 1) under a parent scale of
        // (1, 1, -2) gives a product of 2, so the result is true.
        if (current == -1) return product > 0.0;
    }
    throw node_cycle();
}

}  // namespace orvo::compiler
