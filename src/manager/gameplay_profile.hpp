// A character's gameplay profile (its donor racer and the vehicles it drives) and the presentation contexts
// a profile needs.
#pragma once

#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// The donor, which must be text naming a built-in racer: "gameplay donor must name a built-in racer".
std::string _checked_donor(const JsonValue& donor);
// The vehicles, which must be a non-empty list of distinct texts among car, hovercraft and plane; returned as
// given, in order.
JsonValue _checked_vehicles(const JsonValue& vehicles);

// A presentation context: {"anchor", "translation_m", "rotation_xyzw", "scale": 1.0}.
JsonValue _presentation_context(std::string_view anchor, JsonValue translation_m, JsonValue rotation_xyzw);

// Replaces "gameplay" with {"donor", "vehicles"}; a calibrated manifest (v2 to v5) also gains, in list order, a
// seat context at the origin for each listed vehicle that has none. Existing contexts stay as they are, those
// of vehicles no longer listed included; a legacy v1 manifest gets only the new gameplay.
// `vehicles` as _checked_vehicles returns them.
void _apply_profile(JsonValue& manifest, const std::string& donor, const JsonValue& vehicles);

}  // namespace orvo::manager
