/*
 * Builds new revisions of an installed character by rewriting its manifest and installing the
 * rebuilt source package. revise_identity checks the colour and portrait, then takes one snapshot
 * of the active source. It reads that source's members into a private temporary directory,
 * upgrades the manifest and installs the new members against the snapshot's installed digest.
 * revise_identity_rgba writes its canvas as a PNG into its own temporary directory and delegates
 * to revise_identity. revise_profile and revise_rig validate their input first, then hand
 * _revise_manifest a callback that returns a changed copy of the current manifest.
 */
#include "manager/manifest_revisions.hpp"

#include "foundation/digest.hpp"
#include "foundation/file_write.hpp"
#include "foundation/private_temp.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/gameplay_profile.hpp"
#include "manager/identity_media.hpp"
#include "manager/identity_migration.hpp"
#include "manager/revision_support.hpp"
#include "manager/revisions.hpp"
#include "manager/rig_draft.hpp"
#include "probe/constants.hpp"
#include "probe/manifest/manifest.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// Prefix of the temporary directory that holds the active source's members while a new identity
// revision is built.
constexpr std::string_view IDENTITY_TEMP_PREFIX = "orvo-character-revision-";
// Prefix of the separate temporary directory that holds only the PNG encoded from an RGBA canvas.
constexpr std::string_view PORTRAIT_DRAFT_TEMP_PREFIX = "orvo-portrait-draft-";

// True only when "schema" is present, is a string and is listed in probe::IDENTITY_SCHEMAS; a
// missing or non-text schema counts as not identity-capable.
bool is_identity_schema(const JsonValue& manifest) {
    const JsonValue* schema = manifest.find("schema");
    return schema != nullptr && schema->is_string() && probe::contains(probe::IDENTITY_SCHEMAS, schema->as_string());
}

}  // namespace

JsonValue revise_identity(std::string_view id, const fs::path& portrait_path, const std::array<long long, 3>& colour,
                          const fs::path& directory) {
    // Every input is checked before _prepare_directory runs, so a bad id, colour or portrait fails
    // without touching the directory.
    require_package_id(id);
    const MinimapRgb rgb = _checked_minimap_rgb(colour);
    const std::string portrait = _read_portrait_file(portrait_path);

    const fs::path resolved = _prepare_directory(directory);
    // One snapshot supplies both the installed digest the install is made against and the base
    // source digest that is reported, so both describe the same state.
    const ActiveSourceSnapshot snapshot = _active_source_snapshot(id, resolved);
    // The temporary directory lives until the function returns, which covers the whole install
    // that reads from it.
    PrivateTempDir temp(IDENTITY_TEMP_PREFIX);
    // Only the new portrait goes into the revision; the old one is left behind.
    const RevisionSource source = _read_revision_source(id, snapshot, temp);
    IdentityUpgrade upgrade =
        _upgrade_identity_manifest(source.manifest, verified_model_report(source.verification), rgb);
    // Only the manifest and portrait are new; the model and licence read from the snapshot pass
    // through as they are.
    JsonValue result = _install_revision_members(resolved, temp, upgrade.manifest, source.model, source.license,
                                                 portrait, snapshot.installed_digest);
    // Callers may overwrite these keys afterwards; revise_identity_rgba replaces "action".
    result.set("action", "revise-identity");
    result.set("based_on_source_sha256", snapshot.source_sha256);
    result.set("migration", upgrade.migration);
    result.set("minimap_rgb", minimap_json(rgb));
    return result;
}

JsonValue revise_identity_rgba(std::string_view id, std::string_view canvas_rgba,
                               const std::array<long long, 3>& colour, const fs::path& directory) {
    const std::string png = _portrait_png_from_rgba(canvas_rgba);
    // This directory must stay alive across the revise_identity call below, because the portrait
    // file is read from inside it.
    PrivateTempDir temp(PORTRAIT_DRAFT_TEMP_PREFIX);
    const fs::path portrait = temp.path() / probe::PORTRAIT_FILE;
    write_scratch_file(portrait, png);
    JsonValue result = revise_identity(id, portrait, colour, directory);
    // Replaces the "revise-identity" action that the inner call set.
    result.set("action", "revise-identity-rgba");
    // The digest covers the raw canvas bytes as given, not the encoded PNG.
    result.set("draft_rgba_sha256", _sha256(canvas_rgba));
    return result;
}

JsonValue revise_profile(std::string_view id, const std::string& donor, const std::vector<std::string>& vehicles,
                         const fs::path& directory) {
    // Donor and vehicles are checked before _revise_manifest is called, so invalid input never
    // reaches the directory.
    const std::string checked_donor = _checked_donor(donor);
    JsonValue listed = JsonValue::array();
    // The vehicle names are copied into a JSON array in the given order because _checked_vehicles
    // takes a JsonValue.
    for (const std::string& vehicle : vehicles) listed.push_back(vehicle);
    const JsonValue checked_vehicles = _checked_vehicles(listed);

    // The callback leaves the manifest it is given untouched and returns an edited copy; its
    // second argument is ignored.
    ManifestRevision revision = _revise_manifest(id, directory, [&](const JsonValue& manifest, const JsonValue&) {
        JsonValue revised = manifest;
        _apply_profile(revised, checked_donor, checked_vehicles);
        return revised;
    });
    JsonValue& result = revision.install_result;
    result.set("action", "revise-profile");
    result.set("based_on_source_sha256", revision.base_source_sha256);
    result.set("donor", checked_donor);
    result.set("vehicles", checked_vehicles);
    return result;
}

JsonValue revise_rig(std::string_view id, const fs::path& draft_path, const fs::path& directory) {
    const RigDraft draft =
        _validated_rig_draft(_read_bounded_json_object(draft_path, MAX_RIG_DRAFT_BYTES, "rig draft"));
    ManifestRevision revision = _revise_manifest(id, directory, [&](const JsonValue& manifest, const JsonValue&) {
        // The schema can only be judged on the active manifest, which exists only inside the
        // callback, so the refusal is thrown from here.
        if (!is_identity_schema(manifest)) {
            throw ManagerError("rig authoring requires an identity-capable source-v3/v4/v5 package");
        }
        JsonValue revised = manifest;
        // _apply_rig_draft receives the copy to edit as well as the unchanged original.
        _apply_rig_draft(revised, manifest, draft);
        return revised;
    });
    JsonValue& result = revision.install_result;
    result.set("action", "revise-rig");
    result.set("based_on_source_sha256", revision.base_source_sha256);
    add_rig_result_keys(result, draft);
    return result;
}

}  // namespace orvo::manager
