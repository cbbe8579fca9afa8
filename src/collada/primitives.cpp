// Triangles elements to indexed glTF primitives, each corner's (position, normal, texture coordinate)
// index triple unified into one output vertex per primitive.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "collada/document.hpp"
#include "collada/errors.hpp"
#include "foundation/text.hpp"
#include "probe/constants.hpp"

namespace orvo::collada {
namespace {

// Corners per triangle multiply the declared count into the number of index records. The *_VALUES
// constants are the smallest tuple size a source must have; values beyond them in a tuple are
// ignored.
constexpr std::uint64_t CORNERS_PER_TRIANGLE = 3;
constexpr std::uint64_t POSITION_VALUES = 3;
constexpr std::uint64_t NORMAL_VALUES = 3;
constexpr std::uint64_t TEXCOORD_VALUES = 2;

// One kept input of a triangles element. offset is the input's position inside each corner's
// record of the p list.
struct Input {
    std::string semantic;  // POSITION, NORMAL or TEXCOORD
    std::string source;
    std::uint64_t offset = 0;
};

// The three source indices one corner names. Corners with equal triples share one output vertex,
// so a vertex is split only where some index differs.
struct Triple {
    std::int64_t position, normal, texcoord;
    bool operator==(const Triple&) const = default;
};

// Folds the three indices into a running hash in a fixed order, so the same indices in another
// order usually hash differently.
struct TripleHash {
    std::size_t operator()(const Triple& t) const noexcept {
        auto mix = [](std::uint64_t h, std::int64_t v) {
            h ^= static_cast<std::uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
            return h;
        };
        return static_cast<std::size_t>(mix(mix(mix(0, t.position), t.normal), t.texcoord));
    }
};

// The inputs a triangles element uses, and its corner stride.
struct Layout {
    // Each corner takes stride consecutive integers of p, one past the largest offset of any
    // input. The Source pointers point into the caller's Sources map and are valid only as long as
    // it is.
    std::uint64_t stride = 1;
    const Source* position = nullptr;
    const Source* normal = nullptr;
    const Source* texcoord = nullptr;
    std::uint64_t position_offset = 0, normal_offset = 0, texcoord_offset = 0;
};

// A VERTEX input counts as POSITION and takes the source named by the mesh's vertices element when
// there is one. TEXCOORD inputs of a set other than 0 and inputs of any other semantic are
// dropped. A later input of a kept semantic replaces the earlier one in place.
Layout read_layout(const ColladaDocument& document, Element triangles, const std::string& vertices_position,
                   const Sources& sources) {
    std::vector<Input> inputs;  // in the order of each semantic's first input
    std::uint64_t largest_offset = 0;
    for (const auto element : document.children(triangles, "input")) {
        // The offset is read and checked before the semantic is judged, so dropped inputs must
        // also have valid offsets and still widen the stride.
        const auto offset = _integer_attribute(document.attribute_or(element, "offset", "0"), "offset");
        if (offset < 0) throw ConversionError("COLLADA input offset must not be negative");
        // Such an offset would give a stride of 2^63, which no index list can match, so it fails
        // with the length-mismatch error.
        if (offset == std::numeric_limits<std::int64_t>::max()) {
            throw ConversionError("triangle index list length does not match its declaration");
        }
        largest_offset = std::max(largest_offset, static_cast<std::uint64_t>(offset));
        auto semantic = document.attribute_or(element, "semantic");
        auto source = std::string(reference(document.attribute_or(element, "source")));
        if (semantic == "VERTEX") {
            semantic = "POSITION";
            if (!vertices_position.empty()) source = vertices_position;
        } else if (semantic == "TEXCOORD") {
            // A TEXCOORD without a set attribute counts as set 0. The value is compared as text,
            // so "00" or " 0" is dropped.
            if (document.has_attribute(element, "set") && document.attribute_or(element, "set") != "0") continue;
        } else if (semantic != "POSITION" && semantic != "NORMAL") {
            continue;
        }
        const Input input{semantic, source, static_cast<std::uint64_t>(offset)};
        auto same = std::find_if(inputs.begin(), inputs.end(), [&](const Input& i) { return i.semantic == semantic; });
        if (same == inputs.end()) {
            inputs.push_back(input);
        } else {
            *same = input;
        }
    }
    // Only three semantics can survive the filter, so a size of three means each of POSITION,
    // NORMAL and TEXCOORD is present once.
    if (inputs.size() != 3) throw ConversionError("triangles require position, normal, and TEXCOORD set 0");
    Layout layout;
    layout.stride = largest_offset + 1;
    for (const auto& input : inputs) {
        const auto found = sources.find(input.source);
        if (found == sources.end()) {
            throw ConversionError(input.semantic + " references missing COLLADA source " + orvo::quoted(input.source));
        }
        const auto& source = found->second;
        // TEXCOORD needs two numbers per tuple; POSITION and NORMAL need three. A non-numeric
        // source is refused whatever its stride.
        const auto needed = input.semantic == "TEXCOORD" ? TEXCOORD_VALUES : POSITION_VALUES;
        if (!source.numeric || source.stride < needed) {
            throw ConversionError(input.semantic + " source " + orvo::quoted(input.source) + " must hold at least " +
                                  std::to_string(needed) + " numbers per vertex");
        }
        if (input.semantic == "POSITION") {
            layout.position = &source;
            layout.position_offset = input.offset;
        } else if (input.semantic == "NORMAL") {
            layout.normal = &source;
            layout.normal_offset = input.offset;
        } else {
            layout.texcoord = &source;
            layout.texcoord_offset = input.offset;
        }
    }
    static_assert(NORMAL_VALUES == POSITION_VALUES, "one minimum tuple size serves both");
    return layout;
}

// True only for a tuple index from 0 up to one below the source's tuple count; negative indices
// fail.
bool in_range(std::int64_t index, const Source& source) {
    return index >= 0 && static_cast<std::uint64_t>(index) < source.count;
}

// Pointer to the first number of the indexed tuple. The caller must check in_range first; nothing
// is checked here.
const double* tuple(const Source& source, std::int64_t index) {
    return source.numbers.data() + static_cast<std::size_t>(static_cast<std::uint64_t>(index) * source.stride);
}

}  // namespace

// Each triangles element of the mesh becomes one glTF primitive. Positions and normals go through
// the skin's bind-shape matrix, and joints and weights come from the skin influence at each
// corner's position index. Triangle and vertex budgets add up over all elements through output.
PrimitiveOutput convert_primitives(const ColladaDocument& document, Element mesh, const Sources& sources,
                                   const Skin& skin, const std::vector<std::string>& symbols, GlbBuilder& builder) {
    std::string vertices_position;
    // If the vertices element has several POSITION inputs, the last one wins.
    if (const auto vertices = document.child(mesh, "vertices"); vertices != XmlTree::NONE) {
        for (const auto input : document.children(vertices, "input")) {
            if (document.attribute_or(input, "semantic") == "POSITION") {
                vertices_position = std::string(reference(document.attribute_or(input, "source")));
            }
        }
    }

    PrimitiveOutput output;
    for (const auto triangles : document.children(mesh, "triangles")) {
        const auto declared = _integer_attribute(document.attribute_or(triangles, "count", "0"), "count");
        // A missing count defaults to 0 and is refused. Subtracting from the budget instead of
        // adding to the total keeps the test free of overflow while output.triangles stays within
        // MAX_TRIANGLES.
        if (declared <= 0 || static_cast<std::uint64_t>(declared) > MAX_TRIANGLES - output.triangles) {
            throw ConversionError("COLLADA triangle budget is invalid or exceeded");
        }
        const auto count = static_cast<std::uint64_t>(declared);
        output.triangles += count;

        const auto layout = read_layout(document, triangles, vertices_position, sources);
        const auto p_element = document.child(triangles, "p");
        // A missing p gives an empty list, which never matches the expected length because count
        // and stride are both at least one.
        const auto p = p_element == XmlTree::NONE ? std::vector<std::int64_t>() : _integers(document.text(p_element));
        std::uint64_t expected = 0;
        // The product with the stride is overflow-checked. Example: 2 triangles with stride 3 need
        // exactly 2 × 3 × 3 = 18 integers.
        if (__builtin_mul_overflow(count * CORNERS_PER_TRIANGLE, layout.stride, &expected) || p.size() != expected) {
            throw ConversionError("triangle index list length does not match its declaration");
        }

        // Maps each distinct triple to its output vertex index, numbered in order of first
        // appearance.
        std::unordered_map<Triple, std::uint32_t, TripleHash> unified;
        std::vector<float> positions, normals, texcoords, weights;
        std::vector<std::uint16_t> joints;
        std::vector<std::uint32_t> indices;
        indices.reserve(static_cast<std::size_t>(count * CORNERS_PER_TRIANGLE));
        // Bounds of the transformed positions, for the POSITION accessor's min and max.
        std::vector<double> minimum(3, 0.0), maximum(3, 0.0);
        for (std::uint64_t corner = 0; corner < count * CORNERS_PER_TRIANGLE; ++corner) {
            const auto base = corner * layout.stride;
            // Example: with stride 3 and offsets 0, 1 and 2, corner 1 reads p[3], p[4] and p[5].
            const Triple key{p[static_cast<std::size_t>(base + layout.position_offset)],
                             p[static_cast<std::size_t>(base + layout.normal_offset)],
                             p[static_cast<std::size_t>(base + layout.texcoord_offset)]};
            // The size taken before insertion becomes the new vertex's index, so indices run 0, 1,
            // 2 and so on without gaps.
            const auto [entry, created] = unified.try_emplace(key, static_cast<std::uint32_t>(unified.size()));
            indices.push_back(entry->second);
            // A repeated triple reuses its vertex, whose data has already been range-checked and
            // written.
            if (!created) continue;
            if (!in_range(key.position, *layout.position) || !in_range(key.normal, *layout.normal) ||
                !in_range(key.texcoord, *layout.texcoord)) {
                throw ConversionError("triangle references an out-of-range vertex attribute");
            }
            // Influences are indexed by position index, so the skin must have an entry for every
            // position index that is used.
            if (static_cast<std::uint64_t>(key.position) >= skin.influences.size()) {
                throw ConversionError("geometry position lacks skin weights");
            }
            const double* position = tuple(*layout.position, key.position);
            // The bind-shape matrix is applied row-major, with m[3], m[7] and m[11] as the
            // translation. The normal uses only its upper-left 3 × 3 part and is then normalised.
            const auto point = _transform_point(skin.bind_shape, {position[0], position[1], position[2]});
            const double* normal_values = tuple(*layout.normal, key.normal);
            const auto normal =
                _transform_direction(skin.bind_shape, {normal_values[0], normal_values[1], normal_values[2]});
            const double* uv = tuple(*layout.texcoord, key.texcoord);
            for (std::size_t axis = 0; axis < 3; ++axis) {
                positions.push_back(to_float32(point[axis]));
                normals.push_back(to_float32(normal[axis]));
                // Right after the first insertion the map holds one entry, so the first vertex
                // seeds both bounds. The bounds come from the double values, before rounding to
                // float32.
                if (unified.size() == 1 || point[axis] < minimum[axis]) minimum[axis] = point[axis];
                if (unified.size() == 1 || point[axis] > maximum[axis]) maximum[axis] = point[axis];
            }
            texcoords.push_back(to_float32(uv[0]));
            // V is flipped: (0.25, 0.1) is written as (0.25, 0.9).
            texcoords.push_back(to_float32(1.0 - uv[1]));
            const auto& influence = skin.influences[static_cast<std::size_t>(key.position)];
            for (std::size_t i = 0; i < MAX_INFLUENCES_PER_VERTEX; ++i) {
                joints.push_back(influence.joints[i]);
                weights.push_back(to_float32(influence.weights[i]));
            }
        }
        const auto vertex_count = static_cast<std::uint64_t>(unified.size());
        output.vertices += vertex_count;
        // The vertex cap is checked after a whole element is unified and counts the vertices of
        // all elements so far.
        if (output.vertices > MAX_VERTICES) throw ConversionError("unified COLLADA vertices exceed the 100,000 cap");

        // Every attribute accessor holds vertex_count elements; only POSITION carries min and max.
        auto attributes = JsonValue::object();
        attributes.set("POSITION", builder.add(little_endian_bytes(positions), probe::GLTF_FLOAT, "VEC3", vertex_count,
                                               TARGET_ARRAY_BUFFER, minimum, maximum));
        attributes.set("NORMAL", builder.add(little_endian_bytes(normals), probe::GLTF_FLOAT, "VEC3", vertex_count,
                                             TARGET_ARRAY_BUFFER));
        attributes.set("TEXCOORD_0", builder.add(little_endian_bytes(texcoords), probe::GLTF_FLOAT, "VEC2",
                                                 vertex_count, TARGET_ARRAY_BUFFER));
        attributes.set("JOINTS_0", builder.add(little_endian_bytes(joints), probe::GLTF_UNSIGNED_SHORT, "VEC4",
                                               vertex_count, TARGET_ARRAY_BUFFER));
        attributes.set("WEIGHTS_0", builder.add(little_endian_bytes(weights), probe::GLTF_FLOAT, "VEC4", vertex_count,
                                                TARGET_ARRAY_BUFFER));
        const auto index_accessor = builder.add(little_endian_bytes(indices), probe::GLTF_UNSIGNED_INT, "SCALAR",
                                                indices.size(), TARGET_ELEMENT_ARRAY_BUFFER);
        const auto symbol = document.attribute_or(triangles, "material");
        // The material index is the element's symbol's position in the sorted symbols list. A
        // symbol missing from the list gets the index where it would be inserted.
        const auto material = std::lower_bound(symbols.begin(), symbols.end(), symbol) - symbols.begin();
        output.primitives.push_back(JsonValue::object(
            {{"attributes", std::move(attributes)}, {"indices", index_accessor}, {"material", material}}));
    }
    return output;
}

}  // namespace orvo::collada
