// Adapter output packages made by the tests around real bytes (the sample character's model and licence):
// the manifest as an adapter writes it, and the archive from the project's deterministic ZIP writer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/json_value.hpp"
#include "probe/zip/zip_writer.hpp"

namespace orvo::test {

// A complete "adapter.json" for the model (and the licence, when given), every digest matching.
JsonValue adapter_manifest(const std::string& model, const std::optional<std::string>& license = std::nullopt);

// The members of a package in archive order: "adapter.json" (canonical bytes of the manifest), "model.glb",
// and "LICENSE.txt" when a licence is given. Tests change the entries to build hostile archives.
std::vector<probe::ZipWriteEntry> adapter_entries(const JsonValue& manifest, const std::string& model,
                                                  const std::optional<std::string>& license = std::nullopt);

// The archive of those entries.
std::string adapter_package(const JsonValue& manifest, const std::string& model,
                            const std::optional<std::string>& license = std::nullopt);

}  // namespace orvo::test
