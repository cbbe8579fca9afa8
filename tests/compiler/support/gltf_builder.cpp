/*
 * Encodes value lists as little-endian bytes and builds glTF test documents on top of the shared
 * GLB builder held in glb_. add_view and add_accessor append bytes through glb_ and then patch the
 * JSON entries it created, and push appends to any top-level array. The constructor leaves
 * buffers[0].byteLength at 0, so callers take the document from finish(), which copies it with the
 * length set to the current binary size. character_manifest derives a v2 manifest from the shared
 * fixture.
 */
#include "gltf_builder.hpp"

#include <bit>

#include "support/manifest_fixtures.hpp"

namespace orvo::compiler::test {
namespace {

// Writes the low `width` bytes, least significant first, and drops the rest: 0x0102 at width 2
// gives 0x02 then 0x01.
void put(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<char>(value & 0xFF));
        value >>= 8;
    }
}

// Each value is widened to 64 bits and then cut to `width` bytes, so u8_bytes({300}) writes 300 &
// 0xFF = 44 without any range check.
template <typename T>
std::string encode(const std::vector<T>& values, int width) {
    std::string out;
    for (auto value : values) put(out, static_cast<std::uint64_t>(value), width);
    return out;
}

}  // namespace

// Values are rounded to binary32 before their bit pattern is written: 1.0 becomes 0x3F800000,
// stored as 00 00 80 3F.
std::string f32_bytes(const std::vector<double>& values) {
    std::string out;
    for (double value : values) put(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)), 4);
    return out;
}
std::string u8_bytes(const std::vector<std::uint32_t>& values) {
    return encode(values, 1);
}
std::string u16_bytes(const std::vector<std::uint32_t>& values) {
    return encode(values, 2);
}
std::string u32_bytes(const std::vector<std::uint32_t>& values) {
    return encode(values, 4);
}
// The int8 cast gives two's complement, so -1 is stored as 0xFF.
std::string i8_bytes(const std::vector<int>& values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(static_cast<std::int8_t>(value)));
    return out;
}
// Goes through int16 then uint16 so negatives keep their two's-complement pattern: -2 is stored as
// FE FF.
std::string i16_bytes(const std::vector<int>& values) {
    std::string out;
    for (int value : values) put(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)), 2);
    return out;
}

// byteLength stays 0 here; only finish() brings it in step with the binary.
GltfBuilder::GltfBuilder() {
    glb_.document.set("asset", JsonValue::object({{"version", "2.0"}}));
    glb_.document.set("buffers", JsonValue::array({JsonValue::object({{"byteLength", 0}})}));
}

std::size_t GltfBuilder::add_view(const std::string& bytes, std::optional<std::int64_t> stride) {
    const std::size_t view = glb_.add_view(bytes);
    // Finds the entry by the index glb_.add_view returned, so it relies on that call having
    // created "bufferViews".
    if (stride) glb_.document.find("bufferViews")->as_array()[view].set("byteStride", *stride);
    return view;
}

// count is not checked against the byte length, so tests can build accessors that overrun or
// underfill their view.
std::size_t GltfBuilder::add_accessor(std::uint32_t component_type, std::string_view type, std::size_t count,
                                      const std::string& bytes, bool normalized) {
    const std::size_t view = add_view(bytes);
    JsonValue accessor =
        JsonValue::object({{"bufferView", view}, {"componentType", component_type}, {"type", type}, {"count", count}});
    if (normalized) accessor.set("normalized", true);
    return push("accessors", std::move(accessor));
}

std::size_t GltfBuilder::add_floats(std::string_view type, const std::vector<double>& values, bool bounds) {
    const std::vector<float> narrowed(values.begin(), values.end());
    return glb_.add_float_accessor(narrowed, type, bounds);
}

std::size_t GltfBuilder::push(std::string_view array, JsonValue element) {
    JsonValue* list = glb_.document.find(array);
    if (list == nullptr) list = &glb_.document.set(array, JsonValue::array());
    list->push_back(std::move(element));
    // The new element is last, so its index is the size minus one.
    return list->as_array().size() - 1;
}

JsonValue GltfBuilder::finish() const {
    // Works on a copy so glb_ is left unchanged and finish() can be called again after more data
    // is added.
    JsonValue document = glb_.document;
    document.find("buffers")->as_array()[0].set("byteLength", JsonValue::unsigned_integer(glb_.binary.size()));
    return document;
}

JsonValue character_manifest() {
    JsonValue manifest = orvo::test::valid_manifest(2);
    orvo::test::set_at(manifest, "animations/fallback", "idle");
    orvo::test::set_at(manifest, "animations/states/select.idle", "idle");
    orvo::test::set_at(manifest, "animations/states/race.steer", "steer");
    orvo::test::set_at(manifest, "sockets/seat", "seat");
    orvo::test::set_at(manifest, "sockets/head", "head");
    return manifest;
}

}  // namespace orvo::compiler::test
