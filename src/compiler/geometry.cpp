#include "compiler/geometry.hpp"

#include <algorithm>
#include <string>

#include "compiler/errors.hpp"
#include "compiler/input_rules.hpp"
#include "compiler/tangents.hpp"

namespace orvo::compiler {
namespace {

// glTF primitive mode 4: a triangle list.
constexpr std::int64_t TRIANGLES = 4;

bool is_triangle_mode(const JsonValue* mode) {
    if (mode == nullptr) return true;
    if (mode->is_integer()) return compare_integer(*mode, TRIANGLES) == 0;
    return mode->is_real() && mode->real_value() == static_cast<double>(TRIANGLES);
}

// A member that counts as given: anything but absent, null, false, zero, or an empty text, array or
// object.
bool is_given(const JsonValue* value) {
    if (value == nullptr) return false;
    switch (value->kind()) {
        case probe::JsonKind::null: return false;
        case probe::JsonKind::boolean: return value->as_bool();
        case probe::JsonKind::integer: return value->integer_sign() != 0;
        case probe::JsonKind::real: return value->real_value() != 0.0;
        case probe::JsonKind::string: return !value->as_string().empty();
        case probe::JsonKind::array: return !value->as_array().empty();
        case probe::JsonKind::object: return !value->as_object().empty();
    }
    return false;
}

// Constant rows for an attribute the primitive does not carry.
template <typename T>
AccessorRows<T> constant_rows(std::size_t count, std::initializer_list<T> row) {
    AccessorRows<T> rows;
    rows.width = row.size();
    rows.values.reserve(count * row.size());
    for (std::size_t i = 0; i < count; ++i) rows.values.insert(rows.values.end(), row);
    return rows;
}

struct PrimitiveTangents {
    Rows authored;                // when the primitive has a TANGENT attribute
    std::vector<Vec4> generated;  // otherwise
    bool is_authored = false;
    std::size_t size() const { return is_authored ? authored.size() : generated.size(); }
    std::span<const double> operator[](std::size_t v) const {
        return is_authored ? authored[v] : std::span<const double>(generated[v]);
    }
};

// Room for `extra` more records, growing at least geometrically so that many primitives stay linear.
template <typename T>
void reserve_more(std::vector<T>& records, std::size_t extra) {
    const std::size_t needed = records.size() + extra;
    if (needed > records.capacity()) records.reserve(std::max(needed, 2 * records.capacity()));
}

void compile_primitive(const JsonValue& primitive, std::size_t m, std::size_t p, const AccessorReader& reader,
                       PayloadBudget& budget, Geometry& geometry) {
    const std::string where = "mesh[" + std::to_string(m) + "] primitive[" + std::to_string(p) + "]";
    if (!primitive.is_object() || !is_triangle_mode(primitive.find("mode"))) {
        throw CompileError(where + " is not triangles");
    }
    if (is_given(primitive.find("targets"))) {
        throw CompileError("morph target geometry is not yet supported by cache version 1");
    }
    static const JsonValue empty_object = JsonValue::object();
    const JsonValue* attributes = primitive.find("attributes");
    if (attributes == nullptr) attributes = &empty_object;
    if (!attributes->is_object()) throw CompileError("primitive attributes must be an object");

    const Rows positions = reader.values(attributes->find("POSITION"));
    const Rows normals = reader.values(attributes->find("NORMAL"));
    const Rows texcoords = reader.values(attributes->find("TEXCOORD_0"));
    const std::size_t count = positions.size();
    if (count == 0 || normals.size() != count || texcoords.size() != count) {
        throw CompileError("POSITION, NORMAL, and TEXCOORD_0 counts must match and be nonzero");
    }

    const IntegerRows index_rows = reader.integer_values(primitive.find("indices"));
    std::vector<std::int64_t> local_indices;
    local_indices.reserve(index_rows.size());
    for (std::size_t i = 0; i < index_rows.size(); ++i) local_indices.push_back(index_rows[i][0]);
    if (local_indices.empty() || local_indices.size() % 3 != 0) {
        throw CompileError("primitive index count must be nonzero and divisible by three");
    }

    PrimitiveTangents tangents;
    std::uint64_t generated_fallbacks = 0;
    if (!is_absent(attributes->find("TANGENT"))) {
        tangents.is_authored = true;
        tangents.authored = reader.values(attributes->find("TANGENT"));
        ++geometry.counters.authored_primitives;
    } else {
        GeneratedTangents generated = _tangents(positions, normals, texcoords, local_indices);
        tangents.generated = std::move(generated.tangents);
        generated_fallbacks = generated.fallback_vertices;
        geometry.counters.degenerate_uv_triangles += generated.degenerate_uv_triangles;
        geometry.counters.fallback_vertices += generated.fallback_vertices;
        ++geometry.counters.generated_primitives;
    }

    const IntegerRows joints = attributes->contains("JOINTS_0") ? reader.integer_values(attributes->find("JOINTS_0"))
                                                                : constant_rows<std::int64_t>(count, {0, 0, 0, 0});
    const Rows weights = attributes->contains("WEIGHTS_0") ? reader.values(attributes->find("WEIGHTS_0"))
                                                           : constant_rows<double>(count, {1.0, 0.0, 0.0, 0.0});
    if (tangents.size() != count || joints.size() != count || weights.size() != count) {
        throw CompileError("primitive vertex attribute counts do not match");
    }

    budget.reserve(count, VERTEX_FORMAT_BYTES);
    budget.reserve(local_indices.size(), INDEX_FORMAT_BYTES);
    CompiledPrimitive compiled;
    compiled.first_vertex = static_cast<std::uint32_t>(geometry.vertices.size());
    compiled.vertex_count = static_cast<std::uint32_t>(count);
    std::uint64_t authored_fallbacks = 0;
    reserve_more(geometry.vertices, count);
    for (std::size_t v = 0; v < count; ++v) {
        VertexRecord vertex;
        const auto position = positions[v];
        _finite_row(position, "POSITION");
        vertex.normal = _normalize3(normals[v], UP_FALLBACK);
        const SanitizedTangent tangent = _sanitize_tangent(vertex.normal, tangents[v]);
        vertex.tangent = tangent.tangent;
        if (tangents.is_authored) {
            if (tangent.repaired) ++geometry.counters.authored_repaired_vertices;
            if (tangent.fallback) ++authored_fallbacks;
        }
        const auto texcoord = texcoords[v];
        _finite_row(texcoord, "TEXCOORD_0");
        const auto joint = joints[v];
        if (position.size() != 3 || tangents[v].size() != 4 || texcoord.size() != 2 || joint.size() != 4) {
            throw CompileError("primitive vertex attribute has the wrong type");
        }
        for (std::size_t i = 0; i < 4; ++i) {
            if (joint[i] < 0 || joint[i] > MAX_JOINT_INDEX) throw CompileError("JOINTS_0 value exceeds uint16");
            vertex.joints[i] = static_cast<std::uint16_t>(joint[i]);
        }
        const auto weight = weights[v];
        _finite_row(weight, "WEIGHTS_0");
        if (weight.size() != 4 || weight[0] < 0.0 || weight[1] < 0.0 || weight[2] < 0.0 || weight[3] < 0.0) {
            throw CompileError("WEIGHTS_0 must contain four non-negative values");
        }
        const double sum = weight[0] + weight[1] + weight[2] + weight[3];
        if (sum < MIN_WEIGHT_SUM) {
            vertex.weights = {1.0, 0.0, 0.0, 0.0};
        } else {
            vertex.weights = {weight[0] / sum, weight[1] / sum, weight[2] / sum, weight[3] / sum};
        }
        vertex.position = {position[0], position[1], position[2]};
        vertex.texcoord = {texcoord[0], texcoord[1]};
        geometry.vertices.push_back(vertex);
    }
    geometry.counters.fallback_vertices += authored_fallbacks;

    compiled.first_index = static_cast<std::uint32_t>(geometry.indices.size());
    compiled.index_count = static_cast<std::uint32_t>(local_indices.size());
    reserve_more(geometry.indices, local_indices.size());
    for (std::int64_t local : local_indices) {
        if (local < 0 || static_cast<std::uint64_t>(local) >= count) {
            throw CompileError("primitive index exceeds its vertex count");
        }
        geometry.indices.push_back(IndexRecord{compiled.first_vertex + static_cast<std::uint32_t>(local)});
    }

    const JsonValue* material = primitive.find("material");
    compiled.material = -1;
    if (material != nullptr) {
        if (!material->is_integer()) throw CompileError("primitive material index is invalid");
        // Any negative value means no material. An index the record's u32 field cannot hold names
        // no material either.
        const auto value = small_integer(material);
        if (material->integer_sign() >= 0) {
            if (!value || *value >= static_cast<std::int64_t>(NO_INDEX)) {
                throw CompileError("primitive material index is invalid");
            }
            compiled.material = *value;
        }
    }
    const std::uint64_t fallbacks = generated_fallbacks + authored_fallbacks;
    if (fallbacks > 0) geometry.fallback_tally[compiled.material] += fallbacks;
    geometry.meshes[m].push_back(compiled);
}

}  // namespace

Geometry build_geometry(const JsonValue& document, const AccessorReader& reader, PayloadBudget& budget) {
    Geometry geometry;
    const auto& meshes = _array(document, "meshes");
    geometry.meshes.resize(meshes.size());
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const JsonValue& mesh = meshes[m];
        if (!mesh.is_object()) throw CompileError("mesh[" + std::to_string(m) + "] must be an object");
        const auto& primitives = _array(mesh, "primitives");
        for (std::size_t p = 0; p < primitives.size(); ++p) {
            compile_primitive(primitives[p], m, p, reader, budget, geometry);
        }
    }
    return geometry;
}

std::vector<PrimitiveRecord> build_primitive_records(const JsonValue& document, const Geometry& geometry,
                                                     const std::vector<std::uint32_t>& lod_levels) {
    std::vector<PrimitiveRecord> records;
    const auto& nodes = _array(document, "nodes");
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const JsonValue* mesh = nodes[n].find("mesh");
        if (mesh == nullptr) continue;
        const std::string where = "node[" + std::to_string(n) + "]";
        const auto mesh_index = index_below(mesh, geometry.meshes.size());
        if (!mesh_index) throw CompileError(where + " has an invalid mesh");
        const JsonValue* skin = nodes[n].find("skin");
        std::uint32_t skin_value = NO_INDEX;
        if (skin != nullptr) {
            if (!skin->is_integer()) throw CompileError(where + " has an invalid skin");
            // Any negative value means no skin; an index beyond the u32 field names no skin either.
            if (skin->integer_sign() >= 0) {
                const auto value = small_integer(skin);
                if (!value || *value >= static_cast<std::int64_t>(NO_INDEX)) {
                    throw CompileError(where + " has an invalid skin");
                }
                skin_value = static_cast<std::uint32_t>(*value);
            }
        }
        for (const auto& primitive : geometry.meshes[*mesh_index]) {
            PrimitiveRecord record;
            record.first_vertex = primitive.first_vertex;
            record.vertex_count = primitive.vertex_count;
            record.first_index = primitive.first_index;
            record.index_count = primitive.index_count;
            record.material = primitive.material < 0 ? NO_INDEX : static_cast<std::uint32_t>(primitive.material);
            record.node = static_cast<std::uint32_t>(n);
            record.skin = skin_value;
            record.lod_level = lod_levels[n];
            records.push_back(record);
        }
    }
    if (records.empty()) throw CompileError("no scene node instantiates a mesh");
    return records;
}

}  // namespace orvo::compiler
