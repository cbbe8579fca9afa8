/*
 * Builds the unit normals and tangent frames that vertex records need. Authored tangents go
 * through _sanitize_tangent, which projects the direction into the normal's plane and snaps the
 * handedness to -1 or 1. Missing tangents are generated in two passes: _tangent_sums adds each
 * triangle's texture-coordinate gradients onto its three corners, and _finish_tangent turns each
 * vertex's sums into a frame. Both paths use in_plane_direction, which falls back to a fixed
 * perpendicular of the normal when too little direction is left. The templates are instantiated at
 * the end for whole rows and for accessors read in place.
 */
#include "compiler/tangents.hpp"

#include <cmath>

#include "compiler/errors.hpp"
#include "compiler/input_rules.hpp"

namespace orvo::compiler {
namespace {

double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// v minus its projection onto the unit normal n.
Vec3 reject(const Vec3& v, const Vec3& n) {
    const double along = dot(n, v);
    return {v[0] - n[0] * along, v[1] - n[1] * along, v[2] - n[2] * along};
}

// Has no zero-length guard; its only caller passes vectors whose squared length is at least 1e-20.
Vec3 unit(const Vec3& v) {
    const double length = std::sqrt(dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

}  // namespace

void _check_vector3(std::span<const double> value) {
    _finite_row(value, "vector");
    if (value.size() != 3) throw CompileError("vector must contain three components");
}

// Example: (3, 0, 4) has length 5 and gives (0.6, 0, 0.8), while (1e-13, 0, 0) is shorter than
// 1e-12 and returns fallback unchanged.
Vec3 _normalize3(std::span<const double> value, const Vec3& fallback) {
    _check_vector3(value);
    const Vec3 v = {value[0], value[1], value[2]};
    const double length = std::sqrt(dot(v, v));
    if (length < MIN_VECTOR_LENGTH) return fallback;
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vec3 _orthogonal_tangent(const Vec3& normal) {
    // The axis least aligned with the normal gives the best-conditioned perpendicular; ties go to the
    // lowest axis so the choice is deterministic.
    std::size_t axis = 0;
    // Example: for the normal (0.6, 0.8, 0), the z component has the smallest magnitude, 0, so the
    // axis is z. Rejecting (0, 0, 1) from that normal leaves it unchanged, and the result is (0,
    // 0, 1).
    for (std::size_t i = 1; i < 3; ++i) {
        if (std::fabs(normal[i]) < std::fabs(normal[axis])) axis = i;
    }
    Vec3 direction = {0.0, 0.0, 0.0};
    direction[axis] = 1.0;
    return _normalize3(reject(direction, normal), {0.0, 0.0, 1.0});
}

namespace {

// `v` projected into the plane of the unit normal and made unit length; the normal's deterministic
// perpendicular, with `fallback` set, when too little of it is left.
Vec3 in_plane_direction(const Vec3& v, const Vec3& normal, bool& fallback) {
    const Vec3 projected = reject(v, normal);
    if (dot(projected, projected) < MIN_TANGENT_LENGTH_SQUARED) {
        fallback = true;
        return _orthogonal_tangent(normal);
    }
    // A squared length of at least 1e-20 is a length of at least 1e-10, so the normalisation never
    // falls back to the perpendicular direction here.
    return unit(projected);
}

}  // namespace

SanitizedTangent _sanitize_tangent(const Vec3& normal, std::span<const double> raw) {
    _finite_row(raw, "TANGENT");
    // The handedness magnitude must lie within 1e-6 of 1: 0.9999995 passes and is written as 1,
    // while 0.99 throws.
    if (raw.size() != 4 || std::fabs(std::fabs(raw[3]) - 1.0) > HANDEDNESS_TOLERANCE) {
        throw CompileError("TANGENT must contain XYZ plus handedness -1 or 1");
    }
    SanitizedTangent result{};
    const Vec3 direction = in_plane_direction({raw[0], raw[1], raw[2]}, normal, result.fallback);
    // Only the sign of the raw w is kept: any negative value becomes -1, and anything else becomes
    // 1.
    result.tangent = {direction[0], direction[1], direction[2], raw[3] < 0.0 ? -1.0 : 1.0};
    // All four written components are compared with the raw ones, so a change in direction or in w
    // counts. Example: the raw (2, 0, 0, 1) with normal (0, 0, 1) is written as (1, 0, 0, 1) and
    // is marked repaired.
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::fabs(result.tangent[i] - raw[i]) > TANGENT_REPAIR_TOLERANCE) result.repaired = true;
    }
    return result;
}

namespace {

// Overloads let the templates read Rows and AccessorView alike; the Rows overload returns the
// stored row and ignores the caller's MAX_COMPONENTS buffer, which the AccessorView overload
// passes on to row().
std::span<const double> row_of(const Rows& rows, std::size_t index, double* /*buffer*/) {
    return rows[index];
}
std::span<const double> row_of(const AccessorView& view, std::size_t index, double* buffer) {
    return view.row(index, buffer);
}

}  // namespace

CompileError _wrong_attribute_type() {
    return CompileError("primitive vertex attribute has the wrong type");
}

template <typename Source, typename Indices>
TangentSums _tangent_sums(const Source& positions, const Source& normals, const Source& texcoords,
                          const Indices& indices) {
    // count is the number of positions; normals and texture coordinates may have more rows than
    // that but not fewer.
    const std::size_t count = positions.size();
    // Narrower rows cannot feed the gradients; the vertex writer refuses them with the same message.
    if (positions.columns() < 3 || texcoords.columns() < 2 || texcoords.size() < count || normals.size() < count) {
        throw _wrong_attribute_type();
    }
    TangentSums sums;
    sums.tan1.assign(count, Vec3{});
    sums.tan2.assign(count, Vec3{});
    // The test t + 2 < size visits whole triangles only: with 7 indices it reads corners 0-2 and
    // 3-5 and never reads the seventh.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        std::size_t corner[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const auto index = indices[t + k];
            // Indices are signed 64-bit values, so negative ones are refused here along with those
            // at or past count.
            if (index < 0 || static_cast<std::uint64_t>(index) >= count) {
                throw CompileError("primitive index exceeds POSITION accessor");
            }
            corner[k] = static_cast<std::size_t>(index);
        }
        // Whole rows, each read with one decision on its component type.
        double position_rows[3][AccessorView::MAX_COMPONENTS];
        double texcoord_rows[3][AccessorView::MAX_COMPONENTS];
        std::span<const double> position[3];
        std::span<const double> texcoord[3];
        for (std::size_t k = 0; k < 3; ++k) {
            position[k] = row_of(positions, corner[k], position_rows[k]);
            texcoord[k] = row_of(texcoords, corner[k], texcoord_rows[k]);
        }
        auto p = [&](std::size_t k, std::size_t axis) { return position[k][axis]; };
        auto w = [&](std::size_t k, std::size_t axis) { return texcoord[k][axis]; };
        const double x1 = p(1, 0) - p(0, 0), x2 = p(2, 0) - p(0, 0);
        const double y1 = p(1, 1) - p(0, 1), y2 = p(2, 1) - p(0, 1);
        const double z1 = p(1, 2) - p(0, 2), z2 = p(2, 2) - p(0, 2);
        const double s1 = w(1, 0) - w(0, 0), s2 = w(2, 0) - w(0, 0);
        const double t1 = w(1, 1) - w(0, 1), t2 = w(2, 1) - w(0, 1);
        // d is the determinant of the two UV edges. Triangles where it is nearly zero are counted
        // and skipped, adding nothing to any corner. A vertex touched only by such triangles keeps
        // zero sums and later gets the fallback perpendicular.
        const double d = s1 * t2 - s2 * t1;
        if (std::fabs(d) < MIN_UV_DETERMINANT) {
            ++sums.degenerate_uv_triangles;
            continue;
        }
        const double r = 1.0 / d;
        // sdir and tdir are the 3D directions in which s and t increase across the triangle, found
        // by solving the position edges against the UV edges. They are added to each corner
        // without normalising, so larger triangles weigh more in the sums.
        const Vec3 sdir = {(t2 * x1 - t1 * x2) * r, (t2 * y1 - t1 * y2) * r, (t2 * z1 - t1 * z2) * r};
        const Vec3 tdir = {(s1 * x2 - s2 * x1) * r, (s1 * y2 - s2 * y1) * r, (s1 * z2 - s2 * z1) * r};
        for (std::size_t vertex : corner) {
            for (std::size_t i = 0; i < 3; ++i) {
                sums.tan1[vertex][i] += sdir[i];
                sums.tan2[vertex][i] += tdir[i];
            }
        }
    }
    return sums;
}

FinishedTangent _finish_tangent(const Vec3& normal, const Vec3& tan1, const Vec3& tan2) {
    FinishedTangent result{};
    const Vec3 direction = in_plane_direction(tan1, normal, result.fallback);
    // The handedness is -1 when tan2 points against normal × direction, and 1 otherwise, including
    // when tan2 is zero. Example: with normal (0, 0, 1) and direction (1, 0, 0), the cross product
    // is (0, 1, 0), so a tan2 of (0, -1, 0) gives -1.
    const double handedness = dot(cross(normal, direction), tan2) < 0.0 ? -1.0 : 1.0;
    result.tangent = {direction[0], direction[1], direction[2], handedness};
    return result;
}

template <typename Source>
GeneratedTangents _tangents(const Source& positions, const Source& normals, const Source& texcoords,
                            std::span<const std::int64_t> indices) {
    const TangentSums sums = _tangent_sums(positions, normals, texcoords, indices);
    GeneratedTangents result;
    result.degenerate_uv_triangles = sums.degenerate_uv_triangles;
    const std::size_t count = positions.size();
    result.tangents.reserve(count);
    double buffer[AccessorView::MAX_COMPONENTS];
    // Each normal is normalised again with UP_FALLBACK, so a degenerate normal gives a frame
    // around (0, 1, 0). One buffer is reused for every row read.
    for (std::size_t v = 0; v < count; ++v) {
        const FinishedTangent finished =
            _finish_tangent(_normalize3(row_of(normals, v, buffer), UP_FALLBACK), sums.tan1[v], sums.tan2[v]);
        if (finished.fallback) ++result.fallback_vertices;
        result.tangents.push_back(finished.tangent);
    }
    return result;
}

// These explicit instantiations are the only argument combinations that link; any other Source or
// Indices type needs its own line here.
template TangentSums _tangent_sums(const AccessorView&, const AccessorView&, const AccessorView&,
                                   const LocalIndexView&);
template GeneratedTangents _tangents(const Rows&, const Rows&, const Rows&, std::span<const std::int64_t>);
template GeneratedTangents _tangents(const AccessorView&, const AccessorView&, const AccessorView&,
                                     std::span<const std::int64_t>);

}  // namespace orvo::compiler
