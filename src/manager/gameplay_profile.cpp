/*
 * Checks a gameplay profile (a donor racer and a list of vehicles) and writes it into a package
 * manifest. The two checkers run first and hand their results to _apply_profile, which replaces
 * "gameplay" and, for every schema except legacy v1, makes sure each listed vehicle has a
 * presentation context. A new context is a seat anchored at the origin with the identity rotation
 * and scale 1.0.
 */
#include "manager/gameplay_profile.hpp"

#include <set>

#include "manager/errors.hpp"
#include "probe/constants.hpp"

namespace orvo::manager {

// Anything that is not text fails the same way as an unknown racer name, so a number or null gets
// the same message.
std::string _checked_donor(const JsonValue& donor) {
    if (!donor.is_string() || !probe::contains(probe::GAMEPLAY_DONORS, donor.as_string())) {
        throw ManagerError("gameplay donor must name a built-in racer");
    }
    return donor.as_string();
}

JsonValue _checked_vehicles(const JsonValue& vehicles) {
    bool valid = vehicles.is_array() && !vehicles.as_array().empty();
    // Duplicates show up when insert reports no new element: for ["car", "plane", "car"] the third
    // entry fails and the whole list is refused.
    std::set<std::string, std::less<>> seen;
    if (valid) {
        for (const JsonValue& vehicle : vehicles.as_array()) {
            valid = vehicle.is_string() && probe::contains(probe::VEHICLE_NAMES, vehicle.as_string()) &&
                    seen.insert(vehicle.as_string()).second;
            if (!valid) break;
        }
    }
    if (!valid) {
        throw ManagerError("vehicle compatibility must contain one or more unique car, hovercraft, or plane entries");
    }
    return vehicles;
}

JsonValue _presentation_context(std::string_view anchor, JsonValue translation_m, JsonValue rotation_xyzw) {
    return JsonValue::object({
        {"anchor", anchor},
        {"translation_m", std::move(translation_m)},
        {"rotation_xyzw", std::move(rotation_xyzw)},
        {"scale", 1.0},
    });
}

void _apply_profile(JsonValue& manifest, const std::string& donor, const JsonValue& vehicles) {
    manifest.set("gameplay", JsonValue::object({{"donor", donor}, {"vehicles", vehicles}}));
    const JsonValue* schema = manifest.find("schema");
    // "gameplay" is replaced before this test, so a v1 manifest returns with the new profile and
    // no presentation changes.
    if (schema != nullptr && schema->is_string() && schema->as_string() == probe::PACKAGE_SCHEMA_V1) return;

    JsonValue* presentation = manifest.find("presentation");
    if (presentation == nullptr || !presentation->is_object()) {
        throw ManagerError("active source has no calibrated presentation");
    }
    JsonValue* contexts = presentation->find("contexts");
    if (contexts == nullptr || !contexts->is_object()) throw ManagerError("active source has no presentation contexts");
    // Each vehicle's as_string is called without a type check, which relies on `vehicles` having
    // passed _checked_vehicles.
    for (const JsonValue& vehicle : vehicles.as_array()) {
        // A vehicle that already has a context keeps it, so a calibrated seat is never reset to
        // the origin.
        if (contexts->contains(vehicle.as_string())) continue;
        contexts->set(vehicle.as_string(), _presentation_context("seat", JsonValue::array({0.0, 0.0, 0.0}),
                                                                 JsonValue::array({0.0, 0.0, 0.0, 1.0})));
    }
}

}  // namespace orvo::manager
