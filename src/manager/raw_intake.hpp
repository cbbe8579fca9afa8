// Raw GLB intake: an author brings only a GLB. The launcher's review screen reads the model's facts and
// choices from a fixed index file; the build then writes one reviewed, source-only candidate package at a
// fixed name in the character directory for the normal reviewed install. Nothing here installs anything.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "manager/launcher_fields.hpp"

namespace orvo::manager {

inline constexpr std::string_view RAW_INTAKE_SCHEMA = "orvo-character-glb-intake-v3";
// Bounds of the choices the review screen lists.
inline constexpr std::size_t RAW_INTAKE_MAX_CLIPS = 256;
inline constexpr std::size_t RAW_INTAKE_MAX_NODES = 4096;
inline constexpr std::size_t RAW_INTAKE_MAX_CHOICE_BYTES = 256;
// How reads of the author's model name it.
inline constexpr std::string_view RAW_MODEL_LABEL = "GLB model";

// The names a raw model offers the review screen: clip names (or "animation_{index}") and node names in
// document order.
struct RawChoiceNames {
    std::vector<std::string> clips;
    std::vector<std::string> nodes;
};

// The choices of a GLB document. Every present name must be a string; then the counts are bounded, each
// name must be non-blank bounded printable text (clips before nodes), and neither list may repeat a name.
// ManagerError with the first refusal.
RawChoiceNames _raw_choice_names(const JsonValue& document);

// Reads, validates and inspects a raw model and returns its inventory (schema "orvo-character-glb-intake-v3"):
// counts, bounds, height, clip and node choices and the inferred fallback, seat and head. Touches no
// character directory, so it also serves the retry of a failed raw inspection. Failures: ManagerError,
// ImportValidationError from the validator.
JsonValue inspect_raw_glb(const std::filesystem::path& model_path);

// The index file's bytes for an inventory.
std::string _raw_glb_index_text(const JsonValue& inventory);

// write-raw-glb-index: checks the index path before the model is touched, inspects the model and replaces
// the index atomically; returns the inventory with "index_file".
JsonValue write_raw_glb_index(const std::filesystem::path& model_path, const std::filesystem::path& directory,
                              const std::filesystem::path& index_path);

// build-raw-glb: reads the model once, checks it against the reviewed digest and the validator, builds the
// manifest and the package from private copies, verifies it and only then replaces the candidate atomically.
JsonValue build_raw_glb_candidate(const RawIntakeFields& fields, const std::filesystem::path& directory);

}  // namespace orvo::manager
