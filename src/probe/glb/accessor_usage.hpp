// Accessor usage rules: how meshes, skins and animations use their accessors, and the embedded
// images' bytes (handed to the PNG and KTX2 checks).
//
// Runs on an untrusted document after the storage checks. Accessor data is read only through the
// storage descriptors, element by element, in place in the binary chunk; a descriptor that does not
// fit the chunk (possible only when the buffer length was not established, an error already reported)
// is never read. Each value scan runs at most once per accessor. Appends to the capped error list and
// never throws.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "probe/diagnostics.hpp"
#include "probe/glb/glb_values.hpp"

namespace orvo::probe {

// Thresholds of the value rules.
inline constexpr double MIN_DIRECTION_LENGTH_SQUARED = 1e-12;
inline constexpr double TANGENT_HANDEDNESS_TOLERANCE = 1e-6;
inline constexpr double MIN_TOTAL_WEIGHT = 1e-12;
inline constexpr double UNIT_QUATERNION_TOLERANCE = 2e-5;

void _validate_glb_accessor_usage(const JsonValue& document,
                                  const std::vector<std::optional<AccessorDescriptor>>& descriptors,
                                  std::optional<std::string_view> binary, _BoundedDiagnostics& errors);

}  // namespace orvo::probe
