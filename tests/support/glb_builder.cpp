/*
 * Builds GLB test models. GlbBuilder appends raw bytes to `binary` as buffer views, describes them
 * with accessors appended to the document's arrays, and returns each new index. build() serialises
 * a copy of the JSON in member insertion order and wraps it with the binary in a GLB container.
 * character_glb() creates its accessors in exactly the order the k* constants name, then writes
 * the nodes, mesh, skin, animations, material and texture that refer to them by those indices.
 * replace_body_with_grid() appends a second set of accessors and repoints mesh 0 at them.
 */
#include "support/glb_builder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "foundation/json.hpp"
#include "support/png_builder.hpp"

namespace orvo::test {

namespace {

// Writes the low byte first, so 0x01020304 becomes the bytes 04 03 02 01.
void put_le32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Recursive compact writer with no whitespace; object members come out in the order as_object()
// holds them, reals go through shortest_real and strings through json_string_literal.
void write_json(std::string& out, const JsonValue& value) {
    switch (value.kind()) {
        case JsonKind::null: out += "null"; break;
        case JsonKind::boolean: out += value.as_bool() ? "true" : "false"; break;
        case JsonKind::integer: out += value.integer_decimal(); break;
        case JsonKind::real: out += shortest_real(value.real_value()); break;
        case JsonKind::string: out += json_string_literal(value.as_string()); break;
        case JsonKind::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value.as_array()) {
                if (!first) out += ',';
                first = false;
                write_json(out, item);
            }
            out += ']';
            break;
        }
        case JsonKind::object: {
            out += '{';
            bool first = true;
            for (const auto& member : value.as_object()) {
                if (!first) out += ',';
                first = false;
                out += json_string_literal(member.key);
                out += ':';
                write_json(out, member.value);
            }
            out += '}';
            break;
        }
    }
}

// Returns the existing member as it is, or stores and returns a new empty array, so the first view
// or accessor creates its list.
JsonValue& array_member(JsonValue& document, std::string_view name) {
    JsonValue* member = document.find(name);
    if (member == nullptr) member = &document.set(name, JsonValue::array());
    return *member;
}

JsonValue floats(std::initializer_list<double> values) {
    JsonValue out = JsonValue::array();
    for (double value : values) out.push_back(JsonValue(value));
    return out;
}

JsonValue integers(std::initializer_list<std::int64_t> values) {
    JsonValue out = JsonValue::array();
    for (auto value : values) out.push_back(JsonValue(value));
    return out;
}

// Values per element, used to turn a value count into an element count; any type not matched, such
// as MAT4, counts 16.
std::uint32_t components(std::string_view type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4" || type == "MAT2") return 4;
    if (type == "MAT3") return 9;
    return 16;
}

// Each parent index is lower than the joint's own index, which the single forward pass over world
// positions in character_glb() depends on.
struct Joint {
    const char* name;
    int parent;  // index into the joint list, -1 for the root
    std::array<double, 3> translation;
};

// The humanoid skeleton, in role order; translations relative to the parent.
constexpr std::array<Joint, 16> JOINTS = {{
    {"hips", -1, {0.0, 0.9, 0.0}},
    {"spine", 0, {0.0, 0.15, 0.0}},
    {"chest", 1, {0.0, 0.2, 0.0}},
    {"head", 2, {0.0, 0.35, 0.0}},
    {"upper_arm.left", 2, {0.2, 0.1, 0.0}},
    {"lower_arm.left", 4, {0.25, 0.0, 0.0}},
    {"hand.left", 5, {0.25, 0.0, 0.0}},
    {"upper_arm.right", 2, {-0.2, 0.1, 0.0}},
    {"lower_arm.right", 7, {-0.25, 0.0, 0.0}},
    {"hand.right", 8, {-0.25, 0.0, 0.0}},
    {"upper_leg.left", 0, {0.1, -0.05, 0.0}},
    {"lower_leg.left", 10, {0.0, -0.4, 0.0}},
    {"foot.left", 11, {0.0, -0.4, 0.0}},
    {"upper_leg.right", 0, {-0.1, -0.05, 0.0}},
    {"lower_leg.right", 13, {0.0, -0.4, 0.0}},
    {"foot.right", 14, {0.0, -0.4, 0.0}},
}};
// Node 0 is the body, so JOINTS[j] becomes node j + 1.
constexpr std::size_t FIRST_JOINT_NODE = 1;
// Position of "head" in JOINTS; the skin lists its joints in JOINTS order, so this is also head's
// skin joint index as written in JOINTS_0.
constexpr std::size_t HEAD_JOINT = 3;

}  // namespace

std::string document_order_json(const JsonValue& value) {
    std::string out;
    write_json(out, value);
    return out;
}

// Writes the 12-byte header, then each chunk as length, type word and padded payload; the binary
// chunk is written only when one is given, and an empty one still gets a chunk header with length
// 0.
std::string glb_container(std::string_view json, std::optional<std::string_view> binary) {
    std::string json_chunk(json);
    // Rounds up to a multiple of 4 with spaces: 10 bytes of JSON become 12, and the chunk then
    // takes 8 + 12 = 20 bytes.
    json_chunk.resize((json_chunk.size() + 3) / 4 * 4, ' ');
    std::string body;
    put_le32(body, static_cast<std::uint32_t>(json_chunk.size()));
    // The JSON chunk's type word follows its length, and the length is the padded size.
    put_le32(body, 0x4E4F534A);
    body += json_chunk;
    if (binary) {
        std::string bin_chunk(*binary);
        // The binary payload is padded with zero bytes instead, so 5 bytes become 8.
        bin_chunk.resize((bin_chunk.size() + 3) / 4 * 4, '\0');
        put_le32(body, static_cast<std::uint32_t>(bin_chunk.size()));
        put_le32(body, 0x004E4942);
        body += bin_chunk;
    }
    // Magic, version 2 and the total length including these 12 header bytes; a 10-byte JSON with
    // no binary gives 12 + 20 = 32.
    std::string out = "glTF";
    put_le32(out, 2);
    put_le32(out, static_cast<std::uint32_t>(12 + body.size()));
    return out + body;
}

std::string GlbBuilder::build() const {
    // Works on a copy, so build() stays const and repeated builds see the document unchanged.
    JsonValue copy = document;
    if (sync_buffer_length) {
        JsonValue* buffers = copy.find("buffers");
        // Only buffers[0] is touched, and only when it is an object; otherwise, or with
        // sync_buffer_length off, byteLength stays as the test wrote it.
        if (buffers != nullptr && buffers->is_array() && !buffers->as_array().empty() &&
            buffers->as_array()[0].is_object()) {
            buffers->as_array()[0].set("byteLength", JsonValue::unsigned_integer(binary.size()));
        }
    }
    // A binary chunk is emitted whenever binary holds bytes or the document declares buffers, so a
    // document with buffers but no bytes still gets a zero-length chunk.
    return glb_container(document_order_json(copy), binary.empty() && !copy.contains("buffers")
                                                        ? std::nullopt
                                                        : std::optional<std::string_view>(binary));
}

// Walks the pointer token by token from the root; an empty pointer gives the document itself, and
// tokens are used literally, without unescaping.
JsonValue& GlbBuilder::at(std::string_view pointer) {
    JsonValue* current = &document;
    while (!pointer.empty()) {
        if (pointer.front() != '/') throw std::out_of_range("JSON pointer must start with '/'");
        pointer.remove_prefix(1);
        // find gives npos for the last token, and min clamps that to the remaining length, so the
        // last token takes the rest.
        const std::size_t end = std::min(pointer.find('/'), pointer.size());
        const std::string token(pointer.substr(0, end));
        pointer.remove_prefix(end);
        if (current->is_array()) {
            // Array positions are parsed as decimal with std::stoul; an index equal to or past the
            // size throws out_of_range.
            const std::size_t index = std::stoul(token);
            if (index >= current->as_array().size()) throw std::out_of_range("no element " + token);
            current = &current->as_array()[index];
        } else {
            // A scalar on the path throws out_of_range, just as a missing member does.
            current = current->is_object() ? current->find(token) : nullptr;
            if (current == nullptr) throw std::out_of_range("no member " + token);
        }
    }
    return *current;
}

// The padding comes before the offset is read, so every view starts on a 4-byte boundary: with 6
// bytes in binary, the new view begins at 8.
std::size_t GlbBuilder::add_view(std::string_view bytes, std::optional<std::int64_t> target) {
    binary.resize((binary.size() + 3) / 4 * 4, '\0');
    JsonValue view = JsonValue::object({{"buffer", JsonValue(0)},
                                        {"byteOffset", JsonValue::unsigned_integer(binary.size())},
                                        {"byteLength", JsonValue::unsigned_integer(bytes.size())}});
    if (target) view.set("target", JsonValue(*target));
    binary += bytes;
    JsonValue& views = array_member(document, "bufferViews");
    views.push_back(std::move(view));
    return views.as_array().size() - 1;
}

std::size_t GlbBuilder::add_float_accessor(const std::vector<float>& values, std::string_view type, bool bounds,
                                           std::optional<std::int64_t> target) {
    std::string bytes;
    // Each float's bit pattern is written little-endian, 4 bytes per value.
    for (float value : values) put_le32(bytes, std::bit_cast<std::uint32_t>(value));
    const std::size_t view = add_view(bytes, target);
    const std::uint32_t width = components(type);
    // count is the number of whole elements: 24 floats of VEC3 give 8.
    JsonValue accessor = JsonValue::object({{"bufferView", JsonValue::unsigned_integer(view)},
                                            {"componentType", JsonValue(5126)},
                                            {"count", JsonValue::unsigned_integer(values.size() / width)},
                                            {"type", JsonValue(type)}});
    // min and max hold one entry per component, found by scanning the values with a stride of the
    // component count; for the box positions the x entries are -0.3 and 0.3.
    if (bounds) {
        JsonValue min = JsonValue::array();
        JsonValue max = JsonValue::array();
        for (std::uint32_t k = 0; k < width; ++k) {
            // Each component is seeded from the first element, so bounds needs at least one whole
            // element in values.
            float low = values[k];
            float high = values[k];
            for (std::size_t i = k; i < values.size(); i += width) {
                low = std::min(low, values[i]);
                high = std::max(high, values[i]);
            }
            min.push_back(JsonValue(static_cast<double>(low)));
            max.push_back(JsonValue(static_cast<double>(high)));
        }
        accessor.set("min", std::move(min));
        accessor.set("max", std::move(max));
    }
    JsonValue& accessors = array_member(document, "accessors");
    accessors.push_back(std::move(accessor));
    return accessors.as_array().size() - 1;
}

std::size_t GlbBuilder::add_integer_accessor(std::uint32_t component_type, const std::vector<std::uint32_t>& values,
                                             std::string_view type, bool normalized,
                                             std::optional<std::int64_t> target) {
    std::string bytes;
    // Component type 5121 writes 1 byte per value, 5125 writes 4, and any other type writes 2, low
    // byte first; higher bits that do not fit are dropped.
    for (auto value : values) {
        bytes.push_back(static_cast<char>(value & 0xFF));
        if (component_type != 5121) bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
        if (component_type == 5125) {
            bytes.push_back(static_cast<char>((value >> 16) & 0xFF));
            bytes.push_back(static_cast<char>((value >> 24) & 0xFF));
        }
    }
    const std::size_t view = add_view(bytes, target);
    JsonValue accessor = JsonValue::object({{"bufferView", JsonValue::unsigned_integer(view)},
                                            {"componentType", JsonValue(component_type)},
                                            {"count", JsonValue::unsigned_integer(values.size() / components(type))},
                                            {"type", JsonValue(type)}});
    // normalized is written only when set; otherwise the member is absent.
    if (normalized) accessor.set("normalized", JsonValue(true));
    JsonValue& accessors = array_member(document, "accessors");
    accessors.push_back(std::move(accessor));
    return accessors.as_array().size() - 1;
}

// Adds the view's byteOffset and the accessor's own, a missing one counting as 0; a view at 96
// with no accessor offset gives 96. The result lets put_float() patch element 0 in place.
std::size_t GlbBuilder::accessor_offset(std::size_t accessor) {
    const JsonValue& entry = at("/accessors/" + std::to_string(accessor));
    const JsonValue* own = entry.find("byteOffset");
    const JsonValue& view = at("/bufferViews/" + entry.find("bufferView")->integer_decimal());
    const JsonValue* start = view.find("byteOffset");
    return static_cast<std::size_t>((start ? *start->as_int64() : 0) + (own ? *own->as_int64() : 0));
}

// binary.at() throws std::out_of_range past the end, so this never grows the binary.
void GlbBuilder::put_float(std::size_t offset, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int k = 0; k < 4; ++k)
        binary.at(offset + static_cast<std::size_t>(k)) = static_cast<char>((bits >> (8 * k)) & 0xFF);
}

// Accessors must be created in this order, because their indices are the k* constants that the
// mesh, skin and animations below refer to.
GlbBuilder character_glb() {
    GlbBuilder glb;
    glb.document.set("asset",
                     JsonValue::object({{"version", JsonValue("2.0")}, {"generator", JsonValue("orvo test")}}));
    // byteLength starts at 0; build() replaces it with the binary's size.
    glb.document.set("buffers", JsonValue::array({JsonValue::object({{"byteLength", JsonValue(0)}})}));

    // Geometry: a box standing on the ground.
    std::vector<float> positions, normals, texcoords, weights;
    std::vector<std::uint32_t> joints;
    // Bit 0 of corner picks x, bit 1 picks y and bit 2 picks z, so corner 3 is (0.3, 1.8, -0.15).
    for (int corner = 0; corner < 8; ++corner) {
        const float x = (corner & 1) ? 0.3f : -0.3f;
        const float y = (corner & 2) ? 1.8f : 0.0f;
        const float z = (corner & 4) ? 0.15f : -0.15f;
        positions.insert(positions.end(), {x, y, z});
        // Normals point diagonally away from the centre; 1/sqrt(3) in every component gives them
        // unit length.
        const float n = 1.0f / std::sqrt(3.0f);
        normals.insert(normals.end(), {x > 0 ? n : -n, y > 0 ? n : -n, z > 0 ? n : -n});
        texcoords.insert(texcoords.end(), {x > 0 ? 1.0f : 0.0f, y > 0 ? 1.0f : 0.0f});
        // Top corners bind to HEAD_JOINT and bottom ones to joint 0 (hips); the other three
        // influences are 0 with weight 0, so each vertex follows one joint fully.
        joints.insert(joints.end(), {y > 0 ? static_cast<std::uint32_t>(HEAD_JOINT) : 0u, 0u, 0u, 0u});
        weights.insert(weights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
    }
    // Two triangles per face give 36 indices; 0, 2, 1 and 1, 2, 3 cover the face at z = -0.15.
    const std::vector<std::uint32_t> indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    glb.add_float_accessor(positions, "VEC3", true, 34962);
    glb.add_float_accessor(normals, "VEC3", false, 34962);
    glb.add_float_accessor(texcoords, "VEC2", false, 34962);
    glb.add_integer_accessor(5121, joints, "VEC4", false, 34962);
    glb.add_float_accessor(weights, "VEC4", false, 34962);
    glb.add_integer_accessor(5123, indices, "SCALAR", false, 34963);

    // Skeleton: world positions give the inverse bind matrices (pure translations).
    std::vector<std::array<double, 3>> world(JOINTS.size());
    std::vector<float> inverse_binds;
    // One forward pass is enough because every parent comes before its child: head is (0, 0.9 +
    // 0.15 + 0.2 + 0.35, 0) = (0, 1.6, 0).
    for (std::size_t j = 0; j < JOINTS.size(); ++j) {
        world[j] = JOINTS[j].translation;
        if (JOINTS[j].parent >= 0) {
            for (std::size_t k = 0; k < 3; ++k) world[j][k] += world[static_cast<std::size_t>(JOINTS[j].parent)][k];
        }
        // Each matrix is the identity with the negated world position in elements 12 to 14, the
        // translation column of a column-major matrix; head's entry there is -1.6 in y.
        inverse_binds.insert(inverse_binds.end(),
                             {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(-world[j][0]),
                              static_cast<float>(-world[j][1]), static_cast<float>(-world[j][2]), 1});
    }
    glb.add_float_accessor(inverse_binds, "MAT4");

    // Animations: idle turns the hips, steer shifts them.
    const float sine = std::sin(0.05f);
    const float cosine = std::cos(0.05f);
    // Keyframe times carry bounds, so these input accessors have min and max: idle spans 0 to 1 s
    // and steer 0 to 0.5 s.
    glb.add_float_accessor({0.0f, 1.0f}, "SCALAR", true);
    glb.add_float_accessor({0, 0, 0, 1, 0, sine, 0, cosine}, "VEC4");
    glb.add_float_accessor({0.0f, 0.5f}, "SCALAR", true);
    // The steer keys start at hips' rest translation (0, 0.9, 0) and move it 0.05 along x.
    glb.add_float_accessor({0.0f, 0.9f, 0.0f, 0.05f, 0.9f, 0.0f}, "VEC3");

    // Texture: a 2x2 RGBA PNG.
    const std::size_t image_view = glb.add_view(make_png(2, 2, 8, 6));

    // Node layout: 0 is the body, 1 to 16 are the joints in JOINTS order, and 17 is the seat.
    JsonValue nodes = JsonValue::array();
    nodes.push_back(JsonValue::object({{"name", JsonValue("body")}, {"mesh", JsonValue(0)}, {"skin", JsonValue(0)}}));
    for (std::size_t j = 0; j < JOINTS.size(); ++j) {
        JsonValue node = JsonValue::object(
            {{"name", JsonValue(JOINTS[j].name)},
             {"translation", floats({JOINTS[j].translation[0], JOINTS[j].translation[1], JOINTS[j].translation[2]})}});
        JsonValue children = JsonValue::array();
        // Children are found by scanning parent links, so hips gets spine and both upper legs, and
        // then the seat is added.
        for (std::size_t c = 0; c < JOINTS.size(); ++c) {
            if (JOINTS[c].parent == static_cast<int>(j))
                children.push_back(JsonValue::unsigned_integer(c + FIRST_JOINT_NODE));
        }
        // The seat is node 1 + 16 = 17, a child of hips that the skin does not list.
        if (j == 0) children.push_back(JsonValue::unsigned_integer(FIRST_JOINT_NODE + JOINTS.size()));  // seat
        // Leaf joints such as head, the hands and the feet get no children member at all.
        if (!children.as_array().empty()) node.set("children", std::move(children));
        nodes.push_back(std::move(node));
    }
    nodes.push_back(JsonValue::object({{"name", JsonValue("seat")}, {"translation", floats({0.0, -0.1, 0.0})}}));
    glb.document.set("nodes", std::move(nodes));
    glb.document.set("scene", JsonValue(0));
    glb.document.set(
        "scenes",
        JsonValue::array({JsonValue::object({{"name", JsonValue("character")}, {"nodes", integers({0, 1})}})}));

    // Every attribute and the indices refer to accessors by the k* constants, which match the
    // creation order above.
    glb.document.set("meshes",
                     JsonValue::array({JsonValue::object(
                         {{"name", JsonValue("body")},
                          {"primitives", JsonValue::array({JsonValue::object(
                                             {{"attributes", JsonValue::object({{"POSITION", JsonValue(kPositions)},
                                                                                {"NORMAL", JsonValue(kNormals)},
                                                                                {"TEXCOORD_0", JsonValue(kTexcoords)},
                                                                                {"JOINTS_0", JsonValue(kJoints)},
                                                                                {"WEIGHTS_0", JsonValue(kWeights)}})},
                                              {"indices", JsonValue(kIndices)},
                                              {"material", JsonValue(0)},
                                              {"mode", JsonValue(4)}})})}})}));
    // Skin joint j is node j + 1, so skin joint indices equal JOINTS indices, as JOINTS_0 and the
    // inverse bind matrices expect.
    JsonValue joint_nodes = JsonValue::array();
    for (std::size_t j = 0; j < JOINTS.size(); ++j)
        joint_nodes.push_back(JsonValue::unsigned_integer(j + FIRST_JOINT_NODE));
    glb.document.set("skins",
                     JsonValue::array({JsonValue::object({{"name", JsonValue("body_skin")},
                                                          {"inverseBindMatrices", JsonValue(kInverseBindMatrices)},
                                                          {"joints", std::move(joint_nodes)},
                                                          {"skeleton", JsonValue(1)}})}));
    // Each animation has one LINEAR sampler 0 and one channel that drives node 1 (hips) along the
    // given path.
    auto animation = [](const char* name, std::int64_t input, std::int64_t output, const char* path) {
        return JsonValue::object(
            {{"name", JsonValue(name)},
             {"channels", JsonValue::array({JsonValue::object(
                              {{"sampler", JsonValue(0)},
                               {"target", JsonValue::object({{"node", JsonValue(1)}, {"path", JsonValue(path)}})}})})},
             {"samplers", JsonValue::array({JsonValue::object({{"input", JsonValue(input)},
                                                               {"output", JsonValue(output)},
                                                               {"interpolation", JsonValue("LINEAR")}})})}});
    };
    glb.document.set("animations",
                     JsonValue::array({animation("idle", kIdleTimes, kIdleRotations, "rotation"),
                                       animation("steer", kSteerTimes, kSteerTranslations, "translation")}));
    // baseColorTexture index 0 resolves through textures[0] to sampler 0 and image 0, which is the
    // PNG's buffer view.
    glb.document.set("materials",
                     JsonValue::array({JsonValue::object(
                         {{"name", JsonValue("body")},
                          {"pbrMetallicRoughness",
                           JsonValue::object({{"baseColorTexture", JsonValue::object({{"index", JsonValue(0)}})},
                                              {"metallicFactor", JsonValue(0.0)},
                                              {"roughnessFactor", JsonValue(1.0)}})}})}));
    glb.document.set("samplers", JsonValue::array({JsonValue::object({{"magFilter", JsonValue(9729)},
                                                                      {"minFilter", JsonValue(9987)},
                                                                      {"wrapS", JsonValue(10497)},
                                                                      {"wrapT", JsonValue(10497)}})}));
    glb.document.set("images",
                     JsonValue::array({JsonValue::object({{"bufferView", JsonValue::unsigned_integer(image_view)},
                                                          {"mimeType", JsonValue("image/png")}})}));
    glb.document.set("textures",
                     JsonValue::array({JsonValue::object({{"sampler", JsonValue(0)}, {"source", JsonValue(0)}})}));
    return glb;
}

// Builds a side x side grid in the z = 0 plane, with x from -0.5 to 0.5 and y from 0 to 1.8, and
// points mesh 0 at its new accessors; side 3 gives 9 vertices, 4 quads, 8 triangles and 24
// indices.
void replace_body_with_grid(GlbBuilder& glb, std::uint32_t side) {
    std::vector<float> positions, normals, texcoords, weights;
    std::vector<std::uint32_t> joints, indices;
    const std::size_t vertices = std::size_t{side} * side;
    positions.reserve(vertices * 3);
    normals.reserve(vertices * 3);
    texcoords.reserve(vertices * 2);
    joints.reserve(vertices * 4);
    weights.reserve(vertices * 4);
    for (std::uint32_t row = 0; row < side; ++row) {
        for (std::uint32_t column = 0; column < side; ++column) {
            // u and v run from 0 to 1 across columns and rows, dividing by side - 1.
            const float u = static_cast<float>(column) / static_cast<float>(side - 1);
            const float v = static_cast<float>(row) / static_cast<float>(side - 1);
            positions.insert(positions.end(), {u - 0.5f, v * 1.8f, 0.0f});
            normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
            texcoords.insert(texcoords.end(), {u, v});
            // Only vertices strictly above the middle follow head: with side 3, the row at v = 0.5
            // stays on hips.
            joints.insert(joints.end(), {v > 0.5f ? static_cast<std::uint32_t>(HEAD_JOINT) : 0u, 0u, 0u, 0u});
            weights.insert(weights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        }
    }
    indices.reserve(std::size_t{side - 1} * (side - 1) * 6);
    // Each quad with lower-left vertex a gives the triangles a, a+1, a+side and a+1, a+side+1,
    // a+side; with side 3 the first quad is 0, 1, 3 and 1, 4, 3.
    for (std::uint32_t row = 0; row + 1 < side; ++row) {
        for (std::uint32_t column = 0; column + 1 < side; ++column) {
            const std::uint32_t a = row * side + column;
            indices.insert(indices.end(), {a, a + 1, a + side, a + 1, a + side + 1, a + side});
        }
    }
    // Overwrites one attribute of mesh 0's first primitive; at() throws if that primitive is
    // missing.
    auto attribute = [&](const char* semantic, std::size_t accessor) {
        glb.at("/meshes/0/primitives/0/attributes").set(semantic, JsonValue::unsigned_integer(accessor));
    };
    attribute("POSITION", glb.add_float_accessor(positions, "VEC3", true, 34962));
    attribute("NORMAL", glb.add_float_accessor(normals, "VEC3", false, 34962));
    attribute("TEXCOORD_0", glb.add_float_accessor(texcoords, "VEC2", false, 34962));
    attribute("JOINTS_0", glb.add_integer_accessor(5121, joints, "VEC4", false, 34962));
    attribute("WEIGHTS_0", glb.add_float_accessor(weights, "VEC4", false, 34962));
    // Indices use the 4-byte component type, so vertex numbers above 65535 still fit.
    glb.at("/meshes/0/primitives/0")
        .set("indices", JsonValue::unsigned_integer(glb.add_integer_accessor(5125, indices, "SCALAR", false, 34963)));
}

}  // namespace orvo::test
