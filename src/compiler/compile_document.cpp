#include "compiler/compile_document.hpp"

#include <algorithm>
#include <set>

#include "compiler/accessor_reader.hpp"
#include "compiler/animations.hpp"
#include "compiler/definition.hpp"
#include "compiler/geometry.hpp"
#include "compiler/identifiers.hpp"
#include "compiler/materials.hpp"
#include "compiler/node_graph.hpp"
#include "compiler/skins.hpp"
#include "foundation/digest.hpp"
#include "foundation/text.hpp"
#include "probe/constants.hpp"

namespace orvo::compiler {
namespace {

using orvo::JsonValue;

// LOD levels a primitive record can carry: the base and three MSFT_lod levels.
constexpr std::size_t LOD_SLOTS = 4;

const JsonValue* manifest_member(const JsonValue& manifest, std::string_view object, std::string_view key) {
    const JsonValue* outer = manifest.find(object);
    return outer != nullptr && outer->is_object() ? outer->find(key) : nullptr;
}

bool asks_for_bind_pose(const JsonValue& manifest) {
    const JsonValue* fallback = manifest_member(manifest, "animations", "fallback");
    return fallback != nullptr && fallback->is_string() && fallback->as_string() == probe::BIND_POSE_FALLBACK;
}

JsonValue count(std::uint64_t value) {
    return JsonValue::unsigned_integer(value);
}

JsonValue text_or_null(const JsonValue* value) {
    return value != nullptr ? *value : JsonValue();
}

std::vector<Section> section_list(const StringTable& strings, const Geometry& geometry,
                                  const std::vector<PrimitiveRecord>& primitives, const MaterialSections& materials,
                                  const NodeTable& nodes, const SkinSections& skins,
                                  const AnimationSections& animations, const DefinitionSections& definition) {
    std::vector<Section> sections;
    sections.push_back(borrowed_byte_section(SECTION_STRINGS, strings.bytes()));
    sections.push_back(packed_record_section(SECTION_VERTICES, geometry.vertex_count, VERTEX_FORMAT_BYTES,
                                             std::string_view(geometry.vertices.data(), geometry.vertices.size())));
    sections.push_back(record_section(SECTION_INDICES, geometry.indices));
    sections.push_back(record_section(SECTION_PRIMITIVES, primitives));
    sections.push_back(record_section(SECTION_MATERIALS, materials.materials));
    sections.push_back(record_section(SECTION_TEXTURES, materials.textures));
    sections.push_back(borrowed_byte_section(SECTION_TEXTURE_DATA, materials.texture_data));
    sections.push_back(record_section(SECTION_NODES, nodes.records));
    sections.push_back(record_section(SECTION_SKINS, skins.skins));
    sections.push_back(record_section(SECTION_JOINTS, skins.joints));
    sections.push_back(record_section(SECTION_ANIMATIONS, animations.animations));
    sections.push_back(record_section(SECTION_CHANNELS, animations.channels));
    sections.push_back(record_section(SECTION_KEYS, animations.keys));
    sections.push_back(single_record_section(SECTION_CHARACTER, definition.character));
    sections.push_back(record_section(SECTION_SEMANTICS, definition.semantics));
    sections.push_back(record_section(SECTION_SOCKETS, definition.sockets));
    sections.push_back(record_section(SECTION_ATTACHMENTS, definition.attachments));
    sections.push_back(single_record_section(SECTION_CALIBRATION, definition.calibration));
    if (definition.identity) {
        sections.push_back(single_record_section(SECTION_IDENTITY, definition.identity->identity));
        sections.push_back(borrowed_byte_section(SECTION_IDENTITY_DATA, definition.identity->portrait));
        sections.push_back(single_record_section(SECTION_IDENTITY_NAMES, definition.identity->names));
    }
    if (definition.rig) {
        sections.push_back(single_record_section(SECTION_RIG, definition.rig->rig));
        sections.push_back(record_section(SECTION_RIG_ROLES, definition.rig->roles));
    }
    if (!definition.joint_constraints.empty()) {
        sections.push_back(record_section(SECTION_JOINT_CONSTRAINTS, definition.joint_constraints));
    }
    if (!definition.secondary_chains.empty()) {
        sections.push_back(record_section(SECTION_SECONDARY_CHAINS, definition.secondary_chains));
        sections.push_back(record_section(SECTION_SECONDARY_JOINTS, definition.secondary_joints));
    }
    sections.push_back(single_record_section(SECTION_PROVENANCE, definition.provenance));
    return sections;
}

struct ReportInputs {
    const CompileInputs& inputs;
    const std::string& cache;
    const NodeGraph& graph;
    const Geometry& geometry;
    const std::vector<PrimitiveRecord>& primitives;
    const MaterialSections& materials;
    const NodeTable& nodes;
    const SkinSections& skins;
    const AnimationSections& animations;
    const DefinitionSections& definition;
};

JsonValue compile_report(const ReportInputs& in) {
    const JsonValue& manifest = in.inputs.manifest;
    JsonValue report = JsonValue::object();
    report.set("compiler", COMPILER_ID);
    report.set("format", "orcc-v2");
    report.set("bytes", count(in.cache.size()));
    report.set("sha256", _sha256(in.cache));
    report.set("source_sha256", hex_lower(std::string_view(reinterpret_cast<const char*>(in.inputs.digest.data()),
                                                           in.inputs.digest.size())));
    report.set("character_id", text_or_null(manifest.find("id")));
    report.set("display_name", text_or_null(manifest.find("display_name")));
    report.set("donor", text_or_null(manifest_member(manifest, "gameplay", "donor")));
    report.set("vehicle_mask", count(in.definition.character.vehicle_mask));
    report.set("vertices", count(in.geometry.vertex_count));
    report.set("indices", count(in.geometry.indices.size()));
    report.set("triangles", count(in.geometry.indices.size() / 3));
    report.set("primitives", count(in.primitives.size()));
    report.set("lod_levels", count(in.graph.level_count()));

    const TextureCounters& textures = in.materials.counters;
    report.set("materials", count(in.materials.materials.size()));
    report.set("textures", count(in.materials.textures.size()));
    report.set("encoded_texture_bytes", count(in.materials.texture_data.size()));
    report.set("decoded_texture_bytes", count(textures.decoded_texture_bytes));
    report.set("ktx2_texture_count", count(textures.ktx2_texture_count));
    report.set("ktx2_source_bytes", count(textures.ktx2_source_bytes));
    report.set("ktx2_etc1s_count", count(textures.ktx2_etc1s_count));
    report.set("ktx2_uastc_count", count(textures.ktx2_uastc_count));
    const auto& mips = textures.ktx2_mip_levels;
    report.set("ktx2_mip_levels_min", count(mips.empty() ? 0 : *std::min_element(mips.begin(), mips.end())));
    report.set("ktx2_mip_levels_max", count(mips.empty() ? 0 : *std::max_element(mips.begin(), mips.end())));

    const TangentCounters& tangents = in.geometry.counters;
    report.set("authored_tangent_primitives", count(tangents.authored_primitives));
    report.set("generated_tangent_primitives", count(tangents.generated_primitives));
    report.set("authored_tangent_repaired_vertices", count(tangents.authored_repaired_vertices));
    report.set("generated_tangent_degenerate_uv_triangles", count(tangents.degenerate_uv_triangles));
    report.set("tangent_fallback_vertices", count(tangents.fallback_vertices));
    report.set("normal_map_tangent_fallback_vertices", count(textures.normal_map_tangent_fallback_vertices));

    report.set("nodes", count(in.nodes.records.size()));
    report.set("skins", count(in.skins.skins.size()));
    report.set("joints", count(in.skins.joints.size()));
    report.set("animations", count(in.animations.animations.size()));
    report.set("animation_channels", count(in.animations.channels.size()));
    report.set("motion_channels", count(in.animations.motion_channels));
    JsonValue static_names = JsonValue::array();
    for (const auto& name : in.animations.static_animations) static_names.push_back(name);
    report.set("static_animations", std::move(static_names));

    std::set<std::string> disabled;
    const JsonValue* disabled_states = manifest_member(manifest, "animations", "disabled_states");
    if (disabled_states != nullptr && disabled_states->is_array()) {
        for (const auto& state : disabled_states->as_array()) {
            if (state.is_string()) disabled.insert(state.as_string());
        }
    }
    JsonValue disabled_list = JsonValue::array();
    for (const auto& state : disabled) disabled_list.push_back(state);  // std::set orders by bytes = code points
    report.set("disabled_semantics", std::move(disabled_list));
    report.set("semantic_mask", count(in.definition.semantic_mask));
    report.set("disabled_semantic_mask", count(in.definition.disabled_semantic_mask));
    report.set("animation_keys", count(in.animations.keys.size()));

    std::array<std::uint64_t, LOD_SLOTS> lod_vertices{}, lod_triangles{}, lod_primitives{};
    for (const auto& primitive : in.primitives) {
        const std::size_t level = std::min<std::size_t>(primitive.lod_level, LOD_SLOTS - 1);
        lod_vertices[level] += primitive.vertex_count;
        lod_triangles[level] += primitive.index_count / 3;
        lod_primitives[level] += 1;
    }
    auto lod_list = [](const std::array<std::uint64_t, LOD_SLOTS>& values) {
        JsonValue list = JsonValue::array();
        for (auto value : values) list.push_back(count(value));
        return list;
    };
    report.set("lod_vertices", lod_list(lod_vertices));
    report.set("lod_triangles", lod_list(lod_triangles));
    report.set("lod_primitives", lod_list(lod_primitives));

    const DefinitionSections& definition = in.definition;
    const CalibrationRecord& calibration = definition.calibration;
    report.set("semantics", count(definition.semantics.size()));
    report.set("sockets", count(definition.sockets.size()));
    report.set("source_schema", text_or_null(manifest.find("schema")));
    report.set("source_forward", definition.source_forward);
    report.set("source_height_m", calibration.source_height);
    report.set("target_height_m", calibration.target_height);
    report.set("ground_anchor_m", JsonValue::array({calibration.ground_anchor[0], calibration.ground_anchor[1],
                                                    calibration.ground_anchor[2]}));
    JsonValue contexts = JsonValue::array();
    for (const auto& context : definition.attachment_contexts) contexts.push_back(context);
    report.set("attachment_contexts", std::move(contexts));
    report.set("calibration_explicit", definition.calibration_explicit);
    report.set("identity_portrait", definition.identity.has_value());
    report.set("identity_short_name", definition.identity_short_name);
    report.set("identity_narration_name", definition.identity_narration_name);
    report.set("identity_sort_label", definition.identity_sort_label);
    report.set("identity_portrait_bytes", count(definition.identity ? definition.identity->portrait.size() : 0));
    report.set("minimap_rgb", definition.minimap_rgb);
    report.set("rig_mode", definition.rig_mode);
    report.set("rig_reviewed", definition.rig_reviewed);
    report.set("rig_roles", count(definition.rig ? definition.rig->roles.size() : 0));
    report.set("joint_constraints", count(definition.joint_constraints.size()));
    report.set("secondary_chains", count(definition.secondary_chains.size()));
    report.set("secondary_joints", count(definition.secondary_joints.size()));
    report.set("rig_role_mask", count(definition.rig ? definition.rig->rig.role_mask : 0));
    return report;
}

}  // namespace

CompiledCache _compile_document(const CompileInputs& inputs) {
    const JsonValue& document = inputs.document;
    const AccessorReader reader(document, inputs.binary);
    StringTable strings;
    PayloadBudget budget;

    const NodeGraph graph = build_node_graph(document);
    const NodeTable nodes = build_node_records(document, graph, strings);
    const Geometry geometry = build_geometry(document, reader, budget);
    const std::vector<PrimitiveRecord> primitives = build_primitive_records(document, geometry, graph.lod_levels);
    const MaterialSections materials = build_materials(document, inputs.binary, geometry, strings, budget);
    const SkinSections skins = build_skins(document, reader, nodes, strings, budget);
    AnimationSections animations =
        build_animations(document, reader, nodes.records.size(), skins.joint_nodes, strings, budget);
    if (asks_for_bind_pose(inputs.manifest)) add_bind_pose_fallback(animations, skins, nodes, strings);
    const DefinitionSections definition = build_definition(
        DefinitionInputs{inputs.manifest, inputs.policy_report, graph, nodes, skins, inputs.portrait}, strings);

    CompiledCache result;
    result.bytes = _assemble(
        section_list(strings, geometry, primitives, materials, nodes, skins, animations, definition), inputs.digest);
    result.report = compile_report(ReportInputs{inputs, result.bytes, graph, geometry, primitives, materials, nodes,
                                                skins, animations, definition});
    return result;
}

}  // namespace orvo::compiler
