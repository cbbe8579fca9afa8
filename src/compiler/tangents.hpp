// Unit vectors and tangent frames for the vertex contract: a unit normal, and a unit tangent
// orthogonal to it with a handedness of exactly -1 or 1. Missing tangents are generated per vertex
// from the texture-coordinate gradients; authored ones are repaired. All arithmetic is in double
// precision.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "compiler/accessor_reader.hpp"
#include "compiler/errors.hpp"
#include "compiler/record_layout.hpp"

namespace orvo::compiler {

// Vectors shorter than this are degenerate and take a fallback direction.
inline constexpr double MIN_VECTOR_LENGTH = 1e-12;
// Squared lengths below this leave no usable tangent direction.
inline constexpr double MIN_TANGENT_LENGTH_SQUARED = 1e-20;
// Triangles whose texture-coordinate determinant is below this have no tangent direction.
inline constexpr double MIN_UV_DETERMINANT = 1e-20;
// An authored handedness may differ from -1 or 1 by at most this.
inline constexpr double HANDEDNESS_TOLERANCE = 1e-6;
// A written tangent component that moved by more than this counts as a repair.
inline constexpr double TANGENT_REPAIR_TOLERANCE = 1e-5;

inline constexpr Vec3 UP_FALLBACK = {0.0, 1.0, 0.0};

// "primitive vertex attribute has the wrong type": a row narrower or wider than the vertex contract,
// refused alike by the tangent generator and the vertex writer.
CompileError _wrong_attribute_type();

// The vector scaled to unit length, or the fallback when its length is below 1e-12. The value is read
// as a finite numeric array under the label "vector" and must have three components.
Vec3 _normalize3(std::span<const double> value, const Vec3& fallback);
// The refusals of _normalize3 alone, for a caller that checks values before it normalizes them.
void _check_vector3(std::span<const double> value);

// A deterministic unit vector perpendicular to a unit normal.
Vec3 _orthogonal_tangent(const Vec3& normal);

struct SanitizedTangent {
    Vec4 tangent;
    bool repaired;
    bool fallback;
};
// The tangent made orthogonal to the normal and unit length, with handedness exactly -1 or 1:
// "TANGENT must contain XYZ plus handedness -1 or 1".
SanitizedTangent _sanitize_tangent(const Vec3& normal, std::span<const double> raw);

// The first column of an index accessor read in place as local vertex indices.
struct LocalIndexView {
    const AccessorView& view;
    std::size_t size() const { return view.size(); }
    std::int64_t operator[](std::size_t i) const { return view.integer_at(i, 0); }
};

// The texture-coordinate gradients of a triangle list summed per vertex: the first half of tangent
// generation, which the geometry step finishes vertex by vertex as it writes each record.
struct TangentSums {
    std::vector<Vec3> tan1;  // s directions, one per position
    std::vector<Vec3> tan2;  // t directions
    std::uint64_t degenerate_uv_triangles = 0;
};
// "primitive index exceeds POSITION accessor" for an index at or past the position count; the wrong
// attribute type for rows that cannot feed the gradients. `indices` holds local indices; any integer
// list with size() and operator[] will do.
template <typename Source, typename Indices>
TangentSums _tangent_sums(const Source& positions, const Source& normals, const Source& texcoords,
                          const Indices& indices);

struct FinishedTangent {
    Vec4 tangent;
    bool fallback;  // no usable gradient: the deterministic perpendicular of the normal
};
// The tangent of one vertex from its unit normal and its summed gradients.
FinishedTangent _finish_tangent(const Vec3& normal, const Vec3& tan1, const Vec3& tan2);

struct GeneratedTangents {
    std::vector<Vec4> tangents;  // one per position
    std::uint64_t degenerate_uv_triangles = 0;
    std::uint64_t fallback_vertices = 0;
};
// Per-vertex tangents accumulated over a triangle list of local indices: "primitive index exceeds
// POSITION accessor". The rows must hold one normal and one texture coordinate per position. Defined
// for whole rows (Rows) and for accessors read in place (AccessorView).
template <typename Source>
GeneratedTangents _tangents(const Source& positions, const Source& normals, const Source& texcoords,
                            std::span<const std::int64_t> indices);

}  // namespace orvo::compiler
