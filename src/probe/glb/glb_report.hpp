// The GLB inspection: the system's single judgement of a model.
//
// inspect_glb_bytes runs the container, storage, accessor usage, texture, scene and material rules on
// untrusted bytes and returns the report as a JSON object with every key present:
//   format, sha256, bytes, self_contained, generator, extensions_used, extensions_required,
//   scene_count, mesh_count, primitive_count, vertex_count, triangle_count, material_count,
//   texture_count, skin_count, max_joints, animations [{index, name, channels, duration_seconds}],
//   bbox_min, bbox_max, mesh_local_bbox_min, mesh_local_bbox_max, binary_bytes, errors, warnings,
//   character_ready.
// A model is acceptable when "errors" is empty. Only container failures throw (ProbeError); every
// other problem is a line of the capped "errors" list (at most 257 lines) or of "warnings". The
// input is read in place (the binary chunk is never copied); memory beyond the input is the parsed
// JSON plus small per-accessor bookkeeping.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"

namespace orvo::probe {

// Thresholds of the scene-height warning and the character calibration.
inline constexpr double MIN_PLAUSIBLE_Y_EXTENT = 0.25;
inline constexpr double MAX_PLAUSIBLE_Y_EXTENT = 4.0;
inline constexpr double MIN_CALIBRATION_Y_EXTENT = 1e-6;

JsonValue inspect_glb_bytes(std::string_view bytes, bool require_character = false);

// An inspection together with the document it judged. A caller that goes on to compile the same bytes
// hands this value on, so the model is judged and its JSON parsed once.
struct GlbInspection {
    JsonValue document;  // the GLB's JSON document, always an object
    JsonValue report;    // exactly what inspect_glb_bytes returns for the same bytes
};

// inspect_glb_bytes keeping the parsed document; the same ProbeError for a broken container.
GlbInspection _inspect_glb_document(std::string_view bytes, bool require_character);

// Reads the file with _read_bounded (MAX_INPUT_BYTES, label "GLB input") and inspects it.
JsonValue inspect_glb(const std::filesystem::path& path, bool require_character = false);

// The report's "errors" lines (convenience for callers that join or test them).
std::vector<std::string> report_errors(const JsonValue& report);

}  // namespace orvo::probe
