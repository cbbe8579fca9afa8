// The character manifest validator: the one judge of manifest.json (schemas v1 to v5) against the
// GLB inspection report of its model.
//
// Both inputs are hostile: any JSON value may stand in any field (wrong kinds, integers of 128
// digits, extreme reals, deep nesting). The validator never throws; every problem is one line of the
// result, in a fixed order, and an empty result is the only acceptance. Callers join the lines with
// "; " where they refuse a manifest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"

namespace orvo::probe {

inline constexpr std::string_view RENDERER_PROFILE = "modern-skeletal-v1";
inline constexpr std::string_view PORTRAIT_FILE = "portrait.png";

// Byte bounds of the manifest's printable texts.
inline constexpr std::size_t MAX_DISPLAY_NAME_BYTES = 96;  // display_name and the identity names
inline constexpr std::size_t MAX_LICENSE_SPDX_BYTES = 128;
inline constexpr std::size_t MAX_LICENSE_ATTRIBUTION_BYTES = 256;
inline constexpr std::size_t MAX_LICENSE_SOURCE_URL_BYTES = 2048;

// Count bounds of the manifest's maps and lists.
inline constexpr std::size_t MAX_ANIMATION_STATES = 64;
inline constexpr std::size_t MAX_DISABLED_STATES = 64;
inline constexpr std::size_t MAX_SOCKETS = 32;

// The error lines of `manifest` (normally an object read with the label "manifest") judged against
// `report`, the GLB inspection report of its model, of which only the `name` of each `animations`
// entry is read. Node names are not resolved here: the compiler resolves them against the model.
std::vector<std::string> validate_manifest(const JsonValue& manifest, const JsonValue& report);

}  // namespace orvo::probe
