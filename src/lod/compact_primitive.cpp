// How an accepted triangle list becomes a compact primitive of a generated level.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "foundation/byte_order.hpp"
#include "lod/errors.hpp"
#include "lod/lod_builder.hpp"
#include "probe/constants.hpp"
#include "probe/glb/glb_values.hpp"

namespace orvo::lod {
namespace {

// glTF buffer view targets and the index component type of the levels.
constexpr std::int64_t ARRAY_BUFFER = 34962;
constexpr std::int64_t ELEMENT_ARRAY_BUFFER = 34963;
constexpr std::int64_t UNSIGNED_INT = 5125;
constexpr std::int64_t TRIANGLES = 4;
// Vertex elements start at multiples of this many bytes.
constexpr std::uint32_t VERTEX_ALIGNMENT = 4;

// A non-negative integer member of `object` (default when absent), or nothing.
std::optional<std::uint64_t> offset_member(const JsonValue& object, std::string_view key) {
    // Only an absent member defaults to 0; a member that is present but not a glTF integer makes
    // the result empty, and callers turn that into an error.
    const JsonValue* value = object.find(key);
    if (value == nullptr) return 0;
    if (!probe::_gltf_integer(*value)) return std::nullopt;
    return probe::saturated_u64(*value);
}

const JsonValue& indexed_object(const JsonValue& document, std::string_view array, const JsonValue& index,
                                const char* message) {
    // Resolves `index` into the named top-level array, throwing `message` when the index is out of
    // range or the element is not an object.
    const auto& items = probe::_array(document, array);
    auto at = probe::gltf_index(index, items.size());
    if (!at || !items[*at].is_object()) throw LodBuildError(message);
    return items[*at];
}

void pad_to_alignment(std::string& bytes) {
    while (bytes.size() % VERTEX_ALIGNMENT != 0) bytes.push_back('\0');
}

}  // namespace

std::size_t _append_bytes(OutputBinary& output, std::string_view payload, std::int64_t target,
                          std::uint32_t byte_stride) {
    // Padding comes before the offset is taken. If the buffer holds 10 bytes, two zero bytes are
    // added and the view starts at 12.
    pad_to_alignment(output.bytes);
    JsonValue view = JsonValue::object();
    view.set("buffer", 0);
    view.set("byteOffset", JsonValue::unsigned_integer(output.bytes.size()));
    view.set("byteLength", JsonValue::unsigned_integer(payload.size()));
    if (byte_stride != 0) view.set("byteStride", byte_stride);
    view.set("target", target);
    output.bytes.append(payload);
    // Relies on the output document already holding a "bufferViews" array; the returned number is
    // the index of the view just pushed.
    JsonValue& views = *output.document->find("bufferViews");
    views.push_back(std::move(view));
    return views.as_array().size() - 1;
}

ElementBytes _accessor_element_bytes(const JsonValue& document, std::string_view source_binary,
                                     const JsonValue& accessor_index, std::span<const std::uint32_t> selected) {
    const JsonValue& accessor =
        indexed_object(document, "accessors", accessor_index, "a primitive attribute accessor is invalid");
    const JsonValue* view_index = accessor.find("bufferView");
    if (view_index == nullptr) throw LodBuildError("a primitive attribute buffer view is invalid");
    const JsonValue& view =
        indexed_object(document, "bufferViews", *view_index, "a primitive attribute buffer view is invalid");

    const JsonValue* component_type = accessor.find("componentType");
    const JsonValue* type = accessor.find("type");
    std::uint32_t component_bytes = 0;
    std::uint32_t components = 0;
    // Format is known only when both the component size and the component count are recognized;
    // either lookup yielding 0 refuses it.
    if (component_type != nullptr && probe::_gltf_integer(*component_type) && type != nullptr && type->is_string()) {
        component_bytes = probe::GLTF_COMPONENT_BYTES(component_type->as_int64().value_or(0));
        components = probe::GLTF_TYPE_COMPONENTS(type->as_string());
    }
    if (component_bytes == 0 || components == 0) throw LodBuildError("a primitive attribute format is unsupported");
    // The element size in bytes: for example, 4-byte components of a three-component type give 12.
    const std::uint64_t element = std::uint64_t{component_bytes} * components;

    // Without a declared byteStride, elements are tightly packed. A declared stride shorter than
    // one element is refused below.
    std::uint64_t stride = element;
    if (const JsonValue* declared = view.find("byteStride"); declared != nullptr) {
        if (!probe::_gltf_integer(*declared)) throw LodBuildError("a primitive attribute layout is invalid");
        stride = probe::saturated_u64(*declared);
    }
    const JsonValue* count_value = accessor.find("count");
    if (stride < element || count_value == nullptr || !probe::_gltf_integer(*count_value, 1)) {
        throw LodBuildError("a primitive attribute layout is invalid");
    }
    const std::uint64_t count = probe::saturated_u64(*count_value);

    auto view_offset = offset_member(view, "byteOffset");
    auto accessor_offset = offset_member(accessor, "byteOffset");
    // The view offset and the accessor offset are added with an overflow check, and either one
    // being invalid refuses the attribute.
    auto start = view_offset && accessor_offset ? checked_add(*view_offset, *accessor_offset) : std::nullopt;
    if (!start) throw LodBuildError("a primitive attribute offset is invalid");

    ElementBytes out;
    // Rounds each element up to a 4-byte slot. A 3-byte element gets slot (3+3)/4*4 = 4, and its
    // padded stride is recorded. A 12-byte element keeps slot 12, leaves the stride unset and so
    // carries no byteStride.
    const std::uint64_t slot = (element + VERTEX_ALIGNMENT - 1) / VERTEX_ALIGNMENT * VERTEX_ALIGNMENT;
    if (slot != element) out.stride = static_cast<std::uint32_t>(slot);
    out.bytes.reserve(static_cast<std::size_t>(slot * selected.size()));
    // Elements are copied in `selected` order, so compact vertex k is the k-th element written.
    for (std::uint32_t index : selected) {
        if (index >= count) throw LodBuildError("a simplified vertex exceeds its accessor");
        // The source position is start + index*stride, computed with overflow checks, and the
        // whole element must lie inside the source binary.
        auto at = checked_mul(index, stride);
        auto begin = at ? checked_add(*start, *at) : std::nullopt;
        if (!begin || !range_within(*begin, element, source_binary.size())) {
            throw LodBuildError("a primitive attribute range exceeds the GLB");
        }
        out.bytes.append(source_binary.substr(static_cast<std::size_t>(*begin), static_cast<std::size_t>(element)));
        // Zero bytes fill each slot up to the 4-byte boundary.
        out.bytes.append(static_cast<std::size_t>(slot - element), '\0');
    }
    return out;
}

CompactPrimitive _compact_primitive(JsonValue& document, std::string_view source_binary, OutputBinary& output,
                                    std::span<const double> positions, const JsonValue& source,
                                    std::span<const std::uint32_t> accepted, std::size_t level) {
    // Vertices in order of first use.
    std::unordered_map<std::uint32_t, std::uint32_t> compact_of;
    std::vector<std::uint32_t> selected;
    std::vector<std::uint32_t> compact;
    compact.reserve(accepted.size());
    // `try_emplace` numbers each source vertex the first time it appears. Accepted [7,3,7,9,3,2]
    // gives selected [7,3,9,2] and compact [0,1,0,2,1,3].
    for (std::uint32_t index : accepted) {
        auto [it, fresh] = compact_of.try_emplace(index, static_cast<std::uint32_t>(selected.size()));
        if (fresh) selected.push_back(index);
        compact.push_back(it->second);
    }

    const JsonValue* attributes = source.find("attributes");
    if (attributes == nullptr || !attributes->is_object())
        throw LodBuildError("a primitive attributes object is invalid");
    std::vector<const JsonMember*> ordered;
    for (const auto& member : attributes->as_object()) ordered.push_back(&member);
    // Attributes are emitted in key order, independent of the source object's member order, so the
    // output layout is deterministic.
    std::sort(ordered.begin(), ordered.end(), [](const JsonMember* a, const JsonMember* b) { return a->key < b->key; });

    JsonValue compact_attributes = JsonValue::object();
    for (const JsonMember* member : ordered) {
        ElementBytes elements = _accessor_element_bytes(document, source_binary, member->value, selected);
        const std::size_t view = _append_bytes(output, elements.bytes, ARRAY_BUFFER, elements.stride);
        // The index and the componentType/type members were already validated by
        // `_accessor_element_bytes` for this same attribute, so these dereferences refer to
        // checked values.
        const JsonValue& original =
            *probe::_accessor(document, *probe::gltf_index(member->value, probe::_array(document, "accessors").size()));
        JsonValue accessor = JsonValue::object();
        accessor.set("bufferView", JsonValue::unsigned_integer(view));
        accessor.set("componentType", *original.find("componentType"));
        accessor.set("type", *original.find("type"));
        accessor.set("count", JsonValue::unsigned_integer(selected.size()));
        // Only a true Boolean is carried over; any other value leaves "normalized" out.
        if (const JsonValue* normalized = original.find("normalized");
            normalized && normalized->is_bool() && normalized->as_bool()) {
            accessor.set("normalized", true);
        }
        if (member->key == "POSITION") {
            JsonValue minimum = JsonValue::array();
            JsonValue maximum = JsonValue::array();
            // POSITION bounds are recomputed over the kept vertices only. This relies on
            // `positions` holding three values per source vertex for every selected index.
            for (std::size_t axis = 0; axis < 3; ++axis) {
                double low = std::numeric_limits<double>::infinity();
                double high = -low;
                for (std::uint32_t vertex : selected) {
                    const double value = positions[std::size_t{vertex} * 3 + axis];
                    low = std::min(low, value);
                    high = std::max(high, value);
                }
                minimum.push_back(low);
                maximum.push_back(high);
            }
            accessor.set("min", std::move(minimum));
            accessor.set("max", std::move(maximum));
        }
        document.find("accessors")->push_back(std::move(accessor));
        // The new accessor is the last element of "accessors", so its index is the array size
        // minus one.
        compact_attributes.set(member->key,
                               JsonValue::unsigned_integer(document.find("accessors")->as_array().size() - 1));
    }

    std::string index_bytes;
    index_bytes.reserve(compact.size() * 4);
    // Indices are written as 4-byte little-endian values, matching UNSIGNED_INT.
    for (std::uint32_t index : compact) append_le32(index_bytes, index);
    const std::size_t index_view = _append_bytes(output, index_bytes, ELEMENT_ARRAY_BUFFER);
    JsonValue index_accessor = JsonValue::object();
    index_accessor.set("bufferView", JsonValue::unsigned_integer(index_view));
    index_accessor.set("componentType", UNSIGNED_INT);
    index_accessor.set("count", JsonValue::unsigned_integer(compact.size()));
    index_accessor.set("type", "SCALAR");
    const auto [smallest, largest] = std::minmax_element(compact.begin(), compact.end());
    // The compact indices start at 0, so the minimum is 0 whenever triangles exist; an empty list
    // falls back to 0 for both bounds instead of dereferencing an end iterator.
    index_accessor.set("min", JsonValue::array({compact.empty() ? 0 : *smallest}));
    index_accessor.set("max", JsonValue::array({compact.empty() ? 0 : *largest}));
    document.find("accessors")->push_back(std::move(index_accessor));

    JsonValue primitive = JsonValue::object();
    primitive.set("attributes", std::move(compact_attributes));
    primitive.set("indices", JsonValue::unsigned_integer(document.find("accessors")->as_array().size() - 1));
    primitive.set("mode", TRIANGLES);
    // The material is copied as is. Source extras are kept only when they are an object, otherwise
    // a fresh object is used, and the level number is set on the copy.
    if (const JsonValue* material = source.find("material"); material != nullptr) primitive.set("material", *material);
    const JsonValue* extras = source.find("extras");
    JsonValue copied = extras != nullptr && extras->is_object() ? *extras : JsonValue::object();
    copied.set("org.zephyra.lod_level", JsonValue::unsigned_integer(level));
    primitive.set("extras", std::move(copied));
    // The second value is the number of distinct vertices the primitive keeps.
    return {std::move(primitive), selected.size()};
}

std::string _unique_name(std::set<std::string>& used, const std::string& preferred) {
    std::string name = preferred;
    // Suffixes start at 2 and rise until the name is free: with "Body" and "Body_2" taken, "Body"
    // becomes "Body_3". The chosen name is recorded in `used`.
    for (std::uint64_t suffix = 2; used.count(name) != 0; ++suffix) name = preferred + "_" + std::to_string(suffix);
    used.insert(name);
    return name;
}

}  // namespace orvo::lod
