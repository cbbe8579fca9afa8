#include "compiler/definition.hpp"

#include "compiler/animations.hpp"
#include "compiler/identifiers.hpp"
#include "probe/constants.hpp"

namespace orvo::compiler {
namespace {

const JsonValue* member(const JsonValue& object, std::string_view key) {
    return object.is_object() ? object.find(key) : nullptr;
}

std::uint32_t add_text(StringTable& strings, const JsonValue* value) {
    static const JsonValue empty("");
    return strings.add(value == nullptr ? empty : *value);
}

}  // namespace

// Interim form: the character record's names, donor and vehicle mask, the "fallback" semantic and the
// provenance record are written; the definition transform, calibration, the remaining semantics,
// sockets, attachments, identity, rig and secondary motion keep neutral values until their
// cross-checks are built. The texts already added keep their final order (id, display name,
// renderer profile, "fallback" and its clip, ..., licence expression, attribution, source URL).
DefinitionSections build_definition(const DefinitionInputs& inputs, StringTable& strings) {
    const JsonValue& manifest = inputs.manifest;
    DefinitionSections sections;

    const JsonValue* gameplay = member(manifest, "gameplay");
    const JsonValue* vehicles = gameplay != nullptr ? member(*gameplay, "vehicles") : nullptr;
    if (vehicles != nullptr && vehicles->is_array()) {
        for (const auto& vehicle : vehicles->as_array()) {
            if (vehicle.is_string())
                sections.character.vehicle_mask |= lookup(VEHICLE_BITS, vehicle.as_string()).value_or(0);
        }
    }
    const JsonValue* donor = gameplay != nullptr ? member(*gameplay, "donor") : nullptr;
    if (donor != nullptr && donor->is_string())
        sections.character.donor = lookup(DONOR_IDS, donor->as_string()).value_or(0);
    sections.character.id = add_text(strings, member(manifest, "id"));
    sections.character.display_name = add_text(strings, member(manifest, "display_name"));
    sections.character.renderer_profile = add_text(strings, member(manifest, "renderer_profile"));

    const JsonValue* schema = member(manifest, "schema");
    const bool v1 = schema == nullptr || !schema->is_string() || schema->as_string() == probe::PACKAGE_SCHEMA_V1;
    sections.calibration_explicit = !v1;
    const JsonValue* presentation = member(manifest, "presentation");
    const JsonValue* forward = presentation != nullptr ? member(*presentation, "source_forward") : nullptr;
    if (!v1 && forward != nullptr && forward->is_string()) sections.source_forward = forward->as_string();

    const JsonValue* animations = member(manifest, "animations");
    const JsonValue* fallback = animations != nullptr ? member(*animations, "fallback") : nullptr;
    const bool bind_pose =
        fallback != nullptr && fallback->is_string() && fallback->as_string() == probe::BIND_POSE_FALLBACK;
    SemanticRecord fallback_record;
    fallback_record.semantic = strings.add(std::string_view("fallback"));
    fallback_record.clip = bind_pose ? strings.add(BIND_POSE_CLIP) : add_text(strings, fallback);
    fallback_record.flags = SEMANTIC_LOOPS;
    sections.semantics.push_back(fallback_record);

    const JsonValue* license = member(manifest, "license");
    static const JsonValue no_license = JsonValue::object();
    if (license == nullptr) license = &no_license;
    sections.provenance.license = add_text(strings, member(*license, "spdx"));
    sections.provenance.attribution = add_text(strings, member(*license, "attribution"));
    sections.provenance.source_url = add_text(strings, member(*license, "source_url"));
    return sections;
}

}  // namespace orvo::compiler
