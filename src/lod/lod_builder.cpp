/*
 * Builds simplified levels of detail for every mesh-instancing node of a character GLB and returns
 * the new GLB with a report of the generation. build_lods first checks the input. It reads every
 * primitive of every instanced mesh into a PrimitiveState, which holds positions, a weighted
 * attribute matrix and the current index list. For each requested ratio, the helper proposes a
 * shorter triangle list for every primitive, and the loop stops at the first level that removes no
 * triangles overall. Accepted lists become compacted primitives, appended to a copy of the
 * document and to a binary that starts as the source bytes. Per-level clone nodes, MSFT_lod links,
 * animation channel copies, a generation record and the updated buffer length follow, and the
 * written GLB must pass the same inspection as the input.
 */
#include "lod/lod_builder.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "foundation/byte_order.hpp"
#include "foundation/errors.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "lod/errors.hpp"
#include "probe/constants.hpp"
#include "probe/glb/glb_container.hpp"
#include "probe/glb/glb_report.hpp"
#include "probe/glb/glb_values.hpp"

namespace orvo::lod {
namespace {

using compiler::AccessorReader;
using compiler::Rows;

constexpr std::string_view MSFT_LOD = "MSFT_lod";
constexpr std::string_view GENERATION_KEY = "org.zephyra.character_lod_v1";
constexpr std::string_view GENERATED_MESH_KEY = "org.zephyra.generated_lod";
constexpr std::string_view ALGORITHM = "meshoptimizer";
// The node members a level's clone takes over from its source node.
constexpr std::array<std::string_view, 5> CLONED_NODE_MEMBERS = {"skin", "translation", "rotation", "scale", "matrix"};

// Column weights of the simplifier's attribute metric, per source attribute.
constexpr std::array<double, 3> NORMAL_WEIGHTS = {1.0, 1.0, 1.0};
constexpr std::array<double, 2> TEXCOORD_WEIGHTS = {10.0, 10.0};
constexpr std::array<double, 4> TANGENT_WEIGHTS = {0.5, 0.5, 0.5, 0.25};
constexpr std::array<double, 4> SKIN_WEIGHT_WEIGHTS = {2.0, 2.0, 2.0, 2.0};
constexpr std::array<double, 4> JOINT_WEIGHTS = {4.0, 4.0, 4.0, 4.0};
constexpr double COLOR_WEIGHT = 1.0;
constexpr std::size_t MIN_COLOR_COMPONENTS = 3;
constexpr std::size_t MAX_COLOR_COMPONENTS = 4;

// The glTF GLB layout written here.
constexpr std::size_t GLB_ALIGNMENT = probe::GLB_CHUNK_ALIGNMENT;

// One primitive across all levels: `current` starts as the source index list and is replaced by
// each accepted level's list, so every level simplifies the previous level's result; `proposal`
// holds the helper's answer for the level under trial until it is accepted or the loop stops.
struct PrimitiveState {
    std::size_t mesh = 0;
    const JsonValue* primitive = nullptr;  // in the source document
    std::vector<double> positions;         // 3 per vertex
    // Row-major per-vertex attribute values, `columns` per vertex, with one weight per column in
    // the same order.
    AttributeMatrix attributes;
    // The source index count, which every level's target is computed from, not the shrinking
    // current count.
    std::size_t source_indices = 0;
    std::vector<std::uint32_t> current;
    // Sum of the helper's errors over the accepted levels, reported as the level's maximum over
    // primitives.
    double accumulated_error = 0.0;
    std::optional<HelperResult> proposal;
};

// Turns one fixed weight array into a JSON number array for the recorded metric.
template <std::size_t N>
JsonValue weights_json(const std::array<double, N>& weights) {
    return JsonValue::array(JsonValue::Array(weights.begin(), weights.end()));
}

// Records the weights that read_primitive applies, keyed by attribute; the optional attributes
// carry an "_if_present" suffix, and colour has a single weight that read_primitive repeats for
// each of its 3 or 4 components.
JsonValue attribute_metric() {
    JsonValue metric = JsonValue::object();
    metric.set("NORMAL", weights_json(NORMAL_WEIGHTS));
    metric.set("TEXCOORD_0", weights_json(TEXCOORD_WEIGHTS));
    metric.set("TANGENT_if_present", weights_json(TANGENT_WEIGHTS));
    metric.set("WEIGHTS_0_if_present", weights_json(SKIN_WEIGHT_WEIGHTS));
    metric.set("JOINTS_0_if_present", weights_json(JOINT_WEIGHTS));
    metric.set("COLOR_0_if_present", COLOR_WEIGHT);
    return metric;
}

// The option names written into the generation record and the report.
JsonValue option_names() {
    return JsonValue::array({"lock-border", "regularize-light"});
}

// Appends the rows' columns to every vertex row of the matrix, with one weight per column.
template <typename RowsT, typename Weights>
void add_columns(std::vector<std::vector<double>>& rows, std::vector<double>& weights, const RowsT& source,
                 const Weights& column_weights) {
    // `rows` must already hold one row per vertex, and `source` is read at the same vertex number,
    // so the caller checks that the counts match before calling; each call widens every row, so
    // column order is call order, e.g. NORMAL then TEXCOORD_0 gives 5 columns weighted 1, 1, 1,
    // 10, 10.
    for (std::size_t v = 0; v < rows.size(); ++v) {
        for (std::size_t c = 0; c < source.columns(); ++c) rows[v].push_back(static_cast<double>(source.at(v, c)));
    }
    // The weights grow by the weight array's length; the TANGENT, WEIGHTS_0 and JOINTS_0 column
    // counts are checked against their arrays beforehand, and colour builds an array of its own
    // width.
    weights.insert(weights.end(), column_weights.begin(), column_weights.end());
}

// Throws LodBuildError on a non-object primitive, missing attributes, misaligned attributes or an
// out-of-range index.
PrimitiveState read_primitive(const AccessorReader& reader, const JsonValue& primitive, std::size_t mesh) {
    if (!primitive.is_object()) throw LodBuildError("a mesh primitive is invalid");
    const JsonValue* attributes = primitive.find("attributes");
    if (attributes == nullptr || !attributes->is_object()) throw LodBuildError("a mesh primitive has no attributes");
    const Rows positions = reader.values(attributes->find("POSITION"));
    const Rows normals = reader.values(attributes->find("NORMAL"));
    const Rows texcoords = reader.values(attributes->find("TEXCOORD_0"));
    const std::size_t vertices = positions.size();
    // Every required attribute must have the POSITION vertex count, which must be non-zero with 3
    // columns, since positions are passed on flat at 3 per vertex.
    if (vertices == 0 || normals.size() != vertices || texcoords.size() != vertices || positions.columns() != 3) {
        throw LodBuildError("POSITION, NORMAL, and TEXCOORD_0 must align");
    }

    std::vector<std::vector<double>> rows(vertices);
    std::vector<double> weights;
    add_columns(rows, weights, normals, NORMAL_WEIGHTS);
    add_columns(rows, weights, texcoords, TEXCOORD_WEIGHTS);
    // Optional attributes are appended in the fixed order TANGENT, WEIGHTS_0, JOINTS_0, COLOR_0,
    // so the matrix layout depends on which of them the primitive has.
    if (const JsonValue* tangent = attributes->find("TANGENT"); tangent != nullptr) {
        const Rows values = reader.values(tangent);
        if (values.size() != vertices || values.columns() != TANGENT_WEIGHTS.size()) {
            throw LodBuildError("TANGENT does not align with POSITION");
        }
        add_columns(rows, weights, values, TANGENT_WEIGHTS);
    }
    if (const JsonValue* skin_weights = attributes->find("WEIGHTS_0"); skin_weights != nullptr) {
        const Rows values = reader.values(skin_weights);
        if (values.size() != vertices || values.columns() != SKIN_WEIGHT_WEIGHTS.size()) {
            throw LodBuildError("WEIGHTS_0 does not align with POSITION");
        }
        add_columns(rows, weights, values, SKIN_WEIGHT_WEIGHTS);
    }
    if (const JsonValue* joints = attributes->find("JOINTS_0"); joints != nullptr) {
        // Joint indices are read as integers and become doubles in add_columns.
        const compiler::IntegerRows values = reader.integer_values(joints);
        if (values.size() != vertices || values.columns() != JOINT_WEIGHTS.size()) {
            throw LodBuildError("JOINTS_0 does not align with POSITION");
        }
        add_columns(rows, weights, values, JOINT_WEIGHTS);
    }
    // Colour may be RGB or RGBA, each component weighted COLOR_WEIGHT.
    if (const JsonValue* color = attributes->find("COLOR_0"); color != nullptr) {
        const Rows values = reader.values(color);
        if (values.size() != vertices || values.columns() < MIN_COLOR_COMPONENTS ||
            values.columns() > MAX_COLOR_COMPONENTS) {
            throw LodBuildError("COLOR_0 does not align with POSITION");
        }
        add_columns(rows, weights, values, std::vector<double>(values.columns(), COLOR_WEIGHT));
    }

    PrimitiveState state;
    state.mesh = mesh;
    state.primitive = &primitive;
    state.positions.assign(positions.values.begin(), positions.values.end());
    state.attributes.columns = weights.size();
    state.attributes.weights = std::move(weights);
    // Flattening places vertex v's values at v × columns onwards, the layout the matrix keeps.
    state.attributes.values.reserve(vertices * state.attributes.columns);
    for (const auto& row : rows) state.attributes.values.insert(state.attributes.values.end(), row.begin(), row.end());

    // Index rows have one column each; every index is checked against the vertex count before it
    // is narrowed to 32 bits.
    const compiler::IntegerRows indices = reader.integer_values(primitive.find("indices"));
    state.current.reserve(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::int64_t index = indices.at(i, 0);
        if (index < 0 || static_cast<std::uint64_t>(index) >= vertices) {
            throw LodBuildError("a mesh primitive index exceeds its vertices");
        }
        state.current.push_back(static_cast<std::uint32_t>(index));
    }
    // At this point the current list is the whole source list, so its size is the source index
    // count.
    state.source_indices = state.current.size();
    return state;
}

// floor(source × ratio), down to a whole triangle, at least one triangle, at most the current list.
std::uint32_t target_index_count(std::size_t source_indices, std::size_t current_indices, double ratio) {
    // With three indices per triangle, 300 source indices at ratio 0.33 gives floor(99) = 99,
    // which stays 99; at ratio 0.005 it gives floor(1.5) = 1, which rounds down to 0 and is then
    // raised to 3.
    auto target = static_cast<std::uint64_t>(std::floor(static_cast<double>(source_indices) * ratio));
    target -= target % TRIANGLE_INDICES;
    target = std::max<std::uint64_t>(target, TRIANGLE_INDICES);
    // Because levels chain, a target above the current list (say 150 while the previous level kept
    // 90) is cut to 90.
    target = std::min<std::uint64_t>(target, current_indices);
    return static_cast<std::uint32_t>(target);
}

// A missing or non-string "name" yields the fallback.
std::string name_or(const JsonValue& object, const std::string& fallback) {
    const JsonValue* name = object.find("name");
    return name != nullptr && name->is_string() ? name->as_string() : fallback;
}

// Creates an empty array under `key` when absent and throws `message` when the member exists but
// is not an array; the returned reference lives inside `object`.
JsonValue& array_member(JsonValue& object, std::string_view key, const std::string& message) {
    if (object.find(key) == nullptr) object.set(key, JsonValue::array());
    JsonValue& value = *object.find(key);
    if (!value.is_array()) throw LodBuildError(message);
    return value;
}

// Pads the JSON chunk with spaces to the chunk alignment, then checks the total size, frame
// included, before the bytes are assembled.
std::string write_glb(const JsonValue& document, const std::string& binary) {
    std::string json = compact_utf8_json(document);
    while (json.size() % GLB_ALIGNMENT != 0) json.push_back(' ');
    const std::uint64_t total = probe::GLB_FRAME_BYTES + json.size() + binary.size();
    if (total > probe::MAX_INPUT_BYTES) throw LodBuildError("generated LOD GLB exceeds the 512 MiB authoring limit");
    return probe::glb_file_bytes(json, binary);
}

// Turns probe failures into LodBuildError so that callers of build_lods see one refusal type.
JsonValue inspect_character(std::string_view glb) {
    try {
        return probe::inspect_glb_bytes(glb, true);
    } catch (const probe::ProbeError& error) {
        throw LodBuildError(error.what());
    }
}

}  // namespace

// The helper and the settings are checked before the GLB itself is examined.
LodBuild build_lods(std::string_view glb, const std::filesystem::path& helper, const std::vector<JsonValue>& ratios,
                    const std::vector<JsonValue>& error_limits) {
    if (glb.size() > probe::MAX_INPUT_BYTES) throw LodBuildError("GLB input exceeds the 512 MiB authoring limit");
    _validate_helper(helper);
    const LodSettings settings = _validate_settings(ratios, error_limits);

    // The source must pass the same inspection the output is held to at the end.
    if (auto errors = probe::report_errors(inspect_character(glb)); !errors.empty()) {
        throw LodBuildError("source GLB is not character-ready: " + join_lines(errors));
    }
    const probe::ParsedGlb parsed = probe::parse_glb(glb);
    const JsonValue& source = parsed.document;
    // A GLB without a binary chunk gives an empty source binary.
    const std::string_view source_binary = parsed.binary.value_or(std::string_view{});
    // All edits go to this copy; `nodes` and `meshes` below refer to the unchanged source, so
    // their indices and sizes stay those of the source while the copy's arrays grow.
    JsonValue document = source;

    for (std::string_view name : {"nodes", "meshes"}) {
        const JsonValue* array = source.find(name);
        if (array == nullptr || !array->is_array())
            throw LodBuildError("glTF " + std::string(name) + " must be an array");
    }
    const JsonValue::Array& nodes = source.find("nodes")->as_array();
    const JsonValue::Array& meshes = source.find("meshes")->as_array();
    // A node that already carries MSFT_lod stops the build rather than being overwritten.
    for (const JsonValue& node : nodes) {
        const JsonValue* extensions = node.is_object() ? node.find("extensions") : nullptr;
        if (extensions != nullptr && extensions->is_object() && extensions->contains(MSFT_LOD)) {
            throw LodBuildError("this GLB already has authored LODs; preserve them instead of replacing them");
        }
    }

    // Source nodes occupy indices below this count; every clone is appended after them.
    const std::size_t source_node_count = nodes.size();
    std::vector<std::size_t> mesh_nodes;
    std::set<std::size_t> used_meshes;
    // Mesh nodes are kept in node order; the set means a mesh instanced by several nodes is
    // simplified once, and meshes are visited in ascending index order.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].is_object() || !nodes[i].contains("mesh")) continue;
        auto mesh = probe::gltf_index(nodes[i].find("mesh"), meshes.size());
        if (!mesh) throw LodBuildError("nodes[" + std::to_string(i) + "].mesh is invalid");
        mesh_nodes.push_back(i);
        used_meshes.insert(*mesh);
    }
    if (mesh_nodes.empty()) throw LodBuildError("the GLB has no mesh nodes to simplify");

    const AccessorReader reader(source, source_binary);
    std::vector<PrimitiveState> states;
    std::uint64_t source_triangles = 0;
    std::uint64_t source_vertices = 0;
    // States of all meshes are gathered into one list, so each level simplifies every primitive of
    // every instanced mesh together.
    for (std::size_t m : used_meshes) {
        const JsonValue* primitives = meshes[m].is_object() ? meshes[m].find("primitives") : nullptr;
        if (primitives == nullptr || !primitives->is_array() || primitives->as_array().empty()) {
            throw LodBuildError("mesh[" + std::to_string(m) + "] has no triangle primitives");
        }
        for (const JsonValue& primitive : primitives->as_array()) {
            states.push_back(read_primitive(reader, primitive, m));
            // These source totals are the denominators of the reported ratios and part of the
            // record.
            source_triangles += states.back().source_indices / TRIANGLE_INDICES;
            source_vertices += states.back().positions.size() / 3;
        }
    }

    // Makes sure the copy has these arrays before level data is appended, refusing a wrong type up
    // front.
    for (std::string_view name : {"bufferViews", "accessors"}) {
        array_member(document, name, "glTF " + std::string(name) + " must be an array");
    }
    // The output starts as the source binary, so new data goes after it and every existing view
    // offset stays valid.
    OutputBinary output{std::string(source_binary), &document};
    JsonValue::Array levels;
    // Vector entry n is the level n + 1 mesh, since each accepted level adds exactly one mesh per
    // instanced source mesh.
    std::map<std::size_t, std::vector<std::size_t>> level_meshes;  // source mesh -> generated mesh per level
    for (std::size_t n = 0; n < settings.ratios.size(); ++n) {
        const double ratio = settings.ratios[n];
        const double error_limit = settings.error_limits[n];
        // This first pass only asks for proposals; `previous_triangles` counts the lists of the
        // last accepted level.
        std::uint64_t previous_triangles = 0;
        std::uint64_t level_triangles = 0;
        for (PrimitiveState& state : states) {
            previous_triangles += state.current.size() / TRIANGLE_INDICES;
            const std::uint32_t target = target_index_count(state.source_indices, state.current.size(), ratio);
            state.proposal = _run_helper(helper, state.positions, state.attributes, state.current, target, error_limit);
            level_triangles += state.proposal->indices.size() / TRIANGLE_INDICES;
        }
        // A level whose total does not drop, e.g. 1000 triangles before and 1000 proposed, ends
        // generation; its proposals are never applied and any further ratios are skipped.
        if (level_triangles >= previous_triangles) break;

        // Because the loop stops rather than skipping, accepted levels are numbered 1, 2, ...
        // without gaps.
        const std::size_t level = n + 1;
        double maximum_error = 0.0;
        std::uint64_t level_vertices = 0;
        std::map<std::size_t, JsonValue::Array> primitives_of;
        // Acceptance replaces each list, adds the level's error to the primitive's total and
        // clears the proposal.
        for (PrimitiveState& state : states) {
            state.current = std::move(state.proposal->indices);
            state.accumulated_error += state.proposal->error;
            state.proposal.reset();
            maximum_error = std::max(maximum_error, state.accumulated_error);
            // Each call appends the level's data to `output` and to the copy's arrays, and returns
            // the primitive with its vertex count.
            CompactPrimitive compact = _compact_primitive(document, source_binary, output, state.positions,
                                                          *state.primitive, state.current, level);
            level_vertices += compact.vertices;
            // Grouped by source mesh; within a mesh the primitives keep the source order because
            // states were built in that order.
            primitives_of[state.mesh].push_back(std::move(compact.primitive));
        }
        // Taken after the compaction calls, which edit the document.
        JsonValue& mesh_array = *document.find("meshes");
        // One generated mesh per instanced source mesh, named after it with the level suffix and
        // marked in extras with level, ratio and error limit.
        for (auto& [m, primitives] : primitives_of) {
            JsonValue generated = JsonValue::object();
            JsonValue marker = JsonValue::object();
            marker.set("level", JsonValue::unsigned_integer(level));
            marker.set("ratio", ratio);
            marker.set("error_limit", error_limit);
            JsonValue extras = JsonValue::object();
            extras.set(GENERATED_MESH_KEY, std::move(marker));
            generated.set("name",
                          name_or(meshes[m], "mesh_" + std::to_string(m)) + "__orvo_lod" + std::to_string(level));
            generated.set("primitives", JsonValue::array(std::move(primitives)));
            generated.set("extras", std::move(extras));
            mesh_array.push_back(std::move(generated));
            // The index of the mesh just pushed.
            level_meshes[m].push_back(mesh_array.as_array().size() - 1);
        }

        JsonValue report = JsonValue::object();
        report.set("level", JsonValue::unsigned_integer(level));
        report.set("requested_triangle_ratio", ratio);
        report.set("error_limit", error_limit);
        report.set("triangles", JsonValue::unsigned_integer(level_triangles));
        report.set("vertices", JsonValue::unsigned_integer(level_vertices));
        // Relative to the source, e.g. 500 of 2000 source triangles gives 0.25.
        report.set("triangle_ratio", static_cast<double>(level_triangles) / static_cast<double>(source_triangles));
        report.set("maximum_accumulated_error", maximum_error);
        levels.push_back(std::move(report));
    }
    // Only reached when the very first level removed no triangles.
    if (levels.empty()) {
        throw LodBuildError(
            "the conservative simplifier could not reduce this topology; preserve authored seams or export authored "
            "LODs from the DCC tool");
    }

    // Parents of the source nodes.
    std::vector<std::optional<std::size_t>> parent(source_node_count);
    // Parents are found from the source nodes' children; only child indices within the source
    // range count.
    for (std::size_t i = 0; i < source_node_count; ++i) {
        const JsonValue* children = nodes[i].is_object() ? nodes[i].find("children") : nullptr;
        if (children == nullptr || !children->is_array()) continue;
        for (const JsonValue& child : children->as_array()) {
            if (auto c = probe::gltf_index(child, source_node_count)) parent[*c] = i;
        }
    }
    // The existing node names, so that clone names avoid them; _unique_name adds each new name as
    // it goes.
    std::set<std::string> names;
    for (const JsonValue& node : nodes) {
        const JsonValue* name = node.is_object() ? node.find("name") : nullptr;
        if (name != nullptr && name->is_string()) names.insert(name->as_string());
    }

    JsonValue& node_array = *document.find("nodes");
    std::map<std::size_t, std::vector<std::size_t>> clones_of;
    // Each mesh node gets one clone per accepted level, in level order.
    for (std::size_t i : mesh_nodes) {
        const JsonValue& node = nodes[i];
        // This index was validated in the mesh-node scan, so the optional holds a value.
        const std::size_t mesh = *probe::gltf_index(node.find("mesh"), meshes.size());
        const std::string base = name_or(node, "node_" + std::to_string(i));
        JsonValue ids = JsonValue::array();
        std::vector<std::size_t>& clones = clones_of[i];
        for (std::size_t n = 0; n < levels.size(); ++n) {
            JsonValue clone = JsonValue::object();
            // E.g. node "Body" at level 1 is named "Body__orvo_lod1", or "Body__orvo_lod1_2" when
            // that name is taken.
            clone.set("name", _unique_name(names, base + "__orvo_lod" + std::to_string(n + 1)));
            // Clones use the generated mesh of their level for the node's source mesh.
            clone.set("mesh", JsonValue::unsigned_integer(level_meshes[mesh][n]));
            // Only skin and local transform are copied; children, extensions and other members
            // stay on the source node.
            for (std::string_view member : CLONED_NODE_MEMBERS) {
                if (const JsonValue* value = node.find(member); value != nullptr) clone.set(member, *value);
            }
            node_array.push_back(std::move(clone));
            clones.push_back(node_array.as_array().size() - 1);
            ids.push_back(JsonValue::unsigned_integer(clones.back()));
        }
        // The same node in the copy, which gets MSFT_lod ids listing its clones in level order.
        JsonValue& copy = node_array.as_array()[i];
        if (copy.find("extensions") == nullptr) copy.set("extensions", JsonValue::object());
        JsonValue& extensions = *copy.find("extensions");
        if (!extensions.is_object())
            throw LodBuildError("nodes[" + std::to_string(i) + "].extensions must be an object");
        JsonValue lod = JsonValue::object();
        lod.set("ids", std::move(ids));
        extensions.set(MSFT_LOD, std::move(lod));

        auto append_clones = [&clones](JsonValue& list) {
            for (std::size_t c : clones) list.push_back(JsonValue::unsigned_integer(c));
        };
        // Clones copy the node's local transform, so they are attached where the node is, either
        // under its parent or among the roots of each scene that lists it; a node with neither
        // gets clones that only appear in the node array.
        if (parent[i]) {
            JsonValue& owner = node_array.as_array()[*parent[i]];
            append_clones(
                array_member(owner, "children", "nodes[" + std::to_string(*parent[i]) + "].children must be an array"));
        } else if (JsonValue* scenes = document.find("scenes"); scenes != nullptr && scenes->is_array()) {
            for (JsonValue& scene : scenes->as_array()) {
                JsonValue* roots = scene.is_object() ? scene.find("nodes") : nullptr;
                if (roots == nullptr || !roots->is_array()) continue;
                const bool listed =
                    std::any_of(roots->as_array().begin(), roots->as_array().end(),
                                [&](const JsonValue& root) { return probe::gltf_index(root, source_node_count) == i; });
                if (listed) append_clones(*roots);
            }
        }
    }

    // Every channel aimed at a source mesh node is duplicated for each of its clones; the copies
    // are collected first and appended after the loop, so the channel list is not extended while
    // it is being read.
    if (JsonValue* animations = document.find("animations"); animations != nullptr && animations->is_array()) {
        for (JsonValue& animation : animations->as_array()) {
            JsonValue* channels = animation.is_object() ? animation.find("channels") : nullptr;
            if (channels == nullptr || !channels->is_array()) continue;
            JsonValue::Array added;
            for (const JsonValue& channel : channels->as_array()) {
                const JsonValue* target = channel.is_object() ? channel.find("target") : nullptr;
                const JsonValue* node = target != nullptr && target->is_object() ? target->find("node") : nullptr;
                auto index = probe::gltf_index(node, source_node_count);
                if (!index || clones_of.count(*index) == 0) continue;
                for (std::size_t clone : clones_of[*index]) {
                    JsonValue copy = channel;
                    // The target exists as an object here, because a node index was found through
                    // it.
                    copy.find("target")->set("node", JsonValue::unsigned_integer(clone));
                    added.push_back(std::move(copy));
                }
            }
            for (JsonValue& copy : added) channels->push_back(std::move(copy));
        }
    }

    // MSFT_lod is added once to both lists, leaving an existing entry alone.
    for (std::string_view field : {"extensionsUsed", "extensionsRequired"}) {
        JsonValue& list = array_member(document, field, std::string(field) + " must be an array");
        const bool listed = std::any_of(list.as_array().begin(), list.as_array().end(), [](const JsonValue& value) {
            return value.is_string() && value.as_string() == MSFT_LOD;
        });
        if (!listed) list.push_back(MSFT_LOD);
    }

    JsonValue record = JsonValue::object();
    record.set("algorithm", ALGORITHM);
    record.set("version", MESHOPTIMIZER_VERSION);
    record.set("commit", MESHOPTIMIZER_COMMIT);
    record.set("options", option_names());
    record.set("attribute_metric", attribute_metric());
    record.set("source_triangles", JsonValue::unsigned_integer(source_triangles));
    record.set("source_vertices", JsonValue::unsigned_integer(source_vertices));
    record.set("levels", JsonValue::array(std::move(levels)));
    // The build report is the record under the report's names, with the schema and the output size.
    JsonValue report = record;
    report.erase("version");
    report.erase("commit");
    report.set("schema", SCHEMA);
    report.set("algorithm_version", MESHOPTIMIZER_VERSION);
    report.set("algorithm_commit", MESHOPTIMIZER_COMMIT);
    // The record goes into asset.extras, which is created when absent and must be an object.
    JsonValue* asset = document.find("asset");
    if (asset == nullptr || !asset->is_object()) throw LodBuildError("asset metadata is missing");
    if (asset->find("extras") == nullptr) asset->set("extras", JsonValue::object());
    JsonValue& asset_extras = *asset->find("extras");
    if (!asset_extras.is_object()) throw LodBuildError("asset.extras must be an object before recorded LOD generation");
    asset_extras.set(GENERATION_KEY, std::move(record));

    while (output.bytes.size() % GLB_ALIGNMENT != 0) output.bytes.push_back('\0');
    JsonValue* buffers = document.find("buffers");
    if (buffers == nullptr || !buffers->is_array() || buffers->as_array().empty() ||
        !buffers->as_array()[0].is_object()) {
        throw LodBuildError("glTF buffers must be an array");
    }
    // Buffer 0 holds the source binary plus every appended level.
    buffers->as_array()[0].set("byteLength", JsonValue::unsigned_integer(output.bytes.size()));

    LodBuild build;
    build.glb = write_glb(document, output.bytes);
    // The written GLB is inspected again, and any error refuses the whole build instead of
    // returning it.
    if (auto errors = probe::report_errors(inspect_character(build.glb)); !errors.empty()) {
        throw LodBuildError("generated LOD GLB failed independent validation: " + join_lines(errors));
    }

    // The output size is only known once the GLB has been written.
    report.set("output_bytes", JsonValue::unsigned_integer(build.glb.size()));
    build.report = std::move(report);
    return build;
}

}  // namespace orvo::lod
