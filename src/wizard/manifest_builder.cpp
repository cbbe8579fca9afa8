#include "wizard/manifest_builder.hpp"

#include <algorithm>
#include <map>

#include "foundation/bounded.hpp"
#include "foundation/errors.hpp"
#include "foundation/text.hpp"
#include "probe/constants.hpp"
#include "probe/glb/glb_container.hpp"
#include "probe/glb/glb_report.hpp"
#include "probe/manifest/manifest.hpp"
#include "wizard/glb_names.hpp"
#include "wizard/name_choice.hpp"

namespace orvo::wizard {
namespace {

using probe::ProbeError;

constexpr std::string_view STEER_SEMANTIC = "race.steer";
constexpr std::string_view STEER_NOTE =
    "race.steer is phase-driven: author full left at 0, neutral at 0.5, and full right at 1";
constexpr std::string_view FORWARD_NOTE =
    "Confirm source_forward visually; mesh facing cannot be inferred reliably from geometry";
constexpr std::string_view ANCHOR_NOTE =
    "Select is ground-anchored; vehicle contexts are pelvis/seat-anchored independently";
constexpr std::string_view SELECT_CONTEXT = "select";
constexpr std::string_view GROUND_ANCHOR = "ground";
constexpr std::string_view SEAT_ANCHOR = "seat";
constexpr double CONTEXT_SCALE = 1.0;
constexpr double LOD_BIAS = 0.0;

JsonValue text_array(const std::vector<std::string>& texts) {
    JsonValue array = JsonValue::array();
    for (const auto& text : texts) array.push_back(text);
    return array;
}

template <std::size_t N>
JsonValue real_array(const std::array<double, N>& values) {
    JsonValue array = JsonValue::array();
    for (double value : values) array.push_back(value);
    return array;
}

std::string chosen_fallback(const ManifestRequest& request, const std::vector<std::string>& clips) {
    if (!request.fallback_clip) return infer_fallback(clips);
    const std::string& given = *request.fallback_clip;
    if (given != probe::BIND_POSE_FALLBACK && std::find(clips.begin(), clips.end(), given) == clips.end()) {
        throw ProbeError("selected fallback animation " + orvo::quoted(given) + " does not exist in the GLB");
    }
    return given;
}

JsonValue inferred_states(const std::vector<std::string>& clips) {
    JsonValue states = JsonValue::object();
    for (const auto& row : CLIP_ALIASES) {
        if (auto clip = choose(clips, row.aliases)) states.set(row.name, *clip);
    }
    return states;
}

bool is_socket_name(std::string_view name) {
    return std::any_of(SOCKET_ALIASES.begin(), SOCKET_ALIASES.end(),
                       [name](const AliasRow& row) { return row.name == name; });
}

// The inferred sockets with the overrides applied; every override key is checked before any node.
JsonValue chosen_sockets(const ManifestRequest& request, const std::vector<std::string>& nodes) {
    JsonValue sockets = JsonValue::object();
    for (auto& [socket, node] : infer_sockets(nodes)) sockets.set(socket, node);
    std::vector<std::string> unknown;
    for (const auto& [socket, node] : request.socket_overrides) {
        if (!is_socket_name(socket)) unknown.push_back(socket);
    }
    if (!unknown.empty()) {
        std::sort(unknown.begin(), unknown.end());
        unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
        throw ProbeError("unknown socket override(s): " + join_lines(unknown, ", "));
    }
    for (const auto& [socket, node] : request.socket_overrides) {
        if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) {
            throw ProbeError("selected " + socket + " socket node " + orvo::quoted(node) +
                             " does not exist in the GLB");
        }
        sockets.set(socket, node);
    }
    std::vector<std::string> missing;
    for (auto required : {"seat", "head"}) {
        if (!sockets.contains(required)) missing.emplace_back(required);
    }
    if (!missing.empty()) {
        throw ProbeError("could not infer required socket node(s): " + join_lines(missing, ", ") +
                         "; name the intended nodes or edit the manifest manually");
    }
    return sockets;
}

JsonValue attachment_context(std::string_view anchor) {
    return JsonValue::object({
        {"anchor", anchor},
        {"translation_m", real_array(std::array<double, 3>{0.0, 0.0, 0.0})},
        {"rotation_xyzw", real_array(IDENTITY_QUATERNION)},
        {"scale", CONTEXT_SCALE},
    });
}

JsonValue attachment_contexts(const std::vector<std::string>& vehicles) {
    JsonValue contexts = JsonValue::object({{std::string(SELECT_CONTEXT), attachment_context(GROUND_ANCHOR)}});
    for (const auto& vehicle : vehicles) contexts.set(vehicle, attachment_context(SEAT_ANCHOR));
    return contexts;
}

template <std::size_t N>
JsonValue missing_semantics(const std::array<std::string_view, N>& semantics, const JsonValue& states) {
    JsonValue missing = JsonValue::array();
    for (auto semantic : semantics) {
        if (!states.contains(semantic)) missing.push_back(semantic);
    }
    return missing;
}

JsonValue author_notes(const JsonValue& states) {
    JsonValue notes = JsonValue::array();
    if (states.contains(STEER_SEMANTIC)) notes.push_back(STEER_NOTE);
    notes.push_back(FORWARD_NOTE);
    notes.push_back(ANCHOR_NOTE);
    return notes;
}

// Y of a bounds corner of the report (character mode guarantees three finite numbers).
double bounds_y(const JsonValue& report, std::string_view key) {
    return report.find(key)->as_array().at(1).as_double();
}

}  // namespace

std::optional<std::string> character_readiness_refusal(const JsonValue& report) {
    std::vector<std::string> errors = probe::report_errors(report);
    if (errors.empty()) return std::nullopt;
    return std::string(NOT_CHARACTER_READY) + join_lines(errors);
}

BuiltManifest build_manifest(const ManifestRequest& request) {
    const std::string bytes = _read_bounded(request.model, probe::MAX_INPUT_BYTES, "GLB input");
    const JsonValue report = probe::inspect_glb_bytes(bytes, true);
    if (auto refusal = character_readiness_refusal(report)) throw ProbeError(*refusal);
    const probe::ParsedGlb parsed = probe::parse_glb(bytes);

    const std::vector<std::string> clips = clip_names(parsed.document);
    const std::vector<std::string> nodes = node_names(parsed.document);
    const std::string fallback = chosen_fallback(request, clips);
    const JsonValue states = inferred_states(clips);
    const JsonValue sockets = chosen_sockets(request, nodes);
    const JsonValue contexts = attachment_contexts(request.vehicles);

    JsonValue manifest = JsonValue::object({
        {"schema", probe::PACKAGE_SCHEMA},
        {"id", request.package_id},
        {"display_name", request.display_name},
        {"renderer_profile", probe::RENDERER_PROFILE},
        {"license",
         JsonValue::object(
             {{"spdx", request.spdx}, {"attribution", request.attribution}, {"source_url", request.source_url}})},
        {"animations", JsonValue::object({{"fallback", fallback}, {"states", states}})},
        {"gameplay", JsonValue::object({{"donor", request.donor}, {"vehicles", text_array(request.vehicles)}})},
        {"presentation", JsonValue::object({{"source_forward", request.source_forward},
                                            {"target_height_m", request.target_height_m},
                                            {"contexts", contexts},
                                            {"lod_bias", LOD_BIAS}})},
        {"sockets", sockets},
    });
    std::vector<std::string> problems = probe::validate_manifest(manifest, report);
    if (!problems.empty()) throw ProbeError("generated manifest is invalid: " + join_lines(problems));

    JsonValue decisions = JsonValue::object({
        {"fallback", fallback},
        {"mapped_states", states},
        {"missing_recommended_states", missing_semantics(probe::RECOMMENDED_RACE_SEMANTICS, states)},
        {"missing_select_states", missing_semantics(probe::RECOMMENDED_SELECT_SEMANTICS, states)},
        {"sockets", sockets},
        {"scene_world_bounds", JsonValue::array({*report.find("bbox_min"), *report.find("bbox_max")})},
        {"source_forward", request.source_forward},
        {"target_height_m", request.target_height_m},
        {"source_height_m", bounds_y(report, "bbox_max") - bounds_y(report, "bbox_min")},
        {"attachment_contexts", contexts},
        {"author_notes", author_notes(states)},
        {"warnings", *report.find("warnings")},
        {"identity_portrait", JsonValue()},
        {"rig", JsonValue()},
    });
    return {std::move(manifest), std::move(decisions)};
}

}  // namespace orvo::wizard
