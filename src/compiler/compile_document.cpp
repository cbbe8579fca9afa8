/*
 * Compiles an inspected document into the cache file and its report. The node graph and node
 * records are built once, and then an in-place path is tried first: it plans the geometry, runs
 * the later steps on that plan, lays the file out, and writes the vertex and index records
 * straight into it. When anything before the layout throws, the ordinary path builds the geometry
 * in memory, reruns the later steps, and assembles the file from borrowed sections. The string
 * table and payload budget are threaded through every step in a fixed order, so that order decides
 * the string offsets and which refusal is reported.
 */
#include "compiler/compile_document.hpp"

#include <algorithm>
#include <optional>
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

// Yields null for a missing or non-object outer member instead of throwing, so callers treat a
// malformed shape as absent.
const JsonValue* manifest_member(const JsonValue& manifest, std::string_view object, std::string_view key) {
    const JsonValue* outer = manifest.find(object);
    return outer != nullptr && outer->is_object() ? outer->find(key) : nullptr;
}

// Only a text equal to probe::BIND_POSE_FALLBACK asks; a missing member, a non-text value or any
// other text does not.
bool asks_for_bind_pose(const JsonValue& manifest) {
    const JsonValue* fallback = manifest_member(manifest, "animations", "fallback");
    return fallback != nullptr && fallback->is_string() && fallback->as_string() == probe::BIND_POSE_FALLBACK;
}

// Where the vertex and index sections sit in the list below (the string table comes first).
constexpr std::size_t VERTEX_SECTION = 1;
constexpr std::size_t INDEX_SECTION = 2;

// The file's sections in order, the vertex and index sections given.
std::vector<Section> section_list(const StringTable& strings, Section vertices, Section indices,
                                  const std::vector<PrimitiveRecord>& primitives, const MaterialSections& materials,
                                  const NodeTable& nodes, const SkinSections& skins,
                                  const AnimationSections& animations, const DefinitionSections& definition) {
    std::vector<Section> sections;
    // The table is borrowed, so it must be complete and still alive at assembly; every step that
    // adds strings has run before section_list is called.
    sections.push_back(borrowed_byte_section(SECTION_STRINGS, strings.bytes()));
    sections.push_back(std::move(vertices));
    sections.push_back(std::move(indices));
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
    // Optional sections appear only when present, so the section count varies; _lay_out refuses a
    // list longer than ORCC_SECTION_SLOTS.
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

// Holds references only, so it must not outlive the objects passed to compile_report.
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
            // Non-text entries are skipped silently, and a missing or non-array member yields an
            // empty list.
            if (state.is_string()) disabled.insert(state.as_string());
        }
    }
    return {disabled.begin(), disabled.end()};
}

CompileReport compile_report(const ReportInputs& in) {
    CompileReport report;
    report.bytes = in.cache.size();
    // Hashes the finished bytes, so the report can only be made after the header and checksum are
    // written.
    report.sha256 = _sha256(in.cache);
    // Two lowercase hex characters per digest byte.
    report.source_sha256 =
        hex_lower(std::string_view(reinterpret_cast<const char*>(in.inputs.digest.data()), in.inputs.digest.size()));
    const DefinitionSections& definition = in.definition;
    report.character_id = definition.character_id;
    report.display_name = definition.display_name;
    report.donor = definition.character.donor;
    report.vehicle_mask = definition.character.vehicle_mask;
    report.vertices = in.geometry.vertex_count;
    report.indices = in.geometry.index_count;
    // Integer division: 9 indices give 3 triangles, and any remainder would be dropped.
    report.triangles = in.geometry.index_count / 3;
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
    // The range is set only when some KTX2 mip count was recorded; otherwise both fields keep
    // their defaults.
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
        // Levels past the last bucket are folded into it: with four buckets, a primitive at level
        // 6 is counted in bucket 3.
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

// The steps that follow the geometry, made from its shape: none of them reads a vertex or index record.
struct LaterSteps {
    std::vector<PrimitiveRecord> primitives;
    MaterialSections materials;
    SkinSections skins;
    AnimationSections animations;
    DefinitionSections definition;
};

// Runs either on the geometry plan or on the built geometry; only the shape counts are read.
LaterSteps later_steps(const CompileInputs& inputs, const AccessorReader& reader, const NodeGraph& graph,
                       const NodeTable& nodes, const Geometry& geometry, StringTable& strings, PayloadBudget& budget) {
    const JsonValue& document = inputs.document;
    LaterSteps steps;
    steps.primitives = build_primitive_records(document, geometry, graph.lod_levels);
    steps.materials = build_materials(document, inputs.binary, geometry, strings, budget);
    // Skins come before animations, which need the skins' joint nodes, and before the definition,
    // which reads them too.
    steps.skins = build_skins(document, reader, nodes, strings, budget);
    steps.animations =
        build_animations(document, reader, nodes.records.size(), steps.skins.joint_nodes, strings, budget);
    // Appended after the document's own clips, since it adds to the animation sections and reads
    // the first skin.
    if (asks_for_bind_pose(inputs.manifest)) add_bind_pose_fallback(steps.animations, steps.skins, nodes, strings);
    steps.definition = build_definition(
        DefinitionInputs{inputs.manifest, inputs.policy_report, graph, nodes, steps.skins, inputs.portrait}, strings);
    return steps;
}

// The report hashes result.bytes after the move, so it sees the storage that is returned.
CompiledCache finish(const CompileInputs& inputs, std::string bytes, const NodeGraph& graph, const NodeTable& nodes,
                     const Geometry& geometry, const LaterSteps& steps) {
    CompiledCache result;
    result.bytes = std::move(bytes);
    result.report =
        compile_report(ReportInputs{inputs, result.bytes, graph, geometry, steps.primitives, steps.materials, nodes,
                                    steps.skins, steps.animations, steps.definition});
    return result;
}

// The compile that writes the vertex and index records straight into the cache file, so that the largest
// sections are neither held twice nor copied. The steps after the geometry run first, on the geometry's
// planned shape; the file is laid out and allocated; then the geometry step fills its two sections. A
// refusal of the geometry step is then the first refusal the ordinary order would meet too, since every
// later step has accepted the document. When planning or a later step refuses, nothing is returned and
// the ordinary order runs from the same state (`strings` and `budget` are copies), so the steps' order
// decides which refusal is reported, exactly as before.
std::optional<CompiledCache> compile_in_place(const CompileInputs& inputs, const AccessorReader& reader,
                                              const NodeGraph& graph, const NodeTable& nodes, StringTable strings,
                                              PayloadBudget budget) {
    const JsonValue& document = inputs.document;
    // Declared outside the try block so that they are still alive for the geometry build and
    // _complete.
    Geometry plan;
    LaterSteps steps;
    std::vector<Section> sections;
    CacheFile file;
    // Every exception is swallowed here, including CompileError; the ordinary path meets the same
    // refusal and reports it itself.
    try {
        plan = _plan_geometry(document, reader, budget);
        steps = later_steps(inputs, reader, graph, nodes, plan, strings, budget);
        sections =
            section_list(strings,
                         in_place_section(SECTION_VERTICES, plan.vertex_count, VERTEX_FORMAT_BYTES,
                                          plan.vertex_count * VERTEX_FORMAT_BYTES),
                         in_place_section(SECTION_INDICES, plan.index_count, INDEX_FORMAT_BYTES,
                                          plan.index_count * INDEX_FORMAT_BYTES),
                         steps.primitives, steps.materials, nodes, steps.skins, steps.animations, steps.definition);
        // Allocates the whole zero-filled file, or throws for too many sections or a file over the
        // cap.
        file = _lay_out(sections);
    } catch (...) {
        return std::nullopt;
    }
    // Runs outside the try, so its refusal propagates directly; the plan's counts size the target,
    // so it fills exactly the space reserved for the two sections.
    const Geometry geometry =
        _build_geometry_into(document, reader,
                             GeometryTarget{file.bytes.data() + file.layout.offsets[VERTEX_SECTION], plan.vertex_count,
                                            file.bytes.data() + file.layout.offsets[INDEX_SECTION], plan.index_count});
    // Set only now because it needs the built vertices, which the plan does not hold.
    steps.materials.counters.normal_map_tangent_fallback_vertices = _normal_map_fallback_vertices(document, geometry);
    // The in-place sections pack nothing, so _complete leaves the geometry bytes untouched and
    // writes the other payloads, the checksum and the header.
    _complete(file, sections, inputs.digest);
    return finish(inputs, std::move(file.bytes), graph, nodes, geometry, steps);
}

}  // namespace

CompiledCache _compile_document(const CompileInputs& inputs) {
    const JsonValue& document = inputs.document;
    const AccessorReader reader(document, inputs.binary);
    StringTable strings;
    PayloadBudget budget;

    // Built before either path, so the node names enter the string table first and get the same
    // offsets in both paths.
    const NodeGraph graph = build_node_graph(document);
    const NodeTable nodes = build_node_records(document, graph, strings);
    // strings and budget are passed by value, so a failed in-place attempt leaves these originals
    // unchanged for the ordinary path.
    if (std::optional<CompiledCache> compiled = compile_in_place(inputs, reader, graph, nodes, strings, budget)) {
        return std::move(*compiled);
    }
    // Holds every vertex and index record in memory, unlike the in-place path.
    const Geometry geometry = build_geometry(document, reader, budget);
    const LaterSteps steps = later_steps(inputs, reader, graph, nodes, geometry, strings, budget);
    // The vertex bytes and index records are borrowed from geometry, which stays alive until
    // _assemble returns.
    std::string bytes = _assemble(
        section_list(strings,
                     packed_record_section(SECTION_VERTICES, geometry.vertex_count, VERTEX_FORMAT_BYTES,
                                           std::string_view(geometry.vertices.data(), geometry.vertices.size())),
                     record_section(SECTION_INDICES, geometry.indices), steps.primitives, steps.materials, nodes,
                     steps.skins, steps.animations, steps.definition),
        inputs.digest);
    return finish(inputs, std::move(bytes), graph, nodes, geometry, steps);
}

}  // namespace orvo::compiler
