/*
 * Builds a new source revision from a saved Workshop draft. The draft file is read within its byte
 * bound and validated whole. The active source snapshot's digest is then compared with the draft's
 * base. Next the revision source is read into a private temp directory and its manifest is
 * rewritten from the draft. Finally the members are installed together with a PNG portrait made
 * from the draft's canvas, with the snapshot digest passed on as the expected base.
 */
#include "manager/workshop_build.hpp"

#include "foundation/private_temp.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/identity_migration.hpp"
#include "manager/revision_support.hpp"
#include "manager/revisions.hpp"
#include "manager/workshop_draft.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view WORKSHOP_TEMP_PREFIX = "orvo-workshop-build-";

}  // namespace

JsonValue build_workshop_draft(std::string_view id, const fs::path& draft_path, const fs::path& directory) {
    require_package_id(id);
    const WorkshopDraft draft = _validated_workshop_draft(
        _read_bounded_json_object(draft_path, MAX_WORKSHOP_DRAFT_BYTES, "Workshop build draft"));

    const fs::path resolved = _prepare_directory(directory);
    const ActiveSourceSnapshot snapshot = _active_source_snapshot(id, resolved);
    // The first of two base checks: the install compares the base again under its own lock.
    if (snapshot.installed_digest != draft.base_cache_source_digest) {
        throw ManagerError(
            "the installed character changed after this draft was resumed; restore its exact base or review the "
            "latest source");
    }
    // The temp directory lives until the function returns, so it outlasts both the source read and
    // the install that use it.
    PrivateTempDir temp(WORKSHOP_TEMP_PREFIX);
    const RevisionSource source = _read_revision_source(id, snapshot, temp);
    const WorkshopManifest revised =
        _workshop_manifest(source.manifest, verified_model_report(source.verification), draft);
    JsonValue result = _install_revision_members(resolved, temp, revised.manifest, source.model, source.license,
                                                 _portrait_png_from_rgba(draft.canvas_rgba), snapshot.installed_digest);
    // The install's result is extended with the base it was built on and the draft's profile and
    // rig choices.
    result.set("action", "build-workshop-draft");
    result.set("based_on_source_sha256", snapshot.source_sha256);
    result.set("based_on_cache_source_digest", snapshot.installed_digest);
    result.set("migration", revised.migration);
    result.set("donor", draft.donor);
    result.set("vehicles", draft.vehicles);
    add_rig_result_keys(result, draft.rig);
    return result;
}

}  // namespace orvo::manager
