/*
 * Upgrades an installed package manifest so that it carries an identity block. A legacy v1
 * manifest is first given a calibrated presentation derived from its old transform and the
 * verified model's bounds. The derivation requires a uniform scale and keeps the displayed height,
 * so the model looks the same. Other schemas must be among the supported ones. Schemas outside the
 * rig list are raised to v3. The identity block is rebuilt each time, keeping only the three name
 * fields of any earlier identity.
 */
#include "manager/identity_migration.hpp"

#include <algorithm>
#include <cmath>

#include "manager/errors.hpp"
#include "manager/gameplay_profile.hpp"
#include "probe/constants.hpp"
#include "probe/manifest/manifest.hpp"

namespace orvo::manager {
namespace {

constexpr std::string_view IDENTITY_UPDATED = "identity updated";
constexpr std::string_view LEGACY_MIGRATED = "legacy v1 transform migrated losslessly; identity added";
constexpr std::string_view PORTRAIT_DIGEST_PLACEHOLDER =
    "0000000000000000000000000000000000000000000000000000000000000000";
constexpr std::string_view CALIBRATED_SOURCE_FORWARD = "+z";
constexpr std::size_t AXES = 3;
constexpr std::size_t Y = 1;

constexpr std::string_view IDENTITY_NAME_KEYS[] = {"short_name", "narration_name", "sort_label"};

// Returns the value only when it is an array of exactly `size` numbers, else nullptr, so each
// caller tests a single pointer.
const JsonValue* numbers_of_size(const JsonValue* value, std::size_t size) {
    if (value == nullptr || !value->is_array() || value->as_array().size() != size) return nullptr;
    for (const JsonValue& item : value->as_array()) {
        if (!item.is_number()) return nullptr;
    }
    return value;
}

JsonValue member_or(const JsonValue& object, std::string_view key, JsonValue otherwise) {
    const JsonValue* value = object.find(key);
    return value != nullptr ? *value : otherwise;
}

// The calibrated presentation that shows a v1 model exactly as its legacy transform did.
JsonValue migrated_presentation(const JsonValue& manifest, const JsonValue& model_report) {
    const JsonValue* presentation = manifest.find("presentation");
    if (presentation == nullptr || !presentation->is_object()) {
        throw ManagerError("legacy v1 package has no presentation transform");
    }
    const JsonValue* scale = numbers_of_size(presentation->find("scale"), AXES);
    if (scale == nullptr) throw ManagerError("legacy v1 package has an invalid presentation scale");
    // The Y component is taken as the uniform scale that the other two must match.
    const double uniform = scale->as_array()[Y].as_double();
    // The tolerance is relative, with a floor: a scale of 4 allows 4 × LEGACY_SCALE_TOLERANCE, but
    // 0.5 still allows 1 × LEGACY_SCALE_TOLERANCE. The negated comparison also refuses NaN.
    const double tolerance = std::max(1.0, std::fabs(uniform)) * LEGACY_SCALE_TOLERANCE;
    for (const JsonValue& component : scale->as_array()) {
        if (!(std::fabs(component.as_double() - uniform) <= tolerance)) {
            throw ManagerError(
                "legacy v1 package uses non-uniform scale, which cannot be migrated to the calibrated format "
                "without changing its appearance");
        }
    }
    const JsonValue* low = numbers_of_size(model_report.find("bbox_min"), AXES);
    const JsonValue* high = numbers_of_size(model_report.find("bbox_max"), AXES);
    if (low == nullptr || high == nullptr) throw ManagerError("legacy v1 package has no measurable model bounds");
    // The model's vertical extent times the scale is its shown height: bounds from 0 to 1.8 at
    // scale 0.5 give 0.9 m. A negative scale yields a negative height, which the range test
    // refuses.
    const double height = (high->as_array()[Y].as_double() - low->as_array()[Y].as_double()) * uniform;
    if (!(height >= MIN_TARGET_HEIGHT_M && height <= MAX_TARGET_HEIGHT_M)) {
        throw ManagerError("legacy v1 package's effective height is outside the calibrated 0.1\u201310 metre range");
    }

    // A missing translation or rotation becomes an empty array in every context, not a default
    // transform.
    const JsonValue translation = member_or(*presentation, "translation_m", JsonValue::array());
    const JsonValue rotation = member_or(*presentation, "rotation_xyzw", JsonValue::array());
    JsonValue contexts = JsonValue::object({{"select", _presentation_context("ground", translation, rotation)}});
    const JsonValue* gameplay = manifest.find("gameplay");
    const JsonValue* vehicles = gameplay != nullptr ? gameplay->find("vehicles") : nullptr;
    if (vehicles != nullptr && vehicles->is_array()) {
        // Each text vehicle gets a seat context with the same legacy transform as "select";
        // entries that are not text are skipped.
        for (const JsonValue& vehicle : vehicles->as_array()) {
            if (vehicle.is_string()) {
                contexts.set(vehicle.as_string(), _presentation_context("seat", translation, rotation));
            }
        }
    }
    return JsonValue::object({
        {"source_forward", CALIBRATED_SOURCE_FORWARD},
        {"target_height_m", height},
        {"contexts", std::move(contexts)},
        {"lod_bias", member_or(*presentation, "lod_bias", 0.0)},
    });
}

}  // namespace

JsonValue verified_model_report(const JsonValue& verification) {
    const JsonValue* model = verification.find("model");
    return model != nullptr ? *model : JsonValue();
}

IdentityUpgrade _upgrade_identity_manifest(const JsonValue& manifest, const JsonValue& model_report,
                                           const MinimapRgb& colour) {
    // The upgrade starts as a full copy of the manifest with the ordinary "identity updated"
    // message.
    IdentityUpgrade upgrade{manifest, std::string(IDENTITY_UPDATED)};
    const JsonValue* schema_value = manifest.find("schema");
    const std::string schema = schema_value != nullptr && schema_value->is_string() ? schema_value->as_string() : "";
    // v1 is tested before the supported-schema list, so it is migrated whether or not that list
    // names it.
    if (schema == probe::PACKAGE_SCHEMA_V1) {
        upgrade.manifest.set("presentation", migrated_presentation(manifest, model_report));
        upgrade.migration = LEGACY_MIGRATED;
    } else if (!probe::contains(probe::PACKAGE_SCHEMAS, schema)) {
        throw ManagerError("installed package uses an unsupported source schema");
    }
    // Every schema outside RIG_SCHEMAS, including a just-migrated v1, becomes v3; rig schemas keep
    // their own.
    if (!probe::contains(probe::RIG_SCHEMAS, schema)) upgrade.manifest.set("schema", probe::PACKAGE_SCHEMA_V3);

    JsonValue identity = JsonValue::object({
        {"portrait_file", probe::PORTRAIT_FILE},
        {"portrait_sha256", PORTRAIT_DIGEST_PLACEHOLDER},
        {"minimap_rgb", minimap_json(colour)},
    });
    if (const JsonValue* previous = manifest.find("identity")) {
        // Only these three name keys carry over from the earlier identity; the portrait fields and
        // the colour are always replaced.
        for (std::string_view key : IDENTITY_NAME_KEYS) {
            if (const JsonValue* name = previous->find(key)) identity.set(key, *name);
        }
    }
    upgrade.manifest.set("identity", std::move(identity));
    return upgrade;
}

}  // namespace orvo::manager
