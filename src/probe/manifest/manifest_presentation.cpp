// The manifest's presentation block: the calibrated form of schemas v2 to v5 (forward axis, target
// height and one placement per presentation context) and the transform form of schema v1.
#include <algorithm>

#include "foundation/text.hpp"
#include "probe/manifest/manifest.hpp"
#include "probe/manifest/manifest_checks.hpp"

namespace orvo::probe::manifest_detail {
namespace {

// Validates the presentation block, which is required under every schema: v1 manifests get the
// transform checks, the other package schemas get the calibrated checks, and an unknown schema is
// only checked for the block's presence. The calibrated path checks the top-level members, then
// walks the contexts object. It requires 'select' plus one context for each listed vehicle of the
// gameplay block, and judges the anchor, translation, rotation and scale of each known context.
// Both paths share the optional lod_bias check, and every fault is appended to check without
// stopping the later checks.
constexpr std::array<std::string_view, 4> CALIBRATED_MEMBERS = {"contexts", "lod_bias", "source_forward",
                                                                "target_height_m"};
constexpr std::array<std::string_view, 4> CONTEXT_MEMBERS = {"scale", "anchor", "rotation_xyzw", "translation_m"};
constexpr std::array<std::string_view, 4> TRANSFORM_MEMBERS = {"scale", "lod_bias", "rotation_xyzw", "translation_m"};
constexpr std::string_view SELECT_CONTEXT = "select";

constexpr double MIN_TARGET_HEIGHT_M = 0.1;
constexpr double MAX_TARGET_HEIGHT_M = 10.0;
constexpr double MAX_LOD_BIAS = 4.0;
constexpr double MAX_CONTEXT_TRANSLATION_M = 10.0;
constexpr double MIN_CONTEXT_SCALE = 0.1;
constexpr double MAX_CONTEXT_SCALE = 5.0;

// Bounds of the v1 transform form.
struct TransformField {
    std::string_view name;
    // Exact element count of the array; low and high bound every element, so the v1 scale must be
    // three numbers such as [1, 1, 1], each within 0.001 to 1000.
    std::size_t count;
    double low, high;
};
constexpr std::array<TransformField, 3> TRANSFORM_FIELDS = {
    {{"scale", 3, 0.001, 1000.0}, {"translation_m", 3, -1000.0, 1000.0}, {"rotation_xyzw", 4, -1.0, 1.0}}};

// Absent counts as the default, which is always in range; null is a value and is judged.
bool is_number_or_default(const JsonValue* value, double low, double high) {
    return value == nullptr || is_number_between(value, low, high);
}

void check_lod_bias(ManifestCheck& check, const JsonValue& presentation) {
    if (!is_number_or_default(presentation.find("lod_bias"), -MAX_LOD_BIAS, MAX_LOD_BIAS)) {
        check.add("manifest.presentation.lod_bias must be " + between(-MAX_LOD_BIAS, MAX_LOD_BIAS));
    }
}

// "select" plus each vehicle name of gameplay.vehicles, sorted and without repeats.
std::vector<std::string> required_contexts(const ManifestCheck& check) {
    std::vector<std::string> required{std::string(SELECT_CONTEXT)};
    const JsonValue* gameplay = check.field("gameplay");
    const JsonValue* vehicles = gameplay != nullptr ? gameplay->find("vehicles") : nullptr;
    if (vehicles != nullptr && vehicles->is_array()) {
        for (const auto& vehicle : vehicles->as_array()) {
            // Vehicles that are not text, or not in VEHICLE_NAMES, add no context requirement
            // here.
            if (is_listed_text(&vehicle, VEHICLE_NAMES)) required.push_back(vehicle.as_string());
        }
    }
    // std::unique drops only adjacent repeats, so sorting comes first: listed vehicles "b", "a",
    // "b" give a, b, select.
    required = sorted(std::move(required));
    required.erase(std::unique(required.begin(), required.end()), required.end());
    return required;
}

void check_context(ManifestCheck& check, const std::string& name, const JsonValue& context) {
    std::string prefix = "manifest.presentation.contexts." + name;
    if (!context.is_object()) {
        check.add(prefix + " must be an object");
        return;
    }
    report_unknown_members(check, context, CONTEXT_MEMBERS, prefix);
    // The select context stands on the ground; every other context is a vehicle seat.
    std::string_view anchor = name == SELECT_CONTEXT ? "ground" : "seat";
    if (!is_text_equal(context.find("anchor"), anchor)) check.add(prefix + ".anchor must be " + orvo::quoted(anchor));
    if (!is_numbers_between(context.find("translation_m"), 3, -MAX_CONTEXT_TRANSLATION_M, MAX_CONTEXT_TRANSLATION_M)) {
        check.add(prefix + ".translation_m must contain three finite values " +
                  between(-MAX_CONTEXT_TRANSLATION_M, MAX_CONTEXT_TRANSLATION_M));
    }
    const JsonValue* rotation = context.find("rotation_xyzw");
    // The norm is judged only once all four values are in bounds, so each context gets at most one
    // rotation line, unlike the v1 form.
    if (!is_numbers_between(rotation, 4, -1.0, 1.0)) {
        check.add(prefix + ".rotation_xyzw must be a bounded quaternion");
    } else if (!is_unit_vector(rotation, 4)) {
        check.add(prefix + ".rotation_xyzw must be normalized");
    }
    if (!is_number_or_default(context.find("scale"), MIN_CONTEXT_SCALE, MAX_CONTEXT_SCALE)) {
        check.add(prefix + ".scale must be " + between(MIN_CONTEXT_SCALE, MAX_CONTEXT_SCALE));
    }
}

void check_contexts(ManifestCheck& check, const JsonValue* contexts) {
    if (contexts == nullptr || !contexts->is_object()) {
        check.add("manifest.presentation.contexts object is required");
        return;
    }
    report_unknown_members(check, *contexts, PRESENTATION_CONTEXTS, "manifest.presentation.contexts", "context");
    std::vector<std::string> missing;
    // All missing contexts go into one line, in the sorted order that required_contexts returns.
    for (const auto& name : required_contexts(check)) {
        if (contexts->find(name) == nullptr) missing.push_back(name);
    }
    if (!missing.empty()) check.add("manifest.presentation.contexts is missing: " + joined(missing));
    // Unknown context names were reported above and are skipped here, so their bodies are never
    // judged; a known context that is not required is still judged when present.
    for (const auto& member : contexts->as_object()) {
        if (contains(PRESENTATION_CONTEXTS, member.key)) check_context(check, member.key, member.value);
    }
}

void check_calibrated(ManifestCheck& check, const JsonValue& presentation) {
    // The checks run in a fixed order, so the lines of a calibrated presentation come out as
    // members, source_forward, target_height_m, contexts and lod_bias.
    report_unknown_members(check, presentation, CALIBRATED_MEMBERS, "manifest.presentation");
    if (!is_listed_text(presentation.find("source_forward"), SOURCE_FORWARD_AXES)) {
        check.add("manifest.presentation.source_forward must be +z, -z, +x, or -x");
    }
    if (!is_number_between(presentation.find("target_height_m"), MIN_TARGET_HEIGHT_M, MAX_TARGET_HEIGHT_M)) {
        check.add("manifest.presentation.target_height_m must be " + between(MIN_TARGET_HEIGHT_M, MAX_TARGET_HEIGHT_M));
    }
    check_contexts(check, presentation.find("contexts"));
    check_lod_bias(check, presentation);
}

void check_transform(ManifestCheck& check, const JsonValue& presentation) {
    report_unknown_members(check, presentation, TRANSFORM_MEMBERS, "manifest.presentation");
    // Each field is judged against its own count and bounds, and a failing field adds one line
    // naming that field and its count.
    for (const auto& field : TRANSFORM_FIELDS) {
        if (!is_numbers_between(presentation.find(field.name), field.count, field.low, field.high)) {
            check.add("manifest.presentation." + std::string(field.name) + " must contain " +
                      std::to_string(field.count) + " finite bounded numbers");
        }
    }
    // Judged whatever the bounds of its elements, so an unbounded rotation can give both lines.
    auto square = squared_length(presentation.find("rotation_xyzw"), 4);
    if (square && !is_unit(*square)) check.add("manifest.presentation.rotation_xyzw must be normalized");
    check_lod_bias(check, presentation);
}

}  // namespace

void check_presentation(ManifestCheck& check) {
    const JsonValue* presentation = check.field("presentation");
    // Required under every schema, an unknown one included, before the schema picks the form.
    if (presentation == nullptr || !presentation->is_object()) {
        check.add("manifest.presentation object is required");
        return;
    }
    // v1 is tested first and PACKAGE_SCHEMAS is consulted only for other schemas, so the two forms
    // never both run.
    if (check.schema_is(PACKAGE_SCHEMA_V1)) {
        check_transform(check, *presentation);
    } else if (check.schema_in(PACKAGE_SCHEMAS)) {
        check_calibrated(check, *presentation);
    }
    // Under an unknown schema the form of the presentation is unknown, so its members are not judged.
}

}  // namespace orvo::probe::manifest_detail
