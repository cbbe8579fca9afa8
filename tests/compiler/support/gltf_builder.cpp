#include "gltf_builder.hpp"

#include <bit>
#include <stdexcept>

#include "probe/json.hpp"

namespace orvo::compiler::test {
namespace {

void put(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<char>(value & 0xFF));
        value >>= 8;
    }
}

template <typename T>
std::string encode(const std::vector<T>& values, int width) {
    std::string out;
    for (auto value : values) put(out, static_cast<std::uint64_t>(value), width);
    return out;
}

std::size_t components(std::string_view type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    if (type == "MAT4") return 16;
    throw std::invalid_argument("unknown accessor type");
}

}  // namespace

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
std::string i8_bytes(const std::vector<int>& values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(static_cast<std::int8_t>(value)));
    return out;
}
std::string i16_bytes(const std::vector<int>& values) {
    std::string out;
    for (int value : values) put(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)), 2);
    return out;
}

GltfBuilder::GltfBuilder() {
    document_ = JsonValue::object();
    document_.set("asset", JsonValue::object({{"version", "2.0"}}));
    document_.set("buffers", JsonValue::array({JsonValue::object({{"byteLength", 0}})}));
}

std::size_t GltfBuilder::add_view(const std::string& bytes, std::optional<std::int64_t> stride) {
    while (binary_.size() % 4 != 0) binary_.push_back('\0');
    JsonValue view = JsonValue::object({{"buffer", 0}, {"byteOffset", binary_.size()}, {"byteLength", bytes.size()}});
    if (stride) view.set("byteStride", *stride);
    binary_ += bytes;
    return push("bufferViews", std::move(view));
}

std::size_t GltfBuilder::add_accessor(std::uint32_t component_type, std::string_view type, std::size_t count,
                                      const std::string& bytes, bool normalized) {
    const std::size_t view = add_view(bytes);
    JsonValue accessor =
        JsonValue::object({{"bufferView", view}, {"componentType", component_type}, {"type", type}, {"count", count}});
    if (normalized) accessor.set("normalized", true);
    return push("accessors", std::move(accessor));
}

std::size_t GltfBuilder::add_floats(std::string_view type, const std::vector<double>& values, bool bounds) {
    const std::size_t width = components(type);
    const std::size_t index = add_accessor(FLOAT, type, values.size() / width, f32_bytes(values));
    if (bounds) {
        JsonValue min = JsonValue::array();
        JsonValue max = JsonValue::array();
        for (std::size_t c = 0; c < width; ++c) {
            double low = values[c], high = values[c];
            for (std::size_t i = c; i < values.size(); i += width) {
                low = std::min(low, values[i]);
                high = std::max(high, values[i]);
            }
            min.push_back(static_cast<double>(static_cast<float>(low)));
            max.push_back(static_cast<double>(static_cast<float>(high)));
        }
        auto& accessor = document_.find("accessors")->as_array()[index];
        accessor.set("min", std::move(min));
        accessor.set("max", std::move(max));
    }
    return index;
}

std::size_t GltfBuilder::push(std::string_view array, JsonValue element) {
    JsonValue* list = document_.find(array);
    if (list == nullptr) list = &document_.set(array, JsonValue::array());
    list->push_back(std::move(element));
    return list->as_array().size() - 1;
}

JsonValue GltfBuilder::finish() const {
    JsonValue document = document_;
    document.find("buffers")->as_array()[0].set("byteLength", binary_.size());
    return document;
}

std::string glb_bytes(const JsonValue& document, std::string_view binary) {
    std::string json = probe::compact_utf8_json(document);
    while (json.size() % 4 != 0) json.push_back(' ');
    std::string bin(binary);
    while (bin.size() % 4 != 0) bin.push_back('\0');
    std::string out = "glTF";
    const std::size_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
    put(out, 2, 4);
    put(out, total, 4);
    put(out, json.size(), 4);
    put(out, 0x4E4F534A, 4);
    out += json;
    if (!bin.empty()) {
        put(out, bin.size(), 4);
        put(out, 0x004E4942, 4);
        out += bin;
    }
    return out;
}

Model character_model() {
    GltfBuilder gltf;
    // A box 0.6 x 1.8 x 0.4 m, four vertices per face so each face has its own normal.
    const double x0 = -0.3, x1 = 0.3, y0 = 0.0, y1 = 1.8, z0 = -0.2, z1 = 0.2;
    struct Face {
        double corners[4][3];
        double normal[3];
    };
    const Face faces[6] = {
        {{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}, {0, 0, 1}},
        {{{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}}, {0, 0, -1}},
        {{{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}}, {1, 0, 0}},
        {{{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}, {-1, 0, 0}},
        {{{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}}, {0, 1, 0}},
        {{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, {0, -1, 0}},
    };
    std::vector<double> positions, normals, uvs, weights;
    std::vector<std::uint32_t> joints, indices;
    const double uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (std::uint32_t f = 0; f < 6; ++f) {
        for (int c = 0; c < 4; ++c) {
            positions.insert(positions.end(), faces[f].corners[c], faces[f].corners[c] + 3);
            normals.insert(normals.end(), faces[f].normal, faces[f].normal + 3);
            uvs.insert(uvs.end(), uv[c], uv[c] + 2);
            const bool upper = faces[f].corners[c][1] > 1.0;
            joints.insert(joints.end(), {upper ? 1u : 0u, 0u, 0u, 0u});
            weights.insert(weights.end(), {1.0, 0.0, 0.0, 0.0});
        }
        const std::uint32_t b = 4 * f;
        indices.insert(indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    const std::size_t position = gltf.add_floats("VEC3", positions, true);
    const std::size_t normal = gltf.add_floats("VEC3", normals);
    const std::size_t texcoord = gltf.add_floats("VEC2", uvs);
    const std::size_t joint = gltf.add_accessor(UNSIGNED_BYTE, "VEC4", 24, u8_bytes(joints));
    const std::size_t weight = gltf.add_floats("VEC4", weights);
    const std::size_t index = gltf.add_accessor(UNSIGNED_SHORT, "SCALAR", indices.size(), u16_bytes(indices));
    // Inverse bind matrices: hips at the origin, head 1.5 m up.
    const std::size_t inverse_binds = gltf.add_floats(
        "MAT4", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1.5, 0, 1});
    const std::size_t times = gltf.add_floats("SCALAR", {0.0, 1.0});
    auto& time_accessor = gltf.document().find("accessors")->as_array()[times];
    time_accessor.set("min", JsonValue::array({0.0}));
    time_accessor.set("max", JsonValue::array({1.0}));
    const std::size_t rotations = gltf.add_floats("VEC4", {0, 0, 0, 1, 0, 0.2588190451, 0, 0.9659258263});

    JsonValue attributes = JsonValue::object({{"POSITION", position},
                                              {"NORMAL", normal},
                                              {"TEXCOORD_0", texcoord},
                                              {"JOINTS_0", joint},
                                              {"WEIGHTS_0", weight}});
    gltf.push(
        "meshes",
        JsonValue::object({{"name", "body"},
                           {"primitives", JsonValue::array({JsonValue::object(
                                              {{"attributes", attributes}, {"indices", index}, {"material", 0}})})}}));
    gltf.push("materials", JsonValue::object({{"name", "skin"}}));
    gltf.push("nodes", JsonValue::object({{"name", "root"}, {"children", JsonValue::array({1, 3})}}));
    gltf.push("nodes", JsonValue::object({{"name", "hips"}, {"children", JsonValue::array({2})}}));
    gltf.push("nodes", JsonValue::object({{"name", "head"}, {"translation", JsonValue::array({0.0, 1.5, 0.0})}}));
    gltf.push("nodes", JsonValue::object({{"name", "body"}, {"mesh", 0}, {"skin", 0}}));
    gltf.push("skins", JsonValue::object({{"name", "rig"},
                                          {"joints", JsonValue::array({1, 2})},
                                          {"inverseBindMatrices", inverse_binds},
                                          {"skeleton", 1}}));
    JsonValue sampler = JsonValue::object({{"input", times}, {"output", rotations}});
    JsonValue channel =
        JsonValue::object({{"sampler", 0}, {"target", JsonValue::object({{"node", 2}, {"path", "rotation"}})}});
    gltf.push("animations", JsonValue::object({{"name", "idle"},
                                               {"samplers", JsonValue::array({sampler})},
                                               {"channels", JsonValue::array({channel})}}));
    gltf.document().set("scene", 0);
    gltf.push("scenes", JsonValue::object({{"nodes", JsonValue::array({0})}}));
    return Model{gltf.finish(), gltf.binary()};
}

JsonValue character_manifest() {
    JsonValue context_select = JsonValue::object({{"anchor", "ground"},
                                                  {"translation_m", JsonValue::array({0.0, 0.0, 0.0})},
                                                  {"rotation_xyzw", JsonValue::array({0.0, 0.0, 0.0, 1.0})}});
    JsonValue context_car = JsonValue::object({{"anchor", "seat"},
                                               {"translation_m", JsonValue::array({0.0, 0.1, 0.0})},
                                               {"rotation_xyzw", JsonValue::array({0.0, 0.0, 0.0, 1.0})}});
    return JsonValue::object(
        {{"schema", "orvo-character-source-v2"},
         {"id", "box-runner"},
         {"display_name", "Box Runner"},
         {"renderer_profile", "modern-skeletal-v1"},
         {"license", JsonValue::object({{"spdx", "CC0-1.0"},
                                        {"attribution", "test fixture"},
                                        {"source_url", "https://example.invalid/box-runner"}})},
         {"animations",
          JsonValue::object({{"fallback", "idle"}, {"states", JsonValue::object({{"race.steer", "idle"}})}})},
         {"gameplay", JsonValue::object({{"donor", "alder"}, {"vehicles", JsonValue::array({"car"})}})},
         {"presentation",
          JsonValue::object({{"source_forward", "+z"},
                             {"target_height_m", 1.0},
                             {"contexts", JsonValue::object({{"select", context_select}, {"car", context_car}})}})},
         {"sockets", JsonValue::object({{"seat", "hips"}, {"head", "head"}})}});
}

JsonValue character_policy_report() {
    return JsonValue::object({{"bbox_min", JsonValue::array({-0.3, 0.0, -0.2})},
                              {"bbox_max", JsonValue::array({0.3, 1.8, 0.2})},
                              {"errors", JsonValue::array()}});
}

void set_path(JsonValue& object, std::string_view dotted, JsonValue value) {
    JsonValue* current = &object;
    while (true) {
        const std::size_t dot = dotted.find('.');
        const std::string_view key = dotted.substr(0, dot);
        if (dot == std::string_view::npos) {
            current->set(key, std::move(value));
            return;
        }
        JsonValue* next = current->find(key);
        if (next == nullptr || !next->is_object()) next = &current->set(key, JsonValue::object());
        current = next;
        dotted.remove_prefix(dot + 1);
    }
}

}  // namespace orvo::compiler::test
