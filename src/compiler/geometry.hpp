// Mesh primitives into the interleaved vertex records, absolute index records and per-instance
// primitive records of the cache. Reads only through the bounded accessor reader; every check
// refuses the whole compile.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compiler/accessor_reader.hpp"
#include "compiler/payload_budget.hpp"
#include "compiler/records.hpp"

namespace orvo::compiler {

// Weights whose sum is below this are replaced by a single full influence.
inline constexpr double MIN_WEIGHT_SUM = 1e-12;
inline constexpr std::int64_t MAX_JOINT_INDEX = 65535;

// The geometry of one mesh primitive, shared by every node that instances the mesh.
struct CompiledPrimitive {
    std::uint32_t first_vertex = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    std::int64_t material = -1;  // as given; negative for none
};

struct TangentCounters {
    std::uint64_t authored_primitives = 0;
    std::uint64_t generated_primitives = 0;
    std::uint64_t authored_repaired_vertices = 0;
    std::uint64_t degenerate_uv_triangles = 0;
    std::uint64_t fallback_vertices = 0;  // authored and generated
};

struct Geometry {
    // Vertex records packed as they are made: a million vertices would otherwise be held twice, once
    // in double precision and once packed.
    std::vector<char, OverwriteAllocator<char>> vertices;  // sized, then every byte written
    std::size_t vertex_count = 0;
    std::vector<IndexRecord> indices;
    std::size_t index_count = 0;                         // also when the records went straight into a cache file
    std::vector<std::vector<CompiledPrimitive>> meshes;  // indexed like the document's meshes
    // Fallback-tangent vertices per material value (-1 included), for the normal-map report counter.
    std::map<std::int64_t, std::uint64_t> fallback_tally;
    TangentCounters counters;
};

// Every mesh of the document in order, instanced or not.
Geometry build_geometry(const JsonValue& document, const AccessorReader& reader, PayloadBudget& budget);

// The vertex and index sections of a cache file laid out before the geometry step runs, with room for
// the planned number of records.
struct GeometryTarget {
    char* vertices;
    std::size_t vertex_count;
    char* indices;
    std::size_t index_count;
};

// The shape build_geometry gives when it accepts the document, read from the accessors' counts without
// reading their elements: each primitive's place and material, vertex_count and index_count, with the
// payload counted against the budget in the order build_geometry counts it. No records are made. A
// refusal here only means the document takes build_geometry's road; its messages are not the step's.
Geometry _plan_geometry(const JsonValue& document, const AccessorReader& reader, PayloadBudget& budget);

// build_geometry writing the records straight into `target` (vertices and indices stay empty), with the
// same checks, refusals and counters. The budget was counted by _plan_geometry. std::logic_error when the
// records would not fit the target.
Geometry _build_geometry_into(const JsonValue& document, const AccessorReader& reader, const GeometryTarget& target);

// One record per primitive per mesh-instancing node, nodes in document order: "node[{n}] has an
// invalid mesh", "node[{n}] has an invalid skin", "no scene node instantiates a mesh".
std::vector<PrimitiveRecord> build_primitive_records(const JsonValue& document, const Geometry& geometry,
                                                     const std::vector<std::uint32_t>& lod_levels);

}  // namespace orvo::compiler
