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

const JsonValue* manifest_member(const JsonValue& manifest, std::string_view object, std::string_view key) {
    const JsonValue* outer = manifest.find(object);
    return outer != nullptr && outer->is_object() ? outer->find(key) : nullptr;
}

bool asks_for_bind_pose(const JsonValue& manifest) {
    const JsonValue* fallback = manifest_member(manifest, "animations", "fallback");
    return fallback != nullptr && fallback->is_string() && fallback->as_string() == probe::BIND_POSE_FALLBACK;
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

// The manifest's disabled states, sorted by code point (std::set orders by bytes, which is code-point
// order in UTF-8), duplicates removed.
std::vector<std::string> disabled_semantics(const JsonValue& manifest) {
    std::set<std::string> disabled;
    const JsonValue* disabled_states = manifest_member(manifest, "animations", "disabled_states");
    if (disabled_states != nullptr && disabled_states->is_array()) {
        for (const auto& state : disabled_states->as_array()) {
            if (state.is_string()) disabled.insert(state.as_string());
        }
    }
    return {disabled.begin(), disabled.end()};
}

CompileReport compile_report(const ReportInputs& in) {
    CompileReport report;
    report.bytes = in.cache.size();
    report.sha256 = _sha256(in.cache);
    report.source_sha256 =
        hex_lower(std::string_view(reinterpret_cast<const char*>(in.inputs.digest.data()), in.inputs.digest.size()));
    const DefinitionSections& definition = in.definition;
    report.character_id = definition.character_id;
    report.display_name = definition.display_name;
    report.donor = definition.character.donor;
    report.vehicle_mask = definition.character.vehicle_mask;
    report.vertices = in.geometry.vertex_count;
    report.indices = in.geometry.indices.size();
    report.triangles = in.geometry.indices.size() / 3;
    report.primitives = in.primitives.size();
    report.lod_levels = in.graph.level_count();

    const TextureCounters& textures = in.materials.counters;
    report.materials = in.materials.materials.size();
    report.textures = in.materials.textures.size();
    report.encoded_texture_bytes = in.materials.texture_data.size();
    report.decoded_texture_bytes = textures.decoded_texture_bytes;
    report.ktx2_texture_count = textures.ktx2_texture_count;
    report.ktx2_source_bytes = textures.ktx2_source_bytes;
    report.ktx2_etc1s_count = textures.ktx2_etc1s_count;
    report.ktx2_uastc_count = textures.ktx2_uastc_count;
    const auto& mips = textures.ktx2_mip_levels;
    if (!mips.empty()) {
        report.ktx2_mip_levels_min = *std::min_element(mips.begin(), mips.end());
        report.ktx2_mip_levels_max = *std::max_element(mips.begin(), mips.end());
    }

    const TangentCounters& tangents = in.geometry.counters;
    report.authored_tangent_primitives = tangents.authored_primitives;
    report.generated_tangent_primitives = tangents.generated_primitives;
    report.authored_tangent_repaired_vertices = tangents.authored_repaired_vertices;
    report.generated_tangent_degenerate_uv_triangles = tangents.degenerate_uv_triangles;
    report.tangent_fallback_vertices = tangents.fallback_vertices;
    report.normal_map_tangent_fallback_vertices = textures.normal_map_tangent_fallback_vertices;

    report.nodes = in.nodes.records.size();
    report.skins = in.skins.skins.size();
    report.joints = in.skins.joints.size();
    report.animations = in.animations.animations.size();
    report.animation_channels = in.animations.channels.size();
    report.motion_channels = in.animations.motion_channels;
    report.static_animations = in.animations.static_animations;
    report.disabled_semantics = disabled_semantics(in.inputs.manifest);
    report.semantic_mask = definition.semantic_mask;
    report.disabled_semantic_mask = definition.disabled_semantic_mask;
    report.animation_keys = in.animations.keys.size();
    for (const auto& primitive : in.primitives) {
        const std::size_t level = std::min<std::size_t>(primitive.lod_level, REPORT_LOD_LEVELS - 1);
        report.lod_vertices[level] += primitive.vertex_count;
        report.lod_triangles[level] += primitive.index_count / 3;
        report.lod_primitives[level] += 1;
    }

    const CalibrationRecord& calibration = definition.calibration;
    report.semantics = definition.semantics.size();
    report.sockets = definition.sockets.size();
    report.source_schema = definition.source_schema;
    report.source_forward = definition.source_forward;
    report.source_height_m = calibration.source_height;
    report.target_height_m = calibration.target_height;
    report.ground_anchor_m = calibration.ground_anchor;
    report.attachment_contexts = definition.attachment_contexts;
    report.calibration_explicit = definition.calibration_explicit;
    if (definition.identity) {
        report.identity_portrait = true;
        report.identity_names = definition.identity->shown_names;
        report.identity_portrait_bytes = definition.identity->portrait.size();
        report.minimap_rgb = definition.identity->minimap_rgb;
    }
    if (definition.rig) {
        report.rig_mode = definition.rig->mode;
        report.rig_reviewed = definition.rig->rig.reviewed != 0;
        report.rig_roles = definition.rig->roles.size();
        report.rig_role_mask = definition.rig->rig.role_mask;
    }
    report.joint_constraints = definition.joint_constraints.size();
    report.secondary_chains = definition.secondary_chains.size();
    report.secondary_joints = definition.secondary_joints.size();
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
