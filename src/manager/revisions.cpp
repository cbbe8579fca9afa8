/*
 * Finds the authenticated source behind an installed character and builds new revisions from it.
 * _revise_manifest drives the steps in order: prepare the directory, take an ActiveSourceSnapshot,
 * verify and unpack it with _read_revision_source, let the caller's transformation revise the
 * manifest, then rebuild and install through _install_revision_members. One PrivateTempDir is
 * shared by the verify and build steps. The snapshot's installed digest travels through every step
 * as the base the install is checked against.
 */
#include "manager/revisions.hpp"

#include <system_error>

#include "foundation/digest.hpp"
#include "foundation/file_read.hpp"
#include "foundation/file_write.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/candidate.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/installed_cache.hpp"
#include "manager/layout_names.hpp"
#include "manager/package_source.hpp"
#include "manager/revision_support.hpp"
#include "manager/tool_info.hpp"
#include "probe/constants.hpp"
#include "probe/package/package_build.hpp"
#include "probe/package/package_verify.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view REVISION_TEMP_PREFIX = "orvo-character-revision-";

// One retained source that passed every check: its bytes, their hex SHA-256, and whether the
// package carries a "compiled.orcc" member.
struct ActiveCandidate {
    std::string bytes;
    std::string source_sha256;
    bool portable = false;
};

// Non-portable first, then the smallest source SHA-256 as text.
bool preferred(const ActiveCandidate& a, const ActiveCandidate& b) {
    // A non-portable source wins whatever its hash. Between two of the same kind, the text
    // comparison decides, so "0a…" beats "1f…".
    if (a.portable != b.portable) return !a.portable;
    return a.source_sha256 < b.source_sha256;
}

// The retained source named by the record `record_name` when it is an authenticated source of the installed
// cache, nothing when any check fails. Reading failures of one entry only pass it over.
std::optional<ActiveCandidate> active_candidate(const fs::path& directory, std::string_view id,
                                                const std::string& record_name, const std::string& installed_digest) {
    try {
        const JsonValue record = _read_report(directory / record_name);
        const std::string* schema = text_member(record, "schema");
        const std::string* record_id = text_member(record, "id");
        const std::string* cache_digest = text_member(record, "cache_source_digest");
        // A missing member fails its null check the same way a wrong value does, so a record
        // lacking "schema", "id" or "cache_source_digest" is passed over.
        if (schema == nullptr || *schema != MANAGER_SCHEMA || record_id == nullptr || *record_id != id ||
            cache_digest == nullptr || *cache_digest != installed_digest ||
            !is_owned_provenance_record(record_name, record)) {
            return std::nullopt;
        }
        ActiveCandidate candidate;
        candidate.source_sha256 = *text_member(record, "source_sha256");
        RegularFileRead source =
            read_regular_file(directory / *text_member(record, "source_file"), probe::MAX_INPUT_BYTES, Links::refuse);
        if (source.refusal != RegularFileRead::Refusal::none) return std::nullopt;
        // A source file changed since its record was written no longer hashes to the recorded
        // value and is passed over.
        if (_sha256(source.bytes) != candidate.source_sha256) return std::nullopt;
        candidate.bytes = std::move(source.bytes);
        // The source, compiled by one of the supported compilers, must yield exactly the installed digest.
        const PackageSource package(candidate.bytes);
        // The installed digest must be among the digests the source can compile to.
        if (_compatible_source_digests(package).count(installed_digest) == 0) return std::nullopt;
        candidate.portable = package.member_present("compiled.orcc");
        return candidate;
    } catch (const ContractError&) {
        return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace

ActiveSourceSnapshot _active_source_snapshot(std::string_view id, const fs::path& resolved_directory) {
    return _locked(resolved_directory, [&] {
        ActiveSourceSnapshot snapshot;
        snapshot.installed_digest = _installed_cache_digest(resolved_directory, id);
        // Only the best candidate so far is kept: each may hold a package of up to the input bound.
        std::optional<ActiveCandidate> best;
        for (const std::string& name : owned_revision_names(resolved_directory, id, PROVENANCE_SUFFIX)) {
            std::optional<ActiveCandidate> candidate =
                active_candidate(resolved_directory, id, name, snapshot.installed_digest);
            // `preferred` is strict, so on a full tie the earlier candidate in name order is kept.
            if (candidate && (!best || preferred(*candidate, *best))) best = std::move(candidate);
        }
        // This is reached both when no owned record exists and when every record failed a check.
        if (!best) throw ManagerError("installed source provenance for " + quoted(id) + " is missing or invalid");
        snapshot.package_bytes = std::move(best->bytes);
        snapshot.source_sha256 = std::move(best->source_sha256);
        return snapshot;
    });
}

RevisionSource _read_revision_source(std::string_view id, const ActiveSourceSnapshot& snapshot,
                                     const PrivateTempDir& temp) {
    // The verifier takes a path, so the snapshot's bytes are put on disk first.
    const fs::path copy = temp.path() / "source.orvochar";
    write_scratch_file(copy, snapshot.package_bytes);
    RevisionSource source;
    source.verification = probe::verify_package(copy);
    const JsonValue* valid = source.verification.find("valid");
    const std::string* verified_id = text_member(source.verification, "id");
    // "valid" must be the boolean true, not merely present. The verified id must equal `id`
    // exactly, so a package of another id is refused.
    if (valid == nullptr || !valid->is_bool() || !valid->as_bool() || verified_id == nullptr || *verified_id != id) {
        throw ManagerError("active source package failed verification");
    }
    // Read from the very bytes that were verified.
    const PackageSource package(snapshot.package_bytes);
    if (!package.manifest().is_object()) throw ManagerError("active source manifest is not an object");
    source.manifest = package.manifest();
    source.model = package.member("model.glb");
    source.license = package.member("LICENSE.txt");
    // Without a portrait the member stays empty, and the rebuild later passes no portrait path to
    // the builder.
    if (package.has_portrait()) source.portrait = package.member("portrait.png");
    return source;
}

JsonValue _install_revision_members(const fs::path& directory, const PrivateTempDir& temp, const JsonValue& manifest,
                                    std::string_view model, std::string_view license,
                                    const std::optional<std::string>& portrait, const std::string& base_digest) {
    // The members are read back by the package builder within this run and removed with their directory.
    const fs::path folder = temp.path();
    // The builder reads members by path, so each one is written under a fixed name in the shared
    // folder.
    write_scratch_file(folder / "model.glb", model);
    write_scratch_file(folder / "manifest.json", _json_bytes(manifest));
    write_scratch_file(folder / "LICENSE.txt", license);
    std::optional<fs::path> portrait_path;
    if (portrait) {
        portrait_path = folder / "portrait.png";
        write_scratch_file(*portrait_path, *portrait);
    }
    const fs::path package = folder / "revision.orvochar";
    probe::build_package(folder / "model.glb", folder / "manifest.json", folder / "LICENSE.txt", package, std::nullopt,
                         portrait_path);
    return install(package, directory, base_digest);
}

ManifestRevision _revise_manifest(std::string_view id, const fs::path& directory,
                                  const ManifestTransformation& transformation) {
    // The id is checked before any directory work or file name uses it.
    require_package_id(id);
    const fs::path resolved = _prepare_directory(directory);
    // From here on only the copied snapshot is used. Its installed digest is the base passed to
    // the final install.
    const ActiveSourceSnapshot snapshot = _active_source_snapshot(id, resolved);
    PrivateTempDir temp(REVISION_TEMP_PREFIX);
    RevisionSource source = _read_revision_source(id, snapshot, temp);
    // The transformation sees the manifest before any change. If it throws, the exception leaves
    // before anything is built or installed.
    JsonValue revised = transformation(source.manifest, source.verification);
    if (!revised.is_object()) throw ManagerError("manifest revision did not produce an object");
    ManifestRevision revision;
    revision.install_result = _install_revision_members(resolved, temp, revised, source.model, source.license,
                                                        source.portrait, snapshot.installed_digest);
    // The base hash comes from the snapshot, not from the new package, so callers can tell which
    // revision this one replaced.
    revision.base_source_sha256 = snapshot.source_sha256;
    return revision;
}

}  // namespace orvo::manager
