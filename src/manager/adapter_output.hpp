// The review of adapter output packages and their reviewed extraction.
//
// The review validates a package without extracting anything and writes its facts into the launcher's
// fixed index; the extraction is given back the package and model digests the review showed and writes
// the model, the licence text and a provenance sidecar as new files beside each other, only when the
// package is byte for byte the one reviewed. Neither installs anything, and neither takes the lock: the
// index is replaced atomically and the extracted files lie outside the character directory. The package
// is an integrity-checked hand-off, not an authenticated one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// The review of a package file: its inspection facts without the payloads, the model's validation summary
// and its vertices, triangles, joints, materials and textures. The model must pass the pinned validator
// and the character-mode inspection. Takes no lock and writes nothing; the retry of a failed review
// re-runs exactly this.
JsonValue inspect_adapter_output(const std::filesystem::path& input_path);

// Serves write-adapter-output-index: the review plus "index_file" and "authenticated": false.
JsonValue write_adapter_output_index(const std::filesystem::path& input_path, const std::filesystem::path& directory,
                                     const std::filesystem::path& index_path);

// Serves extract-reviewed-adapter-output: the provenance sidecar's content plus "action", "model_output",
// "license_output" ("" without a licence) and "provenance_output".
JsonValue extract_reviewed_adapter_output(const std::filesystem::path& input_path,
                                          const std::filesystem::path& output_path,
                                          const std::string& expected_artifact_sha256,
                                          const std::string& expected_model_sha256);

struct AdapterOutputPaths {
    std::filesystem::path model;
    std::optional<std::filesystem::path> license;
    std::filesystem::path provenance;
};

// The destinations for a model output path: the model in the output's parent (links resolved), and beside
// it the stem (the name without its last suffix) + ".LICENSE.txt" when there is a licence and the stem +
// ".orvosource.json". ManagerError for a suffix other than ".glb" or a parent that is not a real directory.
AdapterOutputPaths _adapter_output_paths(const std::filesystem::path& model_output, bool license_present);

}  // namespace orvo::manager
