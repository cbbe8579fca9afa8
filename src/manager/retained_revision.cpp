/*
 * Authenticates one retained revision of an installed id and installs it again.
 * `_retained_revision_source` works under the directory lock: it reads the id's installed digest,
 * requires the record and the source to be regular files, checks the record against the id and
 * digest, then hashes and verifies the source bytes. `restore_revision` installs those bytes
 * against the digest read at authentication. `rebuild_current` does the same with the active
 * source snapshot. Both install with the embedded cache ignored.
 */
#include "manager/retained_revision.hpp"

#include <sys/stat.h>

#include "foundation/digest.hpp"
#include "foundation/directory_entries.hpp"
#include "foundation/file_read.hpp"
#include "foundation/file_write.hpp"
#include "foundation/private_temp.hpp"
#include "foundation/text.hpp"
#include "manager/candidate.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/installed_cache.hpp"
#include "manager/layout_names.hpp"
#include "manager/revision_support.hpp"
#include "manager/revisions.hpp"
#include "manager/tool_info.hpp"
#include "probe/constants.hpp"
#include "probe/package/package_verify.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view VERIFY_TEMP_PREFIX = "orvo-retained-source-verify-";
constexpr std::string_view RESTORE_TEMP_PREFIX = "orvo-character-restore-";
constexpr std::string_view REBUILD_TEMP_PREFIX = "orvo-character-rebuild-";

// Raised when either file is absent or not a regular entry, including one that changed kind
// between the look and the read.
[[noreturn]] void missing() {
    throw ManagerError("retained revision source or provenance is missing");
}

[[noreturn]] void invalid_provenance() {
    throw ManagerError("retained revision provenance is invalid");
}

// A regular file, looked at without following a link.
bool regular_entry(const fs::path& path) {
    // No status means absent. A symbolic link is not S_ISREG under lstat, so it counts as missing
    // rather than being followed.
    const auto status = lstat_if_present(path);
    return status && S_ISREG(status->st_mode);
}

// The record must be one of the directory's own for exactly this id and digest.
void require_owned_record(std::string_view id, std::string_view source_sha256, const std::string& record_name,
                          const JsonValue& record) {
    const std::string* schema = text_member(record, "schema");
    const std::string* record_id = text_member(record, "id");
    const std::string* digest = text_member(record, "source_sha256");
    // Each of the three members must be present text and match exactly, and
    // `is_owned_provenance_record` must also accept the record under this file name. Any single
    // mismatch gives the same refusal.
    if (schema == nullptr || *schema != MANAGER_SCHEMA || record_id == nullptr || *record_id != id ||
        digest == nullptr || *digest != source_sha256 || !is_owned_provenance_record(record_name, record)) {
        invalid_provenance();
    }
}

void require_verified(std::string_view id, std::string_view bytes) {
    // The verifier takes a path, so the bytes are written to a copy inside a private temporary
    // directory instead of verifying the directory's own file.
    PrivateTempDir temp(VERIFY_TEMP_PREFIX);
    const fs::path copy = temp.path() / "source.orvochar";
    write_scratch_file(copy, bytes);
    const JsonValue verification = probe::verify_package(copy);
    const JsonValue* valid = verification.find("valid");
    const std::string* verified_id = text_member(verification, "id");
    // A package that verifies but declares another id is refused just like an invalid one.
    if (valid == nullptr || !valid->is_bool() || !valid->as_bool() || verified_id == nullptr || *verified_id != id) {
        throw ManagerError("retained revision package failed verification");
    }
}

}  // namespace

RetainedRevision _retained_revision_source(std::string_view id, std::string_view source_sha256,
                                           const fs::path& resolved_directory) {
    // Checked before the lock is taken, so a malformed digest never becomes part of a file name
    // built below.
    if (!is_sha256_hex(source_sha256)) throw ManagerError("revision digest must be 64 lowercase hex characters");
    return _locked(resolved_directory, [&] {
        RetainedRevision revision;
        // Kept so that the later install, which runs after the lock is released, is made against
        // the state seen here.
        revision.installed_digest = _installed_cache_digest(resolved_directory, id);
        // For id "ava" the record is "ava.{digest}" plus PROVENANCE_SUFFIX, and the source is the
        // same stem plus RETAINED_SOURCE_SUFFIX.
        const std::string stem = std::string(id) + "." + std::string(source_sha256);
        const std::string record_name = stem + std::string(PROVENANCE_SUFFIX);
        const fs::path source_path = resolved_directory / (stem + std::string(RETAINED_SOURCE_SUFFIX));
        if (!regular_entry(resolved_directory / record_name) || !regular_entry(source_path)) missing();

        require_owned_record(id, source_sha256, record_name, _read_report(resolved_directory / record_name));
        RegularFileRead source = read_regular_file(source_path, probe::MAX_INPUT_BYTES, Links::refuse);
        // A file that stopped being regular after the lstat counts as missing. Any other refusal,
        // such as exceeding MAX_INPUT_BYTES, or a hash mismatch counts as invalid provenance.
        if (source.refusal == RegularFileRead::Refusal::not_regular_file) missing();
        if (source.refusal != RegularFileRead::Refusal::none || _sha256(source.bytes) != source_sha256) {
            invalid_provenance();
        }
        require_verified(id, source.bytes);
        revision.package_bytes = std::move(source.bytes);
        return revision;
    });
}

JsonValue restore_revision(std::string_view id, std::string_view source_sha256, const fs::path& directory) {
    require_package_id(id);
    const fs::path resolved = _prepare_directory(directory);
    // Authentication returns once the lock is released. The install then checks the directory
    // against `installed_digest` to detect a change made in between.
    const RetainedRevision revision = _retained_revision_source(id, source_sha256, resolved);
    // Authenticated above: a portable revision is recompiled from its canonical members, whatever compiler
    // built the cache it embeds.
    JsonValue result = install_revision_bytes(revision.package_bytes, RESTORE_TEMP_PREFIX, "revision.orvochar",
                                              resolved, revision.installed_digest, EmbeddedCache::ignored);
    result.set("action", "restore-revision");
    result.set("restored_source_sha256", std::string(source_sha256));
    return result;
}

JsonValue rebuild_current(std::string_view id, const fs::path& directory) {
    require_package_id(id);
    const fs::path resolved = _prepare_directory(directory);
    // The snapshot carries the active source bytes, their digest and the installed digest, which
    // the result reports as the replaced cache's digest.
    const ActiveSourceSnapshot snapshot = _active_source_snapshot(id, resolved);
    JsonValue result = install_revision_bytes(snapshot.package_bytes, REBUILD_TEMP_PREFIX, "current.orvochar", resolved,
                                              snapshot.installed_digest, EmbeddedCache::ignored);
    result.set("action", "rebuild-current");
    result.set("rebuilt_source_sha256", snapshot.source_sha256);
    result.set("replaced_cache_source_digest", snapshot.installed_digest);
    return result;
}

}  // namespace orvo::manager
