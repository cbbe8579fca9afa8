// Scene, node, material, texture, sampler, skin and animation-name rules of a GLB document.
//
// Reads only the untrusted JSON document (no buffer data). The parent walk that detects cycles is
// linear in the number of nodes. Appends to the capped error list and never throws.
#pragma once

#include "foundation/json_value.hpp"
#include "probe/diagnostics.hpp"

namespace orvo::probe {

// Node matrix and TRS tolerances.
inline constexpr double AFFINE_TOLERANCE = 1e-6;
inline constexpr double MIN_BASIS_LENGTH = 1e-12;
inline constexpr double MAX_BASIS_SHEAR = 1e-5;
inline constexpr double MIN_SCALE_MAGNITUDE = 1e-12;
inline constexpr double NODE_QUATERNION_TOLERANCE = 2e-5;
// MSFT_lod lists one to three lower levels per node.
inline constexpr std::size_t MAX_LOD_IDS = 3;

void _validate_glb_scene_and_materials(const JsonValue& document, _BoundedDiagnostics& errors);

// The name an animation goes by: its `name` when a non-empty text, else "animation_{index}".
std::string effective_animation_name(const JsonValue& animation, std::size_t index);

}  // namespace orvo::probe
