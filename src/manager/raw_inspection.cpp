// The raw model's inventory: the facts and the reviewable choices of a GLB that arrived without a manifest.
#include <algorithm>
#include <cmath>
#include <set>

#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/raw_intake.hpp"
#include "manager/validation_boundary.hpp"
#include "probe/constants.hpp"
#include "probe/glb/glb_container.hpp"
#include "probe/glb/glb_report.hpp"
#include "probe/glb/glb_values.hpp"
#include "validator/validation.hpp"
#include "wizard/glb_names.hpp"
#include "wizard/manifest_builder.hpp"
#include "wizard/name_choice.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view RAW_MODEL_SUFFIX = ".glb";
constexpr std::string_view RAW_MODEL_CONTEXT = "raw character model";
constexpr std::string_view MSFT_LOD = "MSFT_lod";

// The extension is lowered with an ASCII-only mapping that does not depend on the locale.
// "Model.GLB" yields ".glb" and passes, while "model.glb.bak" yields ".bak" and fails.
bool has_glb_suffix(const fs::path& path) {
    std::string suffix = path.extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return suffix == RAW_MODEL_SUFFIX;
}

// A name of an array entry that is present must be a string: a number or object there is no name an author
// could pick.
void require_string_names(const JsonValue& document, std::string_view key, std::string_view what) {
    const JsonValue::Array& entries = probe::_array(document, key);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // Entries that are not objects, and objects without a name, are passed over; only a name
        // that is present but not a string is refused, reported with its array index.
        const JsonValue* name = entries[index].is_object() ? entries[index].find("name") : nullptr;
        if (name != nullptr && !name->is_string()) {
            throw ManagerError(std::string(what) + " " + std::to_string(index) + " name must be a string when present");
        }
    }
}

// 1 + the longest MSFT_lod "ids" list of any node.
std::size_t lod_levels(const JsonValue& document) {
    std::size_t longest = 0;
    for (const auto& node : probe::_array(document, "nodes")) {
        const JsonValue* extensions = node.is_object() ? node.find("extensions") : nullptr;
        const JsonValue* lod = extensions != nullptr ? extensions->find(MSFT_LOD) : nullptr;
        const JsonValue* ids = lod != nullptr ? lod->find("ids") : nullptr;
        if (ids != nullptr && ids->is_array()) longest = std::max(longest, ids->as_array().size());
    }
    return 1 + longest;
}

// A count equal to the maximum passes; only a count above it is refused, with both numbers in the
// message.
void check_count(std::size_t count, std::size_t maximum, std::string_view what) {
    if (count > maximum) {
        throw ManagerError("GLB exposes " + std::to_string(count) + " " + std::string(what) +
                           "; raw intake supports at most " + std::to_string(maximum) + " reviewable choices");
    }
}

void check_printable(const std::vector<std::string>& names, std::string_view label) {
    for (const auto& name : names) {
        // A name that is blank, or fails the bounded printable check at
        // RAW_INTAKE_MAX_CHOICE_BYTES, is refused and quoted in the message.
        if (is_blank_text(name) || !_bounded_printable_text(name, RAW_INTAKE_MAX_CHOICE_BYTES)) {
            throw ManagerError(std::string(label) + " name " + orvo::quoted(name) +
                               " exceeds the bounded printable authoring profile");
        }
    }
}

// The names that occur more than once, each once, sorted by code point (byte order of UTF-8).
std::vector<std::string> repeated_names(const std::vector<std::string>& names) {
    // Example: a, b, a, a, b gives repeated {a, b}. A name that occurs three times is still listed
    // once.
    std::set<std::string> seen;
    std::set<std::string> repeated;
    for (const auto& name : names) {
        if (!seen.insert(name).second) repeated.insert(name);
    }
    return {repeated.begin(), repeated.end()};
}

// A bounds corner of the report as three numbers, or nothing.
const JsonValue* three_numbers(const JsonValue& report, std::string_view key) {
    // The pointer points into `report` and is valid only while it lives; a corner with any
    // coordinate that is not a number counts as absent.
    const JsonValue* corner = report.find(key);
    if (corner == nullptr || !corner->is_array() || corner->as_array().size() != 3) return nullptr;
    for (const auto& value : corner->as_array()) {
        if (!value.is_number()) return nullptr;
    }
    return corner;
}

JsonValue text_array(const std::vector<std::string>& texts) {
    JsonValue array = JsonValue::array();
    for (const auto& text : texts) array.push_back(text);
    return array;
}

// Returns the node of the first socket with this name, or a null JsonValue when none was inferred.
JsonValue socket_node(const std::vector<std::pair<std::string, std::string>>& sockets, std::string_view socket) {
    for (const auto& [name, node] : sockets) {
        if (name == socket) return node;
    }
    return JsonValue();
}

}  // namespace

// Names that are not strings are refused first, before the names are extracted. Then come the
// counts, the printable text and finally duplicates, where the repeats of both lists are gathered
// into one error.
RawChoiceNames _raw_choice_names(const JsonValue& document) {
    require_string_names(document, "animations", "animation");
    require_string_names(document, "nodes", "node");
    RawChoiceNames names{wizard::clip_names(document), wizard::node_names(document, true)};
    const std::vector<std::string>& clips = names.clips;
    const std::vector<std::string>& nodes = names.nodes;
    check_count(clips.size(), RAW_INTAKE_MAX_CLIPS, "animations");
    check_count(nodes.size(), RAW_INTAKE_MAX_NODES, "named nodes");
    check_printable(clips, "animation");
    check_printable(nodes, "node");
    std::vector<std::string> details;
    if (auto repeated = repeated_names(clips); !repeated.empty()) {
        details.push_back("animation names: " + join_lines(repeated, ", "));
    }
    if (auto repeated = repeated_names(nodes); !repeated.empty()) {
        details.push_back("node names: " + join_lines(repeated, ", "));
    }
    if (!details.empty()) {
        throw ManagerError("GLB names used for author mappings must be unique (" + join_lines(details) +
                           "); rename duplicates in the source model");
    }
    return names;
}

JsonValue inspect_raw_glb(const fs::path& model_path) {
    // The suffix is checked before any byte is read.
    if (!has_glb_suffix(model_path)) throw ManagerError("raw character intake requires a .glb file");
    const std::string bytes = _bounded_authoring_input(model_path, probe::MAX_INPUT_BYTES, RAW_MODEL_LABEL);
    // Validation, the inspection report, the readiness refusal and the parse all work on the one
    // bounded read.
    const JsonValue validation = _validate_character_glb(bytes, RAW_MODEL_CONTEXT);
    const JsonValue report = probe::inspect_glb_bytes(bytes, true);
    if (auto refusal = wizard::character_readiness_refusal(report)) throw ManagerError(*refusal);
    const probe::ParsedGlb parsed = probe::parse_glb(bytes);
    const JsonValue& document = parsed.document;

    const auto [clips, nodes] = _raw_choice_names(document);

    // The fallback is inferred from the model's real clips, before the bind-pose placeholder
    // enters the reported list.
    const std::string fallback = wizard::infer_fallback(clips);
    const auto sockets = wizard::infer_sockets(nodes);

    const JsonValue* local_min = three_numbers(report, "mesh_local_bbox_min");
    const JsonValue* local_max = three_numbers(report, "mesh_local_bbox_max");
    const JsonValue* world_min = three_numbers(report, "bbox_min");
    const JsonValue* world_max = three_numbers(report, "bbox_max");
    // All four corners must be three numbers, and a single missing corner refuses the whole model.
    if (local_min == nullptr || local_max == nullptr || world_min == nullptr || world_max == nullptr) {
        throw ManagerError(
            "GLB has no finite mesh-local and scene-world bounds; export POSITION min/max metadata before authoring");
    }
    // Height is the Y span of the scene-world bounds: min Y 0 and max Y 1.8 give 1.8. NaN,
    // infinity and spans at or below MIN_CALIBRATION_Y_EXTENT are refused.
    const double height = world_max->as_array()[1].as_double() - world_min->as_array()[1].as_double();
    if (!std::isfinite(height) || height <= probe::MIN_CALIBRATION_Y_EXTENT) {
        throw ManagerError("GLB scene-world height is too small to calibrate");
    }

    // Report values are dereferenced through find, so inspect_glb_bytes must supply each key named
    // here. With no animations, clips holds only BIND_POSE_FALLBACK while source_animation_count
    // stays 0, which tells the placeholder apart from a real clip.
    return JsonValue::object({
        {"schema", RAW_INTAKE_SCHEMA},
        {"model", fs::canonical(model_path).string()},
        {"model_sha256", *report.find("sha256")},
        {"vertices", *report.find("vertex_count")},
        {"triangles", *report.find("triangle_count")},
        {"materials", *report.find("material_count")},
        {"textures", *report.find("texture_count")},
        {"skins", *report.find("skin_count")},
        {"joints", *report.find("max_joints")},
        {"lod_levels", JsonValue::unsigned_integer(lod_levels(document))},
        {"source_height_m", height},
        {"mesh_local_bounds", JsonValue::array({*local_min, *local_max})},
        {"scene_world_bounds", JsonValue::array({*world_min, *world_max})},
        {"clips", clips.empty() ? JsonValue::array({JsonValue(probe::BIND_POSE_FALLBACK)}) : text_array(clips)},
        {"source_animation_count", JsonValue::unsigned_integer(clips.size())},
        {"nodes", text_array(nodes)},
        {"fallback", fallback},
        {"seat", socket_node(sockets, "seat")},
        {"head", socket_node(sockets, "head")},
        {"warnings", *report.find("warnings")},
        {"validation", validator::_validation_summary(validation)},
    });
}

}  // namespace orvo::manager
