/*
 * Turns one COLLADA document into a GLB and a JSON report. convert reads the file under the size
 * limit and passes the bytes to convert_bytes. convert_bytes parses the document, reads the unit
 * and up axis, and refuses animation channels. It then reads sources, the skin, the joint
 * hierarchy, the skin's mesh, materials and primitives in that order, because each step uses
 * earlier results and materials must reach the GlbBuilder before primitives. The joint nodes are
 * followed by a mesh node, a witness node and one root node that carries the unit scale and Z-up
 * rotation, so vertex data is never rewritten.
 */
#include "collada/convert.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <set>

#include "collada/constants.hpp"
#include "collada/document.hpp"
#include "foundation/file_read.hpp"
#include "foundation/os_error.hpp"
#include "foundation/text.hpp"
#include "probe/constants.hpp"

namespace orvo::collada {
namespace fs = std::filesystem;
namespace {

// The two accepted up-axis values; an absent or empty up_axis means Y_UP.
constexpr std::string_view Y_UP = "Y_UP";
constexpr std::string_view Z_UP = "Z_UP";
// Key count of the generated animation: times 0 and 1, each with a zero translation.
constexpr std::uint64_t WITNESS_KEYS = 2;

// Ties the refusal messages' "512 MiB" to the constant, so changing the limit fails the build
// until the messages are updated.
static_assert(MAX_DAE_BYTES == 536870912, "the refusal names 512 MiB");

// Meters per document unit, 1.0 when there is no unit element or it has no meter attribute.
// Surrounding whitespace is stripped before parsing. Text that does not parse, or a NaN, infinite,
// zero or negative value, throws, so the result is always a positive finite scale.
double unit_meter(const ColladaDocument& document, Element asset) {
    const auto unit = document.child(asset, "unit");
    if (unit == XmlTree::NONE || !document.has_attribute(unit, "meter")) return 1.0;
    double meter = 0.0;
    if (!parse_number(probe::strip_whitespace(document.attribute_or(unit, "meter")), meter) || !std::isfinite(meter) ||
        meter <= 0.0) {
        throw ConversionError("COLLADA unit scale is invalid");
    }
    return meter;
}

// The emptiness test is on the raw text, so whitespace-only text is stripped to "" and then
// refused as unsupported rather than defaulting to Y_UP.
std::string up_axis(const ColladaDocument& document, Element asset) {
    const auto element = document.child(asset, "up_axis");
    if (element == XmlTree::NONE || document.text(element).empty()) return std::string(Y_UP);
    const auto axis = std::string(probe::strip_whitespace(document.text(element)));
    if (axis != Y_UP && axis != Z_UP)
        throw ConversionError("COLLADA up axis " + orvo::quoted(axis) + " is unsupported");
    return axis;
}

// JSON array of reals for the root's scale and rotation.
JsonValue reals(std::initializer_list<double> values) {
    auto array = JsonValue::array();
    for (double value : values) array.push_back(JsonValue(value));
    return array;
}

// JSON array of node indices, for "children" and the skin's "joints".
JsonValue integers(const std::vector<std::int64_t>& values) {
    auto array = JsonValue::array();
    for (auto value : values) array.push_back(JsonValue(value));
    return array;
}

}  // namespace

// Reads at most MAX_DAE_BYTES, following links. Oversize input is a ConversionError. A directory
// raises EISDIR and any other non-regular file raises ENOTSUP, as an operating-system error naming
// the path.
Conversion convert(const fs::path& path) {
    auto read = read_regular_file(path, MAX_DAE_BYTES, Links::follow);
    if (read.refusal == RegularFileRead::Refusal::too_large) throw ConversionError("COLLADA input exceeds 512 MiB");
    if (read.refusal == RegularFileRead::Refusal::not_regular_file) {
        throw_os_error(read.type == S_IFDIR ? EISDIR : ENOTSUP, path, "read");
    }
    return convert_bytes(read.bytes, path);
}

Conversion convert_bytes(std::string_view bytes, const fs::path& path) {
    // Repeated here because callers may pass bytes straight to convert_bytes without going through
    // convert.
    if (bytes.size() > MAX_DAE_BYTES) throw ConversionError("COLLADA input exceeds 512 MiB");
    const ColladaDocument document(bytes);
    const auto root = document.root();

    const auto asset = document.child(root, "asset");
    const double meter = unit_meter(document, asset);
    const auto axis = up_axis(document, asset);

    // A channel anywhere under any library_animations refuses the whole document instead of being
    // dropped.
    for (const auto library : document.children(root, "library_animations")) {
        if (!document.descendants(library, "channel").empty()) {
            throw ConversionError(
                "COLLADA animation channels are not supported by this bounded adapter; export GLB from Blender for "
                "authored animation");
        }
    }

    // Sources are read first because read_skin takes them. The skin supplies the geometry id and
    // joint names used below.
    const auto sources = read_sources(document);
    const auto skin = read_skin(document, sources);

    // Only the first visual_scene of the first library that has one is used.
    const auto visual_scene = document.first(root, {"library_visual_scenes", "visual_scene"});
    if (visual_scene == XmlTree::NONE) throw ConversionError("COLLADA visual scene is missing");
    auto joints = walk_joints(document, visual_scene);
    std::vector<std::int64_t> skin_joints;
    // Each skin joint name must equal a node sid from the walk. skin_joints keeps the skin's joint
    // order and holds node indices, so the skin's joint i is node skin_joints[i].
    for (const auto& name : skin.joint_names) {
        const auto found = joints.by_sid.find(name);
        if (found == joints.by_sid.end())
            throw ConversionError("joint " + orvo::quoted(name) + " is missing from the visual scene");
        skin_joints.push_back(found->second);
    }

    // Stops at the first geometry whose id matches. If that geometry has no mesh child, mesh stays
    // NONE and is refused like a missing geometry, even if a later geometry matches.
    Element mesh = XmlTree::NONE;
    for (const auto geometry : document.path(root, {"library_geometries", "geometry"})) {
        if (document.has_attribute(geometry, "id") && document.attribute_or(geometry, "id") == skin.geometry_id) {
            mesh = document.child(geometry, "mesh");
            break;
        }
    }
    if (mesh == XmlTree::NONE) throw ConversionError("skin controller geometry is missing");
    // Only triangles are converted. Other primitive kinds go into a sorted set so the message
    // names each kind once in a stable order.
    std::set<std::string> unsupported;
    for (const auto name : {"lines", "linestrips", "polygons", "polylist", "trifans", "tristrips"}) {
        if (document.child(mesh, name) != XmlTree::NONE) unsupported.insert(name);
    }
    if (!unsupported.empty()) {
        throw ConversionError("unsupported COLLADA mesh primitives: " +
                              join_lines(std::vector<std::string>(unsupported.begin(), unsupported.end()), ", "));
    }

    // Materials come before primitives: they add texture blobs to the builder and return the
    // sorted symbols whose positions become each primitive's material index.
    GlbBuilder builder;
    const auto materials =
        convert_materials(document, skin, visual_scene, mesh, fs::absolute(path).parent_path(), builder);
    const auto primitives = convert_primitives(document, mesh, sources, skin, materials.symbols, builder);

    std::vector<float> inverse_binds;
    // COLLADA matrices are row-major as written; each is transposed into glTF's column-major order
    // and narrowed to float32.
    for (const auto& matrix : skin.inverse_bind_matrices) {
        for (double value : _transpose_matrix(matrix)) inverse_binds.push_back(to_float32(value));
    }
    // One MAT4 per skin joint name; target 0 leaves the view without a target.
    const auto inverse_bind_accessor =
        builder.add(little_endian_bytes(inverse_binds), probe::GLTF_FLOAT, "MAT4", skin.joint_names.size(), 0);
    // Times 0 and 1 with min 0 and max 1, since glTF requires min and max on an animation input
    // accessor.
    const auto times = builder.add(little_endian_bytes(std::vector<float>{0.0f, 1.0f}), probe::GLTF_FLOAT, "SCALAR",
                                   WITNESS_KEYS, 0, std::vector<double>{0.0}, std::vector<double>{1.0});
    // WITNESS_KEYS × 3 = 6 zero floats: one zero translation per key.
    const auto values = builder.add(little_endian_bytes(std::vector<float>(WITNESS_KEYS * 3, 0.0f)), probe::GLTF_FLOAT,
                                    "VEC3", WITNESS_KEYS, 0);

    // Joint nodes keep indices 0..n-1 and the three added nodes follow. For example, with 5 joints
    // the mesh node is 5, the witness 6 and the root 7.
    auto nodes = std::move(joints.nodes);
    const auto mesh_node = static_cast<std::int64_t>(nodes.as_array().size());
    const auto witness_node = mesh_node + 1;
    const auto root_node = mesh_node + 2;
    // Mesh 0 and skin 0 are the only mesh and skin written below.
    nodes.push_back(JsonValue::object({{"name", MESH_NODE_NAME}, {"mesh", 0}, {"skin", 0}}));
    nodes.push_back(JsonValue::object({{"name", WITNESS_NODE_NAME}}));
    // The root parents the top-level joints, the mesh node and the witness node, so its scale and
    // rotation apply to skeleton and mesh together.
    auto root_children = joints.top_level;
    root_children.push_back(mesh_node);
    root_children.push_back(witness_node);
    auto conversion_root = JsonValue::object(
        {{"name", ROOT_NODE_NAME}, {"children", integers(root_children)}, {"scale", reals({meter, meter, meter})}});
    // Y_UP already matches glTF, so only Z_UP adds a rotation.
    if (axis == Z_UP) {
        conversion_root.set("rotation",
                            reals({Z_UP_ROTATION[0], Z_UP_ROTATION[1], Z_UP_ROTATION[2], Z_UP_ROTATION[3]}));
    }
    nodes.push_back(std::move(conversion_root));

    auto document_json = JsonValue::object();
    document_json.set("asset", JsonValue::object({{"version", "2.0"}, {"generator", GENERATOR}}));
    // The single scene holds only the conversion root.
    document_json.set("scene", 0);
    document_json.set("scenes", JsonValue::array({JsonValue::object({{"nodes", JsonValue::array({root_node})}})}));
    document_json.set("nodes", std::move(nodes));
    document_json.set(
        "meshes",
        JsonValue::array({JsonValue::object({{"name", skin.geometry_id}, {"primitives", primitives.primitives}})}));
    // The skeleton is the node of the skin's first joint.
    document_json.set("skins", JsonValue::array({JsonValue::object({{"name", SKIN_NAME},
                                                                    {"joints", integers(skin_joints)},
                                                                    {"skeleton", skin_joints.front()},
                                                                    {"inverseBindMatrices", inverse_bind_accessor}})}));
    // Sampler 0 of this animation, linearly interpolating the witness node's translation.
    auto sampler = JsonValue::object({{"input", times}, {"output", values}, {"interpolation", "LINEAR"}});
    auto channel = JsonValue::object(
        {{"sampler", 0}, {"target", JsonValue::object({{"node", witness_node}, {"path", "translation"}})}});
    document_json.set("animations",
                      JsonValue::array({JsonValue::object({{"name", GENERATED_ANIMATION},
                                                           {"samplers", JsonValue::array({std::move(sampler)})},
                                                           {"channels", JsonValue::array({std::move(channel)})}})}));
    // The validator refuses an empty top-level array, and glTF allows these to be absent: a model without
    // materials or textures leaves them out rather than writing [].
    const auto material_count = materials.materials.as_array().size();
    const auto texture_count = materials.textures.as_array().size();
    if (material_count != 0) document_json.set("materials", materials.materials);
    if (texture_count != 0) {
        // Images and textures are written together because the resolver appends one of each per
        // PNG.
        document_json.set("images", materials.images);
        document_json.set("textures", materials.textures);
    }
    // Always written: the one sampler, index 0, that every texture names.
    document_json.set("samplers", JsonValue::array({JsonValue::object({{"magFilter", SAMPLER_MAG_LINEAR},
                                                                       {"minFilter", SAMPLER_MIN_LINEAR_MIPMAP_LINEAR},
                                                                       {"wrapS", SAMPLER_WRAP_REPEAT},
                                                                       {"wrapT", SAMPLER_WRAP_REPEAT}})}));

    Conversion result;
    // finish adds bufferViews, accessors and buffers to the document, so it must follow every
    // builder add.
    result.glb = builder.finish(std::move(document_json));
    auto report = JsonValue::object();
    report.set("input", path.string());
    // Measured on the finished GLB, so it includes the JSON chunk and framing.
    report.set("output_bytes", JsonValue::unsigned_integer(result.glb.size()));
    report.set("vertices", JsonValue::unsigned_integer(primitives.vertices));
    report.set("triangles", JsonValue::unsigned_integer(primitives.triangles));
    report.set("joints", JsonValue::unsigned_integer(skin.joint_names.size()));
    report.set("materials", JsonValue::unsigned_integer(material_count));
    report.set("textures", JsonValue::unsigned_integer(texture_count));
    report.set("source_unit_meter", meter);
    report.set("source_up_axis", axis);
    // Always true, since the unit scale is applied by the root node.
    report.set("converted_to_meters", true);
    report.set("generated_animation", GENERATED_ANIMATION);
    result.report = std::move(report);
    return result;
}

}  // namespace orvo::collada
