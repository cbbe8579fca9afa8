// The skin controller (joints, inverse bind matrices, weights) and the joint hierarchy of the visual
// scene.
#include <algorithm>
#include <cmath>
#include <utility>

#include "collada/document.hpp"
#include "collada/errors.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"

namespace orvo::collada {
namespace {

// Values in one 4 × 4 matrix.
constexpr std::size_t MATRIX_VALUES = 16;

// Null when no source has the id.
const Source* named_source(const Sources& sources, std::string_view id) {
    const auto found = sources.find(std::string(id));
    return found == sources.end() ? nullptr : &found->second;
}

// The first direct input of `parent` with the semantic, or NONE.
Element input_with_semantic(const ColladaDocument& document, Element parent, std::string_view semantic) {
    for (const auto input : document.children(parent, "input")) {
        if (document.attribute_or(input, "semantic") == semantic) return input;
    }
    return XmlTree::NONE;
}

// Null both for a missing input and for an input whose source is unknown.
const Source* input_source(const ColladaDocument& document, const Sources& sources, Element input) {
    if (input == XmlTree::NONE) return nullptr;
    return named_source(sources, reference(document.attribute_or(input, "source")));
}

// The first value of each tuple as text: numbers through shortest_real, words as written. A null
// source gives an empty list.
std::vector<std::string> first_values_as_text(const Source* source) {
    std::vector<std::string> values;
    if (source == nullptr) return values;
    for (std::uint64_t tuple = 0; tuple < source->count; ++tuple) {
        const auto at = static_cast<std::size_t>(tuple * source->stride);
        values.push_back(source->numeric ? shortest_real(source->numbers[at]) : source->words[at]);
    }
    return values;
}

// A missing offset attribute counts as 0.
std::int64_t offset_of(const ColladaDocument& document, Element input) {
    const auto offset = _integer_attribute(document.attribute_or(input, "offset", "0"), "offset");
    if (offset < 0) throw ConversionError("COLLADA input offset must not be negative");
    return offset;
}

// The kept influences of one vertex: the four heaviest (stable for equal weights), negatives as zero,
// normalised; joint 0 with weight 1 when they add up to nothing.
Influence reduce_influences(std::vector<std::pair<std::uint16_t, double>>& influences) {
    // Sorts by descending weight; the stable sort keeps document order among equal weights.
    // Negative weights are only clamped after the cut. Example: 0.5, 0.3, 0.3, 0.2, 0.1 keeps the
    // first four, their total is 1.3, and the first weight becomes 0.5 / 1.3 ≈ 0.385.
    std::stable_sort(influences.begin(), influences.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (influences.size() > MAX_INFLUENCES_PER_VERTEX) influences.resize(MAX_INFLUENCES_PER_VERTEX);
    double total = 0.0;
    for (const auto& influence : influences) total += std::max(influence.second, 0.0);
    Influence result;
    // In this case the joints keep whatever values Influence starts with.
    if (total <= MIN_INFLUENCE_TOTAL) {
        result.weights[0] = 1.0;
        return result;
    }
    for (std::size_t i = 0; i < influences.size(); ++i) {
        result.joints[i] = influences[i].first;
        result.weights[i] = std::max(influences[i].second, 0.0) / total;
    }
    return result;
}

}  // namespace

// Reads the one skin in the document: the bind-shape matrix, joint names and inverse bind matrices
// from the joints element, then one reduced influence per vcount entry of vertex_weights.
// Influence i belongs to position index i, which is how convert_primitives looks them up.
Skin read_skin(const ColladaDocument& document, const Sources& sources) {
    // Skins are counted over all controllers, so two controllers with one skin each are also
    // refused.
    const auto skins = document.path(document.root(), {"library_controllers", "controller", "skin"});
    if (skins.size() != 1) throw ConversionError("exactly one skin controller is required");
    const auto skin_element = skins.front();
    Skin skin;
    skin.controller = document.tree().parent(skin_element);
    skin.geometry_id = std::string(reference(document.attribute_or(skin_element, "source")));

    std::vector<double> bind_shape;
    if (const auto element = document.child(skin_element, "bind_shape_matrix"); element != XmlTree::NONE) {
        bind_shape = _numbers(document.text(element));
    }
    // A missing or empty bind-shape matrix becomes the identity. The values are kept in document
    // (row-major) order, which is how _transform_point reads them; they are not checked for being
    // finite here.
    if (bind_shape.empty()) bind_shape = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (bind_shape.size() != MATRIX_VALUES) throw ConversionError("bind-shape matrix is invalid");
    std::copy(bind_shape.begin(), bind_shape.end(), skin.bind_shape.begin());

    const auto joints = document.child(skin_element, "joints");
    const auto weights = document.child(skin_element, "vertex_weights");
    if (joints == XmlTree::NONE || weights == XmlTree::NONE) {
        throw ConversionError("skin controller is missing joints or weights");
    }

    // One name per tuple of the JOINT source. A missing input or source gives no names, which is
    // refused below.
    skin.joint_names =
        first_values_as_text(input_source(document, sources, input_with_semantic(document, joints, "JOINT")));
    // Each tuple's full stride of numbers becomes one inverse bind matrix. A non-numeric source
    // with no tuples is accepted and yields no matrices.
    const auto* matrices = input_source(document, sources, input_with_semantic(document, joints, "INV_BIND_MATRIX"));
    if (matrices != nullptr) {
        if (!matrices->numeric && matrices->count > 0)
            throw ConversionError("COLLADA matrix must contain 16 finite values");
        for (std::uint64_t tuple = 0; tuple < matrices->count; ++tuple) {
            const auto begin = matrices->numbers.begin() + static_cast<std::ptrdiff_t>(tuple * matrices->stride);
            skin.inverse_bind_matrices.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(matrices->stride));
        }
    }
    // There must be between 1 and MAX_JOINTS joints, with exactly one inverse bind matrix per
    // joint.
    if (skin.joint_names.empty() || skin.joint_names.size() > MAX_JOINTS ||
        skin.inverse_bind_matrices.size() != skin.joint_names.size()) {
        throw ConversionError("skin joint and inverse-bind arrays do not match");
    }

    // The record layout of "v".
    std::int64_t largest_offset = 0;
    // Every input counts toward the record size, including those of semantics not read here.
    for (const auto input : document.children(weights, "input")) {
        largest_offset = std::max(largest_offset, offset_of(document, input));
    }
    const auto joint_input = input_with_semantic(document, weights, "JOINT");
    const auto weight_input = input_with_semantic(document, weights, "WEIGHT");
    // The JOINT input needs an explicit offset; the WEIGHT input may default to 0. An offset of
    // INT64_MAX is refused along with missing inputs.
    if (joint_input == XmlTree::NONE || !document.has_attribute(joint_input, "offset") ||
        weight_input == XmlTree::NONE || largest_offset == INT64_MAX) {
        throw ConversionError("skin vertex-weight inputs are unsupported");
    }
    const auto stride = static_cast<std::uint64_t>(largest_offset) + 1;
    const auto joint_offset = static_cast<std::uint64_t>(offset_of(document, joint_input));
    const auto weight_offset = static_cast<std::uint64_t>(offset_of(document, weight_input));
    // The first number of each weight tuple. Without a source the list stays empty, so any record
    // then fails the index check.
    std::vector<double> weight_values;
    if (const auto* source = input_source(document, sources, weight_input)) {
        if (!source->numeric && source->count > 0) throw ConversionError("skin weights must be numbers");
        for (std::uint64_t tuple = 0; tuple < source->count; ++tuple) {
            weight_values.push_back(source->numbers[static_cast<std::size_t>(tuple * source->stride)]);
        }
    }

    const auto vcount_element = document.child(weights, "vcount");
    const auto v_element = document.child(weights, "v");
    const auto vcount =
        vcount_element == XmlTree::NONE ? std::vector<std::int64_t>() : _integers(document.text(vcount_element));
    const auto v = v_element == XmlTree::NONE ? std::vector<std::int64_t>() : _integers(document.text(v_element));
    const auto joint_count = static_cast<std::int64_t>(skin.joint_names.size());
    std::uint64_t at = 0;
    std::vector<std::pair<std::uint16_t, double>> influences;
    skin.influences.reserve(vcount.size());
    for (const auto records : vcount) {
        influences.clear();
        for (std::int64_t record = 0; record < records; ++record) {
            // Checks that a whole record fits in the rest of v; offsets are below the stride, so
            // both reads stay in range. Example: with 10 values and stride 2, a record at 8 fits
            // and one at 10 is truncated.
            if (at > v.size() || stride > v.size() - at) throw ConversionError("skin vertex-weight list is truncated");
            const auto joint = v[static_cast<std::size_t>(at + joint_offset)];
            const auto weight = v[static_cast<std::size_t>(at + weight_offset)];
            // The joint must index a skin joint, and the weight must index weight_values.
            if (joint < 0 || joint >= joint_count || weight < 0 ||
                static_cast<std::uint64_t>(weight) >= weight_values.size()) {
                throw ConversionError("skin vertex weight references an invalid value");
            }
            const double value = weight_values[static_cast<std::size_t>(weight)];
            if (!std::isfinite(value)) throw ConversionError("skin vertex weight is not a finite number");
            // The joint index fits in 16 bits only while MAX_JOINTS does.
            influences.emplace_back(static_cast<std::uint16_t>(joint), value);
            at += stride;
        }
        skin.influences.push_back(reduce_influences(influences));
    }
    // Every value of v must belong to some vertex's records.
    if (at != v.size()) throw ConversionError("skin vertex-weight list has trailing values");
    return skin;
}

// Only JOINT nodes are emitted; a node of any other type, or with no type, is skipped together
// with everything below it, because its children are never pushed. Each joint's output index is
// its pre-order number, by_sid maps sids to those indices, and top_level lists the joints found
// directly under the scene.
JointNodes walk_joints(const ColladaDocument& document, Element visual_scene) {
    JointNodes result;
    // Iterative depth-first pre-order: a stack of (element, parent output index or -1), children pushed
    // in reverse so that they are visited in document order.
    std::vector<std::pair<Element, std::int64_t>> stack;
    const auto top = document.children(visual_scene, "node");
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.emplace_back(*it, -1);
    while (!stack.empty()) {
        const auto [element, parent] = stack.back();
        stack.pop_back();
        if (document.attribute_or(element, "type", "NODE") != "JOINT") continue;
        const auto index = static_cast<std::int64_t>(result.nodes.as_array().size());
        // The name falls back to sid, then id, then joint_ followed by its index.
        std::string name = document.attribute_or(element, "name");
        if (name.empty()) name = document.attribute_or(element, "sid");
        if (name.empty()) name = document.attribute_or(element, "id");
        if (name.empty()) name = "joint_" + std::to_string(index);
        auto node = JsonValue::object();
        node.set("name", name);
        // An empty matrix adds nothing; any other count than 16 throws in _transpose_matrix.
        if (const auto matrix = document.child(element, "matrix"); matrix != XmlTree::NONE) {
            const auto values = _numbers(document.text(matrix));
            if (!values.empty()) {
                auto column_major = JsonValue::array();
                for (double value : _transpose_matrix(values)) column_major.push_back(JsonValue(value));
                node.set("matrix", std::move(column_major));
            }
        }
        // A later duplicate sid overwrites the earlier index.
        if (document.has_attribute(element, "sid")) result.by_sid[document.attribute_or(element, "sid")] = index;
        result.nodes.push_back(std::move(node));
        if (parent < 0) {
            result.top_level.push_back(index);
        } else {
            // The parent comes earlier in pre-order and so is already in nodes; its children array
            // is created on first use.
            auto& parent_node = result.nodes.as_array()[static_cast<std::size_t>(parent)];
            if (!parent_node.contains("children")) parent_node.set("children", JsonValue::array());
            parent_node.find("children")->push_back(JsonValue(index));
        }
        const auto below = document.children(element, "node");
        for (auto it = below.rbegin(); it != below.rend(); ++it) stack.emplace_back(*it, index);
    }
    return result;
}

}  // namespace orvo::collada
