/*
 * Builds adapter output packages for tests. The manifest's model and licence digests are SHA-256
 * of the given bytes, the member list is in archive order, and the archive comes from the
 * project's ZIP writer. Each later function builds on the one before.
 */
#include "support/adapter_fixtures.hpp"

#include "foundation/digest.hpp"
#include "foundation/json.hpp"

namespace orvo::test {

// The source and settings digests hash fixed strings, so they are the same on every run. Only the
// model digest follows the bytes passed in.
JsonValue adapter_manifest(const std::string& model, const std::optional<std::string>& license) {
    JsonValue manifest = JsonValue::object({
        {"schema", "orvo-character-adapter-output-v1"},
        {"adapter",
         JsonValue::object(
             {{"name", "Scene Exporter"}, {"version", "2.4.1"}, {"homepage", "https://exporter.example/adapter"}})},
        {"source", JsonValue::object({{"format", "blend"}, {"sha256", _sha256("the authoring source")}})},
        {"conversion",
         JsonValue::object({{"profile", "character-default"}, {"settings_sha256", _sha256("the settings")}})},
        {"model", JsonValue::object({{"file", "model.glb"}, {"sha256", _sha256(model)}})},
    });
    // The licence block appears only when a licence is given, and its digest covers exactly that
    // text.
    if (license) {
        manifest.set("license", JsonValue::object({{"file", "LICENSE.txt"},
                                                   {"sha256", _sha256(*license)},
                                                   {"spdx", "CC-BY-4.0"},
                                                   {"attribution", "Sample Walker contributors"},
                                                   {"source_url", "https://models.example/sample-walker"}}));
    }
    return manifest;
}

std::vector<probe::ZipWriteEntry> adapter_entries(const JsonValue& manifest, const std::string& model,
                                                  const std::optional<std::string>& license) {
    // The manifest is stored as written by _json_bytes and is not checked against the model, so a
    // test can pass a changed manifest to get a mismatch.
    std::vector<probe::ZipWriteEntry> entries{probe::_zip_entry("adapter.json", _json_bytes(manifest)),
                                              probe::_zip_entry("model.glb", model)};
    if (license) entries.push_back(probe::_zip_entry("LICENSE.txt", *license));
    return entries;
}

std::string adapter_package(const JsonValue& manifest, const std::string& model,
                            const std::optional<std::string>& license) {
    // The entries keep their order in the archive.
    return probe::zip_archive_bytes(adapter_entries(manifest, model, license));
}

}  // namespace orvo::test
