// The raw intake's candidate package: built from one read of the reviewed model, the launcher's fields and
// the licence file, through private copies, and published at its fixed name only once it verifies.
#include "foundation/bounded.hpp"
#include "foundation/digest.hpp"
#include "foundation/file_write.hpp"
#include "foundation/json.hpp"
#include "foundation/private_temp.hpp"
#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/raw_intake.hpp"
#include "manager/tool_info.hpp"
#include "manager/validation_boundary.hpp"
#include "probe/constants.hpp"
#include "probe/glb/glb_report.hpp"
#include "probe/package/package_build.hpp"
#include "probe/package/package_verify.hpp"
#include "validator/validation.hpp"
#include "wizard/manifest_builder.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view RAW_INTAKE_TEMP_PREFIX = "orvo-character-raw-intake-";
constexpr std::string_view REVIEWED_MODEL_CONTEXT = "reviewed raw character model";
constexpr std::string_view LICENSE_LABEL = "license file";
// Name of the package only inside the private directory; the published copy is written under
// RAW_INTAKE_CANDIDATE_NAME instead.
constexpr std::string_view BUILT_PACKAGE_NAME = "candidate.orvochar";

// What outlives the private build: the verified package bytes, the builder's report and the
// manifest decisions. They are held by value because the directory they came from is removed.
struct BuiltCandidate {
    std::string bytes;
    JsonValue package_report;
    JsonValue decisions;
};

// The request points at the private model copy passed in by build_in_private, not the author's
// path, so the manifest describes the bytes that are actually packaged.
wizard::ManifestRequest manifest_request(const RawIntakeFields& fields, const fs::path& model) {
    wizard::ManifestRequest request;
    request.model = model;
    request.package_id = fields.package_id;
    request.display_name = fields.display_name;
    request.spdx = fields.spdx;
    request.attribution = fields.attribution;
    request.source_url = fields.source_url;
    request.donor = fields.donor;
    request.vehicles = fields.vehicles;
    request.source_forward = fields.source_forward;
    request.target_height_m = fields.target_height;
    request.fallback_clip = fields.fallback_clip;
    // The review screen names exactly these two; the other sockets stay as inferred.
    request.socket_overrides = {{"seat", fields.seat_node}, {"head", fields.head_node}};
    return request;
}

// Everything happens on private copies in a temporary directory that is gone when this returns, however
// it returns; the package is verified from the very bytes that will be published.
BuiltCandidate build_in_private(const RawIntakeFields& fields, std::string_view model, std::string_view license) {
    PrivateTempDir temp(RAW_INTAKE_TEMP_PREFIX);
    // The three inputs are written under names taken from probe::PACKAGE_MEMBERS, so the package
    // builder reads them under the package's own member names.
    const fs::path model_copy = temp.path() / probe::PACKAGE_MEMBERS[1];
    const fs::path manifest_copy = temp.path() / probe::PACKAGE_MEMBERS[0];
    const fs::path license_copy = temp.path() / probe::PACKAGE_MEMBERS[2];
    const fs::path package = temp.path() / BUILT_PACKAGE_NAME;
    // Model and licence come from bytes the caller has already read and checked; nothing is read
    // again from the author's paths.
    write_scratch_file(model_copy, model);
    write_scratch_file(license_copy, license);

    // The manifest must exist on disk before build_package runs, because the builder reads all
    // three files.
    wizard::BuiltManifest built = wizard::build_manifest(manifest_request(fields, model_copy));
    write_scratch_file(manifest_copy, report_json_text(built.manifest));
    JsonValue package_report = probe::build_package(model_copy, manifest_copy, license_copy, package);
    // The package is read back under the same input bound as any character package, and these
    // exact bytes are both verified and returned for publication.
    std::string bytes = _read_bounded(package, probe::MAX_INPUT_BYTES, "character package");
    const JsonValue verification = probe::_verify_package_bytes(bytes);
    // A report with no "valid" key, or with a value that is not a boolean or is false, rejects the
    // package with the report's errors.
    const JsonValue* valid = verification.find("valid");
    if (valid == nullptr || !valid->is_bool() || !valid->as_bool()) {
        throw ManagerError("generated raw-GLB package failed verification: " +
                           join_lines(probe::report_errors(verification)));
    }
    temp.remove();
    return {std::move(bytes), std::move(package_report), std::move(built.decisions)};
}

}  // namespace

// The model is read once, its digest is compared with the one the review screen inspected, and
// those same bytes are validated and packaged. A file swapped after inspection is therefore
// refused rather than built.
JsonValue build_raw_glb_candidate(const RawIntakeFields& fields, const fs::path& directory) {
    const fs::path resolved = _prepare_directory(directory);
    const std::string model = _bounded_authoring_input(fields.model_path, probe::MAX_INPUT_BYTES, RAW_MODEL_LABEL);
    const std::string model_sha256 = _sha256(model);
    // A malformed expected digest is refused first, so a bad field is not reported as a changed
    // GLB.
    if (!is_sha256_hex(fields.expected_model_sha256)) throw ManagerError("inspected GLB digest is invalid");
    if (fields.expected_model_sha256 != model_sha256) {
        throw ManagerError("the GLB changed after inspection; inspect the new bytes before building");
    }
    const JsonValue validation = _validate_character_glb(model, REVIEWED_MODEL_CONTEXT);
    const std::string license = _bounded_authoring_input(fields.license_path, probe::MAX_LICENSE_BYTES, LICENSE_LABEL);

    BuiltCandidate candidate = build_in_private(fields, model, license);
    const fs::path destination = resolved / RAW_INTAKE_CANDIDATE_NAME;
    // Nothing is written at the fixed candidate name until the private build has returned a
    // verified package; a throw before this point leaves the destination untouched by this call.
    _write_atomic(destination, candidate.bytes);
    // All three digests cover the exact bytes used: the published package, the model as inspected
    // and the licence as packaged.
    return JsonValue::object({
        {"schema", MANAGER_SCHEMA},
        {"action", "build-raw-glb-candidate"},
        {"id", fields.package_id},
        {"candidate", destination.string()},
        {"package_sha256", _sha256(candidate.bytes)},
        {"model_sha256", model_sha256},
        {"license_sha256", _sha256(license)},
        {"bytes", JsonValue::unsigned_integer(candidate.bytes.size())},
        {"decisions", std::move(candidate.decisions)},
        {"validation", validator::_validation_summary(validation)},
        {"package", std::move(candidate.package_report)},
    });
}

}  // namespace orvo::manager
