/*
 * Turns the glTF meshes into packed vertex and index records with a per-mesh list of primitive
 * spans, then into one primitive record per primitive of each mesh-bearing node. compile_meshes
 * walks every mesh primitive in order: it checks attributes, generates or sanitises tangents,
 * normalises weights and rebases indices by the running vertex count. It writes either into
 * growing vectors (build_geometry) or straight into planned output sections
 * (_build_geometry_into). _plan_geometry derives the same spans and budget reservations from
 * counts alone, and _build_geometry_into refuses any result that does not fill the planned
 * sections exactly.
 */
#include "compiler/geometry.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "compiler/errors.hpp"
#include "compiler/input_rules.hpp"
#include "compiler/tangents.hpp"

namespace orvo::compiler {
namespace {

// glTF primitive mode 4: a triangle list.
constexpr std::int64_t TRIANGLES = 4;

// An absent mode means triangles. An integer 4 or a real 4.0 is accepted; anything else is refused
// by the caller.
bool is_triangle_mode(const JsonValue* mode) {
    if (mode == nullptr) return true;
    if (mode->is_integer()) return compare_integer(*mode, TRIANGLES) == 0;
    return mode->is_real() && mode->real_value() == static_cast<double>(TRIANGLES);
}

// An optional index held in a u32 record field: absent or negative names nothing (NO_INDEX); a value
// that is not an integer, or one the field cannot hold, is refused with `invalid`.
std::uint32_t optional_record_index(const JsonValue* value, const std::string& invalid) {
    // A missing or negative value gives NO_INDEX. A value of 2.5 is refused as not an integer.
    // NO_INDEX itself or anything larger is refused, since it could not be told apart from no
    // index.
    if (value == nullptr) return NO_INDEX;
    if (!value->is_integer()) throw CompileError(invalid);
    if (value->integer_sign() < 0) return NO_INDEX;
    const auto index = small_integer(value);
    if (!index || *index >= static_cast<std::int64_t>(NO_INDEX)) throw CompileError(invalid);
    return static_cast<std::uint32_t>(*index);
}

// Room for `more` elements, growing geometrically so that many primitives stay linear.
template <typename Container>
void grow(Container& records, std::size_t more) {
    // For example, with capacity 100, size 90 and 20 more, the need of 110 reserves 200 rather
    // than 110.
    const std::size_t needed = records.size() + more;
    if (needed > records.capacity()) records.reserve(std::max(needed, 2 * records.capacity()));
}

void compile_primitive(const JsonValue& primitive, std::size_t m, std::size_t p, const AccessorReader& reader,
                       PayloadBudget& budget, Geometry& geometry, const std::optional<GeometryTarget>& target) {
    const std::string where = "mesh[" + std::to_string(m) + "] primitive[" + std::to_string(p) + "]";
    if (!primitive.is_object() || !is_triangle_mode(primitive.find("mode"))) {
        throw CompileError(where + " is not triangles");
    }
    // A truthy targets value is refused before any attribute is read.
    if (is_truthy(primitive.find("targets"))) {
        throw CompileError("morph target geometry is not yet supported by cache version 1");
    }
    // A missing attributes member is treated as an empty object here, so it reaches the count
    // check below instead of the object check.
    static const JsonValue empty_object = JsonValue::object();
    const JsonValue* attributes = primitive.find("attributes");
    if (attributes == nullptr) attributes = &empty_object;
    if (!attributes->is_object()) throw CompileError("primitive attributes must be an object");

    // Vertex attributes are read in place, element by element, rather than widened whole.
    const AccessorView positions = reader.view(attributes->find("POSITION"));
    const AccessorView normals = reader.view(attributes->find("NORMAL"));
    const AccessorView texcoords = reader.view(attributes->find("TEXCOORD_0"));
    const std::size_t count = positions.size();
    // Zero vertices, or a NORMAL or TEXCOORD_0 count that differs from the POSITION count, are
    // refused with one message.
    if (count == 0 || normals.size() != count || texcoords.size() != count) {
        throw CompileError("POSITION, NORMAL, and TEXCOORD_0 counts must match and be nonzero");
    }

    // Indices are read in place too: once for the tangent gradients, once into the index records.
    const AccessorView index_view = reader.view(primitive.find("indices"));
    const std::size_t index_count = index_view.size();
    // For example, 6 indices pass, while 0 or 7 are refused.
    if (index_count == 0 || index_count % 3 != 0) {
        throw CompileError("primitive index count must be nonzero and divisible by three");
    }

    // Generated tangents are summed here and finished vertex by vertex as the records are written.
    std::optional<AccessorView> authored;
    std::optional<TangentSums> sums;
    // A present, non-null TANGENT is used as authored. Otherwise tangents are accumulated from the
    // triangles, and only this branch counts degenerate-UV triangles.
    if (!is_absent(attributes->find("TANGENT"))) {
        authored = reader.view(attributes->find("TANGENT"));
        ++geometry.counters.authored_primitives;
    } else {
        sums = _tangent_sums(positions, normals, texcoords, LocalIndexView{index_view});
        // Finishing the tangents normalises every normal first: its refusals come before any other
        // per-vertex one.
        double normal_row[AccessorView::MAX_COMPONENTS];
        for (std::size_t v = 0; v < count; ++v) _check_vector3(normals.row(v, normal_row));
        geometry.counters.degenerate_uv_triangles += sums->degenerate_uv_triangles;
        ++geometry.counters.generated_primitives;
    }

    // Without JOINTS_0 and WEIGHTS_0 every vertex takes joints (0, 0, 0, 0) and weights (1, 0, 0, 0).
    std::optional<AccessorView> joints;
    std::optional<AccessorView> weights;
    if (attributes->contains("JOINTS_0")) joints = reader.view(attributes->find("JOINTS_0"));
    if (attributes->contains("WEIGHTS_0")) weights = reader.view(attributes->find("WEIGHTS_0"));
    // Generated tangents always match the vertex count, so only an authored accessor can fail the
    // tangent part of this check.
    const std::size_t tangent_count = authored ? authored->size() : count;
    if (tangent_count != count || (joints && joints->size() != count) || (weights && weights->size() != count)) {
        throw CompileError("primitive vertex attribute counts do not match");
    }

    // Both passes reserve the budget. When writing into a target, the budget is a throwaway,
    // because the plan already reserved it.
    budget.reserve(count, VERTEX_FORMAT_BYTES);
    budget.reserve(index_count, INDEX_FORMAT_BYTES);
    char* vertex_out = nullptr;
    if (target) {
        // The check subtracts rather than adds, so the sum cannot overflow. Exceeding the plan
        // raises std::logic_error, not CompileError.
        if (count > target->vertex_count - geometry.vertex_count ||
            index_count > target->index_count - geometry.index_count) {
            throw std::logic_error("geometry records exceed their planned sections");
        }
        vertex_out = target->vertices + geometry.vertex_count * VERTEX_FORMAT_BYTES;
    } else {
        // The vertex buffer is resized up front so that vertex_out can write each packed record
        // into the new tail; indices are pushed one by one later.
        grow(geometry.indices, index_count);
        grow(geometry.vertices, count * VERTEX_FORMAT_BYTES);
        const std::size_t written = geometry.vertices.size();
        geometry.vertices.resize(written + count * VERTEX_FORMAT_BYTES);
        vertex_out = geometry.vertices.data() + written;
    }
    CompiledPrimitive compiled;
    compiled.first_vertex = static_cast<std::uint32_t>(geometry.vertex_count);
    compiled.vertex_count = static_cast<std::uint32_t>(count);
    std::uint64_t authored_fallbacks = 0;
    std::uint64_t generated_fallbacks = 0;
    constexpr std::size_t ROW = AccessorView::MAX_COMPONENTS;
    // The {1, 0, 0, 0} weight row and the zeroed joint row are the defaults when WEIGHTS_0 or
    // JOINTS_0 is absent.
    double position_row[ROW], normal_row[ROW], tangent_row[ROW], texcoord_row[ROW], weight_row[ROW] = {1.0};
    std::int64_t joint_row[ROW] = {};
    for (std::size_t v = 0; v < count; ++v) {
        VertexRecord vertex;
        const auto position = positions.row(v, position_row);
        _finite_row(position, "POSITION");
        vertex.normal = _normalize3(normals.row(v, normal_row), UP_FALLBACK);
        FinishedTangent generated{};
        if (sums) {
            // Each vertex takes its own tan1 and tan2 sums. Generated fallbacks are counted here;
            // authored fallbacks are counted after sanitising.
            generated = _finish_tangent(vertex.normal, sums->tan1[v], sums->tan2[v]);
            if (generated.fallback) ++generated_fallbacks;
        }
        const auto raw_tangent = authored ? authored->row(v, tangent_row) : std::span<const double>(generated.tangent);
        // Authored and generated tangents both pass through _sanitize_tangent, but only authored
        // repairs and fallbacks feed the authored counters.
        const SanitizedTangent tangent = _sanitize_tangent(vertex.normal, raw_tangent);
        vertex.tangent = tangent.tangent;
        if (authored) {
            if (tangent.repaired) ++geometry.counters.authored_repaired_vertices;
            if (tangent.fallback) ++authored_fallbacks;
        }
        const auto texcoord = texcoords.row(v, texcoord_row);
        _finite_row(texcoord, "TEXCOORD_0");
        // The default of four columns lets the zeroed joint row pass the component check below.
        std::size_t joint_columns = 4;
        if (joints) {
            joint_columns = joints->columns();
            for (std::size_t i = 0; i < joint_columns; ++i) joint_row[i] = joints->integer_at(v, i);
        }
        const std::span<const std::int64_t> joint(joint_row, joint_columns);
        // The shape checks run after the rows are read: 3 position, 4 tangent, 2 texcoord and 4
        // joint components.
        if (position.size() != 3 || raw_tangent.size() != 4 || texcoord.size() != 2 || joint.size() != 4) {
            throw _wrong_attribute_type();
        }
        for (std::size_t i = 0; i < 4; ++i) {
            if (joint[i] < 0 || joint[i] > MAX_JOINT_INDEX) throw CompileError("JOINTS_0 value exceeds uint16");
            vertex.joints[i] = static_cast<std::uint16_t>(joint[i]);
        }
        const auto weight = weights ? weights->row(v, weight_row) : std::span<const double>(weight_row, 4);
        _finite_row(weight, "WEIGHTS_0");
        if (weight.size() != 4 || weight[0] < 0.0 || weight[1] < 0.0 || weight[2] < 0.0 || weight[3] < 0.0) {
            throw CompileError("WEIGHTS_0 must contain four non-negative values");
        }
        const double sum = weight[0] + weight[1] + weight[2] + weight[3];
        // A sum below MIN_WEIGHT_SUM puts all weight on the first joint. Otherwise each weight is
        // divided by the sum: (2, 1, 1, 0) with sum 4 becomes (0.5, 0.25, 0.25, 0).
        if (sum < MIN_WEIGHT_SUM) {
            vertex.weights = {1.0, 0.0, 0.0, 0.0};
        } else {
            vertex.weights = {weight[0] / sum, weight[1] / sum, weight[2] / sum, weight[3] / sum};
        }
        vertex.position = {position[0], position[1], position[2]};
        vertex.texcoord = {texcoord[0], texcoord[1]};
        ByteWriter writer(vertex_out);
        pack_record(writer, vertex);
        vertex_out += VERTEX_FORMAT_BYTES;
    }
    // The tangent sums are no longer needed once every vertex is written, so they are freed before
    // the index pass.
    sums.reset();
    geometry.vertex_count += count;
    geometry.counters.fallback_vertices += generated_fallbacks + authored_fallbacks;

    compiled.first_index = static_cast<std::uint32_t>(geometry.index_count);
    compiled.index_count = static_cast<std::uint32_t>(index_count);
    // Without a target, the writer gets a null pointer and is never used, because records go to
    // the vector instead.
    ByteWriter index_out(target ? target->indices + geometry.index_count * INDEX_FORMAT_BYTES : nullptr);
    // A local index must be below this primitive's own vertex count; it is then offset by
    // first_vertex, so local 5 with first_vertex 300 is stored as 305.
    index_view.each_integer(0, [&](std::int64_t local) {
        if (local < 0 || static_cast<std::uint64_t>(local) >= count) {
            throw CompileError("primitive index exceeds its vertex count");
        }
        const IndexRecord record{compiled.first_vertex + static_cast<std::uint32_t>(local)};
        if (target) {
            pack_record(index_out, record);
        } else {
            geometry.indices.push_back(record);
        }
    });
    geometry.index_count += index_count;

    const std::uint32_t material =
        optional_record_index(primitive.find("material"), "primitive material index is invalid");
    // -1 marks a primitive with no material, and it is also the fallback_tally key for those
    // primitives.
    compiled.material = material == NO_INDEX ? -1 : std::int64_t{material};
    const std::uint64_t fallbacks = generated_fallbacks + authored_fallbacks;
    if (fallbacks > 0) geometry.fallback_tally[compiled.material] += fallbacks;
    geometry.meshes[m].push_back(compiled);
}

Geometry compile_meshes(const JsonValue& document, const AccessorReader& reader, PayloadBudget& budget,
                        const std::optional<GeometryTarget>& target) {
    Geometry geometry;
    const auto& meshes = compiler::_array(document, "meshes");
    geometry.meshes.resize(meshes.size());
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const JsonValue& mesh = meshes[m];
        if (!mesh.is_object()) throw CompileError("mesh[" + std::to_string(m) + "] must be an object");
        const auto& primitives = compiler::_array(mesh, "primitives");
        for (std::size_t p = 0; p < primitives.size(); ++p) {
            compile_primitive(primitives[p], m, p, reader, budget, geometry, target);
        }
    }
    return geometry;
}

}  // namespace

Geometry build_geometry(const JsonValue& document, const AccessorReader& reader, PayloadBudget& budget) {
    return compile_meshes(document, reader, budget, std::nullopt);
}

Geometry _build_geometry_into(const JsonValue& document, const AccessorReader& reader, const GeometryTarget& target) {
    PayloadBudget counted_by_the_plan;
    // The counts must match the plan exactly, not merely fit within it; a shortfall is also a
    // logic_error.
    Geometry geometry = compile_meshes(document, reader, counted_by_the_plan, target);
    if (geometry.vertex_count != target.vertex_count || geometry.index_count != target.index_count) {
        throw std::logic_error("geometry records do not fill their planned sections");
    }
    return geometry;
}

// The plan reads only the POSITION and index counts and the material index, in the same primitive
// order as compile_meshes. The full attribute checks are left to the writing pass.
Geometry _plan_geometry(const JsonValue& document, const AccessorReader& reader, PayloadBudget& budget) {
    Geometry plan;
    const auto& meshes = compiler::_array(document, "meshes");
    plan.meshes.resize(meshes.size());
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        if (!meshes[m].is_object()) throw CompileError("mesh is not an object");
        for (const JsonValue& primitive : compiler::_array(meshes[m], "primitives")) {
            const JsonValue* attributes = primitive.is_object() ? primitive.find("attributes") : nullptr;
            if (attributes == nullptr || !attributes->is_object()) throw CompileError("primitive has no attributes");
            const std::size_t count = reader.view(attributes->find("POSITION")).size();
            const std::size_t index_count = reader.view(primitive.find("indices")).size();
            budget.reserve(count, VERTEX_FORMAT_BYTES);
            budget.reserve(index_count, INDEX_FORMAT_BYTES);
            const std::uint32_t material =
                optional_record_index(primitive.find("material"), "primitive material index is invalid");
            plan.meshes[m].push_back(
                CompiledPrimitive{static_cast<std::uint32_t>(plan.vertex_count), static_cast<std::uint32_t>(count),
                                  static_cast<std::uint32_t>(plan.index_count), static_cast<std::uint32_t>(index_count),
                                  material == NO_INDEX ? -1 : std::int64_t{material}});
            plan.vertex_count += count;
            plan.index_count += index_count;
        }
    }
    return plan;
}

std::vector<PrimitiveRecord> build_primitive_records(const JsonValue& document, const Geometry& geometry,
                                                     const std::vector<std::uint32_t>& lod_levels) {
    std::vector<PrimitiveRecord> records;
    const auto& nodes = compiler::_array(document, "nodes");
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        // A node without a mesh is skipped. A mesh used by two nodes yields two sets of records
        // over the same vertex and index ranges.
        const JsonValue* mesh = nodes[n].find("mesh");
        if (mesh == nullptr) continue;
        const std::string where = "node[" + std::to_string(n) + "]";
        // The mesh index must lie below the number of compiled meshes.
        const auto mesh_index = index_below(mesh, geometry.meshes.size());
        if (!mesh_index) throw CompileError(where + " has an invalid mesh");
        const std::uint32_t skin_value = optional_record_index(nodes[n].find("skin"), where + " has an invalid skin");
        for (const auto& primitive : geometry.meshes[*mesh_index]) {
            PrimitiveRecord record;
            record.first_vertex = primitive.first_vertex;
            record.vertex_count = primitive.vertex_count;
            record.first_index = primitive.first_index;
            record.index_count = primitive.index_count;
            record.material = primitive.material < 0 ? NO_INDEX : static_cast<std::uint32_t>(primitive.material);
            record.node = static_cast<std::uint32_t>(n);
            record.skin = skin_value;
            // lod_levels is indexed by node, so it needs one entry for each node.
            record.lod_level = lod_levels[n];
            records.push_back(record);
        }
    }
    // An empty result is also refused when the referenced meshes have no primitives, not only when
    // no node has a mesh.
    if (records.empty()) throw CompileError("no scene node instantiates a mesh");
    return records;
}

}  // namespace orvo::compiler
