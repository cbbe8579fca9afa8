/*
 * Builds character packages from separate input files, and rebuilds verified packages with a
 * compiled cache added. build_package reads and checks each input, fills in the manifest's file
 * and digest fields, and then lists the members in layout order. add_compiled_cache verifies the
 * source package, reads its members from those same bytes, and appends the cache. Both then go
 * through written_report, which applies the member and archive bounds before _write_package
 * touches the output.
 */
#include "probe/package/package_build.hpp"

#include <string>
#include <utility>
#include <vector>

#include "foundation/bounded.hpp"
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"
#include "probe/package/package_content.hpp"
#include "probe/package/package_layout.hpp"
#include "probe/package/package_verify.hpp"
#include "probe/zip/zip_reader.hpp"

namespace orvo::probe {
namespace {

using Members = std::vector<std::pair<std::string_view, std::string_view>>;

// Loads the manifest under MAX_MANIFEST_BYTES and parses it strictly. File-system, ProbeError and
// JSON syntax failures all come back as one ProbeError prefixed "cannot read manifest: ".
// Exceptions of other types pass through unchanged.
JsonValue read_manifest(const std::filesystem::path& path) {
    auto refuse = [](const std::exception& error) {
        return ProbeError("cannot read manifest: " + std::string(error.what()));
    };
    try {
        return json_loads_strict(_read_bounded(path, MAX_MANIFEST_BYTES, "manifest"), "manifest");
    } catch (const std::filesystem::filesystem_error& error) {
        throw refuse(error);
    } catch (const ProbeError& error) {
        throw refuse(error);
    } catch (const JsonSyntaxError& error) {
        throw refuse(error);
    }
}

void require_valid_cache(std::string_view cache) {
    if (!_compiled_cache_valid(cache)) throw ProbeError("compiled character cache is invalid");
}

// Writes the package and starts its report. A package whose members or whole size pass the bounds that
// verification applies could be written but never verified, installed or rebuilt; it is refused before
// anything is written.
JsonValue written_report(const std::filesystem::path& output, const Members& members) {
    // Each member is held to the cap for its own name, so an oversized member is named in the
    // error instead of only showing up as an oversized archive.
    for (const auto& [name, data] : members) {
        if (data.size() > _package_member_cap(name)) {
            throw ProbeError(std::string(name) + " exceeds " + std::to_string(_package_member_cap(name)) + " bytes");
        }
    }
    const auto archive = _package_archive(members);
    // The ZIP container adds its own headers to the members, so members that are each under their
    // caps can still exceed MAX_INPUT_BYTES together.
    if (archive.size() > MAX_INPUT_BYTES) {
        throw ProbeError("character package exceeds " + std::to_string(MAX_INPUT_BYTES) + " bytes");
    }
    const auto written = _write_package(output, archive);
    auto report = JsonValue::object();
    report.set("output", output.string());
    report.set("bytes", JsonValue::unsigned_integer(written.bytes));
    report.set("sha256", written.sha256);
    return report;
}

}  // namespace

// The checks run in dependency order. The model report is needed to validate the manifest, and the
// portrait fields must be in the manifest before that validation. Nothing is written until every
// input has passed.
JsonValue build_package(const std::filesystem::path& model_path, const std::filesystem::path& manifest_path,
                        const std::filesystem::path& license_path, const std::filesystem::path& output,
                        const std::optional<std::filesystem::path>& compiled_cache_path,
                        const std::optional<std::filesystem::path>& portrait_path) {
    const auto model = _read_bounded(model_path, MAX_INPUT_BYTES, "GLB input");
    auto model_report = _package_model_report(model);
    if (const auto errors = _report_errors(model_report); !errors.empty()) {
        throw ProbeError("model is not character-ready: " + join_lines(errors));
    }

    auto manifest = read_manifest(manifest_path);
    _require_manifest_object(manifest);
    const auto schema = manifest.find("schema") != nullptr ? *manifest.find("schema") : JsonValue(nullptr);

    std::string portrait;
    JsonValue portrait_report = nullptr;
    if (_is_identity_schema(schema)) {
        if (!portrait_path) throw ProbeError("v3/v4/v5 packages require --portrait");
        portrait = _read_bounded(*portrait_path, MAX_PORTRAIT_BYTES, "portrait.png");
        portrait_report = _package_portrait_report(portrait);
        const auto* current = manifest.find("identity");
        // An identity that is absent or not an object is replaced by a new object. The portrait
        // file name and digest are then set, overwriting any the author wrote.
        auto identity = current != nullptr && current->is_object() ? *current : JsonValue::object();
        identity.set("portrait_file", "portrait.png");
        identity.set("portrait_sha256", _sha256(portrait));
        manifest.set("identity", std::move(identity));
    } else if (portrait_path) {
        throw ProbeError("--portrait requires orvo-character-source-v3, v4, or v5");
    }

    // Validation sees the author's manifest with the portrait fields added, but before model,
    // model_sha256 and license_file are set below.
    if (const auto errors = _package_manifest_errors(manifest, model_report); !errors.empty()) {
        throw ProbeError("invalid manifest: " + join_lines(errors));
    }

    const auto license = _read_bounded(license_path, MAX_LICENSE_BYTES, "license text");
    if (is_blank_bytes(license)) throw ProbeError("license text is empty");

    manifest.set("model", "model.glb");
    manifest.set("model_sha256", _sha256(model));
    manifest.set("license_file", "LICENSE.txt");
    // The canonical bytes are taken after every field is set, so the stored manifest carries the
    // model digest and the member file names.
    const auto canonical_manifest = _json_bytes(manifest);

    std::string cache;
    // Without a cache path the string stays empty, and the non-portable layout chosen below never
    // asks for it.
    if (compiled_cache_path) {
        cache = _read_bounded(*compiled_cache_path, MAX_INPUT_BYTES, "compiled character cache");
        require_valid_cache(cache);
    }

    Members members;
    for (const auto name : package_members_for_schema(schema, compiled_cache_path.has_value())) {
        // Any name other than the four listed gets the cache bytes; in the portable layouts that
        // name is compiled.orcc.
        const std::string_view data = name == "manifest.json"  ? std::string_view(canonical_manifest)
                                      : name == "model.glb"    ? std::string_view(model)
                                      : name == "portrait.png" ? std::string_view(portrait)
                                      : name == "LICENSE.txt"  ? std::string_view(license)
                                                               : std::string_view(cache);
        members.emplace_back(name, data);
    }
    auto report = written_report(output, members);
    report.set("model", std::move(model_report));
    report.set("portrait", std::move(portrait_report));
    report.set("portable", compiled_cache_path.has_value());
    return report;
}

JsonValue add_compiled_cache(const std::filesystem::path& source_package, std::string_view cache,
                             const std::filesystem::path& output) {
    // The package is read once: the members written are those of the very bytes that were verified.
    const auto bytes = _read_bounded(source_package, MAX_INPUT_BYTES, "character package");
    auto verification = _verify_package_bytes(bytes);
    // Verification gathers its failures as lines instead of throwing, so they are joined here into
    // a single ProbeError.
    if (!verification.find("valid")->as_bool()) {
        std::vector<std::string> errors;
        for (const auto& line : verification.find("errors")->as_array()) errors.push_back(line.as_string());
        throw ProbeError("source package is invalid: " + join_lines(errors));
    }
    require_valid_cache(cache);

    const ZipReader archive(bytes);
    // Finds a member by name in the verified archive; a name that is not present reads as an empty
    // string.
    auto read = [&](std::string_view name) {
        for (const auto& entry : archive.entries()) {
            if (entry.name == name) return archive.read_declared(entry);
        }
        return std::string();
    };
    const auto manifest = json_loads_strict(read("manifest.json"), "manifest");
    const auto* schema = manifest.find("schema");
    // The non-portable layout is read, so that a compiled.orcc already present is replaced, not kept.
    std::vector<std::string> contents;
    const auto layout = package_members_for_schema(schema != nullptr ? *schema : JsonValue(nullptr));
    // All contents are read into the vector first because members holds views into those strings.
    // Pushing into the vector after the views were taken could reallocate it and move the strings
    // out from under the views.
    for (const auto name : layout) contents.push_back(read(name));
    Members members;
    for (std::size_t i = 0; i < layout.size(); ++i) members.emplace_back(layout[i], contents[i]);
    // The cache is appended after the non-portable layout, which puts compiled.orcc last, the
    // position it has in the portable layouts.
    members.emplace_back("compiled.orcc", cache);

    auto report = written_report(output, members);
    report.set("portable", true);
    // The model report is taken from the verification already done, so the model is not inspected
    // a second time.
    report.set("model", *verification.find("model"));
    return report;
}

}  // namespace orvo::probe
