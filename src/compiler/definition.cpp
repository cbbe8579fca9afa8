/*
 * Builds the character definition sections from the manifest and the policy inspection's report.
 * These are the character and calibration records, then the semantic, socket and attachment
 * records, then rig, secondary motion, identity and provenance. All of their text is interned in
 * one shared StringTable. build_definition fixes the order: build_character runs first because it
 * returns the presentation contexts that build_attachments consumes, and it sets the vehicle mask
 * those contexts depend on. Sockets resolve names against the compiled node table. Every refusal
 * is a CompileError naming the manifest path or the scene fact at fault. Records follow fixed
 * orders (context ids, sorted keys), so equal inputs intern and emit identically.
 */
#include "compiler/definition.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "compiler/animations.hpp"
#include "compiler/manifest_values.hpp"
#include "foundation/text.hpp"
#include "probe/constants.hpp"

namespace orvo::compiler {
namespace {

// Schemas v2 to v5 carry an explicit, calibrated presentation.
bool explicit_calibration(const JsonValue& manifest) {
    // subspan(1) skips only the first listed schema. The test therefore relies on the
    // transform-presentation schema being that first entry.
    return manifest_schema_in(manifest, std::span(probe::PACKAGE_SCHEMAS).subspan(1));
}

std::uint32_t vehicle_mask(const JsonValue* gameplay) {
    const JsonValue* vehicles = member(gameplay, "vehicles");
    // Anything other than an array is refused here, whether the member is absent or has the wrong
    // type.
    if (vehicles == nullptr || !vehicles->is_array()) {
        throw CompileError("manifest.gameplay.vehicles must be a non-empty array");
    }
    std::uint32_t mask = 0;
    for (const auto& vehicle : vehicles->as_array()) {
        // A non-string entry and an unknown vehicle name both become nullopt and share one
        // refusal.
        const auto bit = vehicle.is_string() ? lookup(VEHICLE_BITS, vehicle.as_string()) : std::nullopt;
        if (!bit) throw CompileError("manifest.gameplay.vehicles contains an unsupported vehicle");
        mask |= *bit;  // vehicles are distinct, so the OR is their sum
    }
    return mask;
}

struct SceneBounds {
    Vec3 min{};
    Vec3 max{};
};

// The scene-world bounds of the policy inspection.
SceneBounds scene_bounds(const JsonValue& report) {
    // Reads one three-number corner. An absent key, a length other than 3, a non-number or a
    // non-finite coordinate returns false. A partly written `out` does no harm, because the caller
    // then throws.
    auto corner = [&report](std::string_view key, Vec3& out) {
        const JsonValue* value = report.find(key);
        if (value == nullptr || !value->is_array() || value->as_array().size() != 3) return false;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const JsonValue& number = value->as_array()[axis];
            if (!number.is_number() || !std::isfinite(number.as_double())) return false;
            out[axis] = number.as_double();
        }
        return true;
    };
    SceneBounds bounds;
    // Short-circuit: bbox_max is not read when bbox_min has already failed. Either failure gives
    // the same refusal.
    if (!corner("bbox_min", bounds.min) || !corner("bbox_max", bounds.max)) {
        throw CompileError("character scene has no finite world-space bounds");
    }
    return bounds;
}

// One presentation context as the attachment record will hold it.
struct Context {
    std::uint32_t id = 0;
    // Views the name held in CONTEXT_IDS, not manifest text.
    std::string_view name;
    std::string anchor;
    Vec3 translation{};
    // The identity quaternion in x, y, z, w order, which implied contexts keep.
    Vec4 rotation{0.0, 0.0, 0.0, 1.0};
    double scale = 1.0;
};

constexpr std::string_view GROUND_ANCHOR = "ground";
constexpr std::string_view SEAT_ANCHOR = "seat";

// The manifest's contexts (calibrated presentation), in context-id order.
std::vector<Context> explicit_contexts(const JsonValue* presentation) {
    const JsonValue* contexts = member(presentation, "contexts");
    if (contexts == nullptr || !contexts->is_object()) {
        throw CompileError("manifest.presentation.contexts object is required");
    }
    std::vector<Context> out;
    // Walking CONTEXT_IDS instead of the manifest object gives context-id order. Manifest contexts
    // whose names are not in the table are ignored.
    for (const auto& [name, id] : CONTEXT_IDS) {
        const JsonValue* context = contexts->find(name);
        if (context == nullptr) continue;
        const std::string prefix = "manifest.presentation.contexts." + std::string(name);
        Context entry{id, name, {}};
        entry.anchor = manifest_text(member(context, "anchor"), prefix + ".anchor");
        entry.translation = manifest_vector<3>(member(context, "translation_m"), prefix + ".translation_m");
        entry.rotation = manifest_vector<4>(member(context, "rotation_xyzw"), prefix + ".rotation_xyzw");
        // Only scale gets a default here, 1.0 when absent.
        entry.scale = manifest_number(member(context, "scale"), prefix + ".scale", 1.0);
        out.push_back(std::move(entry));
    }
    return out;
}

// The contexts of a transform presentation (v1): "select" on the ground and each vehicle on its
// seat, with neutral adjustments, in context-id order.
std::vector<Context> implied_contexts(std::uint32_t vehicles) {
    std::vector<Context> out;
    for (const auto& [name, id] : CONTEXT_IDS) {
        const auto bit = lookup(VEHICLE_BITS, name);
        // Contexts without a VEHICLE_BITS entry are always kept, on the ground anchor. A vehicle
        // context appears only when its bit is in the mask.
        if (bit && (vehicles & *bit) == 0) continue;
        out.push_back(Context{id, name, std::string(bit ? SEAT_ANCHOR : GROUND_ANCHOR)});
    }
    return out;
}

// The character step: the definition transform, the calibration inputs and the character record.
std::vector<Context> build_character(const DefinitionInputs& inputs, StringTable& strings, DefinitionSections& out) {
    const JsonValue& manifest = inputs.manifest;
    const JsonValue* gameplay = manifest.find("gameplay");
    const JsonValue* presentation = manifest.find("presentation");
    CharacterRecord& character = out.character;
    CalibrationRecord& calibration = out.calibration;
    character.vehicle_mask = vehicle_mask(gameplay);

    const SceneBounds bounds = scene_bounds(inputs.policy_report);
    // The height is the Y extent of the world bounds: a bbox_min y of 0.0 and a bbox_max y of 1.8
    // give 1.8.
    const double height = bounds.max[1] - bounds.min[1];
    // The negated comparison also refuses NaN. isfinite catches the infinite difference that two
    // huge finite corners can produce.
    if (!std::isfinite(height) || !(height > MIN_SOURCE_HEIGHT)) {
        throw CompileError("character scene height is too small to calibrate");
    }
    std::vector<Context> contexts;
    out.calibration_explicit = explicit_calibration(manifest);
    if (out.calibration_explicit) {
        out.source_forward =
            manifest_text(member(presentation, "source_forward"), "manifest.presentation.source_forward");
        const auto rotation = lookup(SOURCE_FORWARD_ROTATIONS, out.source_forward);
        if (!rotation) throw CompileError("manifest.presentation.source_forward must be +z, -z, +x, or -x");
        calibration.target_height =
            manifest_number(member(presentation, "target_height_m"), "manifest.presentation.target_height_m");
        // Explicit schemas normalise the model to unit height. A height of 1.8 gives a scale of
        // about 0.556 on each axis, so defined_height comes out about 1.0 and target_height
        // carries the real size.
        character.definition_scale = {1.0 / height, 1.0 / height, 1.0 / height};
        character.definition_translation = {0.0, 0.0, 0.0};
        character.definition_rotation = *rotation;
        contexts = explicit_contexts(presentation);
    } else {
        // Transform manifests name no forward axis. Recording +z keeps the SOURCE_FORWARD_IDS
        // lookup below from failing.
        out.source_forward = "+z";
        character.definition_scale = manifest_vector<3>(member(presentation, "scale"), "manifest.presentation.scale");
        character.definition_translation =
            manifest_vector<3>(member(presentation, "translation_m"), "manifest.presentation.translation_m");
        character.definition_rotation =
            manifest_vector<4>(member(presentation, "rotation_xyzw"), "manifest.presentation.rotation_xyzw");
        // Transform schemas derive the target from their own Y scale: a height of 1.8 with a Y
        // scale of 0.5 gives 0.9.
        calibration.target_height = height * character.definition_scale[1];
        contexts = implied_contexts(character.vehicle_mask);
    }

    const JsonValue* donor = member(gameplay, "donor");
    // An absent donor, a non-string donor and an unknown name all become nullopt.
    const auto donor_id = donor != nullptr && donor->is_string() ? lookup(DONOR_IDS, donor->as_string()) : std::nullopt;
    if (!donor_id) throw CompileError("manifest.gameplay.donor must name a built-in racer");
    out.character_id = manifest_text(manifest.find("id"), "manifest.id");
    out.display_name = manifest_text(manifest.find("display_name"), "manifest.display_name");
    character.id = strings.add(out.character_id);
    character.display_name = strings.add(out.display_name);
    character.donor = *donor_id;
    character.renderer_profile =
        strings.add(manifest_text(manifest.find("renderer_profile"), "manifest.renderer_profile"));
    character.lod_bias = manifest_number(member(presentation, "lod_bias"), "manifest.presentation.lod_bias", 0.0);

    calibration.bounds_min = bounds.min;
    calibration.bounds_max = bounds.max;
    // The ground anchor is the centre of the footprint at the lowest Y. Corners (-0.4, 0, -0.2)
    // and (0.4, 1.8, 0.2) give (0, 0, 0).
    calibration.ground_anchor = {(bounds.min[0] + bounds.max[0]) * 0.5, bounds.min[1],
                                 (bounds.min[2] + bounds.max[2]) * 0.5};
    calibration.source_height = height;
    // This dereference is unchecked. It relies on SOURCE_FORWARD_IDS holding +z and every key that
    // SOURCE_FORWARD_ROTATIONS accepts.
    calibration.source_forward = *lookup(SOURCE_FORWARD_IDS, out.source_forward);
    calibration.explicit_calibration = out.calibration_explicit ? 1 : 0;
    calibration.defined_height = height * character.definition_scale[1];
    out.source_schema = manifest_text(manifest.find("schema"), "manifest.schema");
    return contexts;
}

// The entries of a manifest object sorted by key (code point order, which is byte order in UTF-8).
std::vector<std::pair<std::string_view, const JsonValue*>> sorted_entries(const JsonValue* object) {
    std::vector<std::pair<std::string_view, const JsonValue*>> entries;
    // A null object yields an empty list. Callers pass results of object_or_absent here.
    if (object != nullptr) {
        for (const auto& entry : object->as_object()) entries.emplace_back(entry.key, &entry.value);
    }
    // Sorting makes the record order and the string-table order independent of how the manifest
    // object stored its keys.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

std::uint32_t semantic_flags(std::string_view semantic) {
    const bool one_shot =
        std::find(ONE_SHOT_SEMANTICS.begin(), ONE_SHOT_SEMANTICS.end(), semantic) != ONE_SHOT_SEMANTICS.end();
    // Only ONE_SHOT_SEMANTICS play once. Any other semantic, unknown names included, gets
    // SEMANTIC_LOOPS.
    return one_shot ? 0 : SEMANTIC_LOOPS;
}

double semantic_blend(std::string_view semantic) {
    // Steering gets its own blend time. Every other semantic uses the default.
    return semantic == STEER_SEMANTIC ? STEER_BLEND_SECONDS : DEFAULT_BLEND_SECONDS;
}

// The semantics step: "fallback" first, then every mapped state in code-point order, disabled ones
// flagged.
void build_semantics(const JsonValue& manifest, StringTable& strings, DefinitionSections& out) {
    const JsonValue* animations = manifest.find("animations");
    const std::string& fallback = manifest_text(member(animations, "fallback"), "manifest.animations.fallback");
    SemanticRecord first;
    first.semantic = strings.add(FALLBACK_SEMANTIC);
    // The bind-pose fallback marker is replaced by the BIND_POSE_CLIP name, so the record names an
    // actual clip rather than the marker.
    first.clip = strings.add(fallback == probe::BIND_POSE_FALLBACK ? std::string(BIND_POSE_CLIP) : fallback);
    first.flags = semantic_flags(FALLBACK_SEMANTIC);
    first.blend = semantic_blend(FALLBACK_SEMANTIC);
    out.semantics.push_back(first);
    // The fallback bit is always set and is never counted as disabled. The dereference relies on
    // SEMANTIC_MASK_BITS listing FALLBACK_SEMANTIC.
    out.semantic_mask = *lookup(SEMANTIC_MASK_BITS, FALLBACK_SEMANTIC);
    out.disabled_semantic_mask = 0;

    const JsonValue* states = object_or_absent(member(animations, "states"), "manifest.animations.states");
    const JsonValue* disabled = member(animations, "disabled_states");
    // A linear scan for each state. A disabled_states value that is absent or not an array
    // disables nothing, and non-string entries never match.
    auto is_disabled = [disabled](std::string_view semantic) {
        if (disabled == nullptr || !disabled->is_array()) return false;
        const auto& names = disabled->as_array();
        return std::any_of(names.begin(), names.end(), [semantic](const JsonValue& name) {
            return name.is_string() && name.as_string() == semantic;
        });
    };
    for (const auto& [semantic, clip] : sorted_entries(states)) {
        SemanticRecord record;
        record.flags = semantic_flags(semantic);
        record.blend = semantic_blend(semantic);
        // A semantic without a mask bit contributes 0: it still gets a record but leaves both
        // masks unchanged.
        const std::uint32_t bit = lookup(SEMANTIC_MASK_BITS, semantic).value_or(0);
        // A disabled state is still emitted with its clip, but flagged, and its bit goes to
        // disabled_semantic_mask instead of semantic_mask.
        if (is_disabled(semantic)) {
            record.flags |= SEMANTIC_DISABLED;
            out.disabled_semantic_mask |= bit;
        } else {
            out.semantic_mask |= bit;
        }
        record.semantic = strings.add(semantic);
        record.clip = strings.add(manifest_text(clip, "manifest.animations.states." + std::string(semantic)));
        out.semantics.push_back(record);
    }
}

// The sockets step: every socket names a compiled node.
void build_sockets(const DefinitionInputs& inputs, StringTable& strings, DefinitionSections& out) {
    const JsonValue* sockets = object_or_absent(inputs.manifest.find("sockets"), "manifest.sockets");
    for (const auto& [semantic, value] : sorted_entries(sockets)) {
        const std::string& name = manifest_text(value, "manifest.sockets." + std::string(semantic));
        // The lookup matches the exact node name in the compiled node table, so a socket can only
        // point at a node that table holds.
        const auto node = _node_named(inputs.nodes, name);
        if (!node) {
            throw CompileError("socket " + orvo::quoted(semantic) + " names missing node " + orvo::quoted(name));
        }
        // Records follow the sorted socket keys. Only the semantic and the node index are kept;
        // the node's name is not interned.
        out.sockets.push_back(SocketRecord{strings.add(semantic), *node});
    }
}

// The attachments step: one attachment record per context, in context-id order.
void build_attachments(const std::vector<Context>& contexts, StringTable& strings, DefinitionSections& out) {
    for (const auto& context : contexts) {
        AttachmentRecord record;
        record.context = context.id;
        record.anchor = strings.add(context.anchor);
        record.translation = context.translation;
        record.rotation = context.rotation;
        record.scale = context.scale;
        // Only the ground anchor sets ATTACHMENT_GROUND. A seat or any other explicit anchor
        // leaves `ground` at 0.
        record.ground = context.anchor == GROUND_ANCHOR ? ATTACHMENT_GROUND : 0;
        out.attachments.push_back(record);
        // attachment_contexts mirrors the records one for one and in the same order, for the
        // compile report.
        out.attachment_contexts.emplace_back(context.name);
    }
}

// The provenance step: licence expression, attribution and source URL.
void build_provenance(const JsonValue& manifest, StringTable& strings, DefinitionSections& out) {
    const JsonValue* license = manifest.find("license");
    out.provenance.license = strings.add(manifest_text(member(license, "spdx"), "manifest.license.spdx"));
    out.provenance.attribution =
        strings.add(manifest_text(member(license, "attribution"), "manifest.license.attribution"));
    out.provenance.source_url =
        strings.add(manifest_text(member(license, "source_url"), "manifest.license.source_url"));
}

}  // namespace

std::optional<std::uint32_t> _node_named(const NodeTable& nodes, std::string_view name) {
    // Builds a std::string for the find. An absent name gives nullopt; a present one gives the
    // node index stored under it.
    const auto found = nodes.names.find(std::string(name));
    if (found == nodes.names.end()) return std::nullopt;
    return found->second;
}

DefinitionSections build_definition(const DefinitionInputs& inputs, StringTable& strings) {
    DefinitionSections out;
    const std::vector<Context> contexts = build_character(inputs, strings, out);
    build_semantics(inputs.manifest, strings, out);
    build_sockets(inputs, strings, out);
    build_attachments(contexts, strings, out);
    // The calibration record was filled with the character record; it adds no text.
    _build_rig(inputs, strings, out);
    _build_secondary_motion(inputs, strings, out);
    _build_identity(inputs, strings, out);
    build_provenance(inputs.manifest, strings, out);
    return out;
}

}  // namespace orvo::compiler
