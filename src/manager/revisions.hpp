// The revision engine: the authenticated source behind an installed cache, and new revisions built from it.
//
// A revision is never edited in place. Each change reads the active source under the lock, builds a new source
// package from it without the lock, and installs that package against the installed digest it started from, so
// a commit by another run in between makes the install refuse instead of overwriting it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"
#include "foundation/private_temp.hpp"

namespace orvo::manager {

// The preferred authenticated active revision of an id, as read under the lock.
struct ActiveSourceSnapshot {
    std::string package_bytes;
    std::string source_sha256;     // hex SHA-256 of package_bytes
    std::string installed_digest;  // the installed digest when it was read: the base a new revision commits against
};

// Under the directory lock: the installed digest (the id must be installed with an intact cache), then every
// owned record "{id}.{sha256}.json" whose "cache_source_digest" is that digest and whose retained source is a
// regular file hashing to its name and yielding that digest under one of the supported compilers. A record or
// source that cannot be read or fails a check is only passed over. Prefers a non-portable source, then the
// smallest source SHA-256. ManagerError "installed source provenance for '{id}' is missing or invalid" when
// none is left. `resolved_directory` is the prepared directory.
ActiveSourceSnapshot _active_source_snapshot(std::string_view id, const std::filesystem::path& resolved_directory);

// The members of a snapshot, verified in a private temporary directory as "source.orvochar".
struct RevisionSource {
    JsonValue verification;  // the package verification report of the snapshot
    JsonValue manifest;      // strictly decoded; always an object
    std::string model;
    std::string license;
    std::optional<std::string> portrait;  // for the identity schemas (v3 to v5)
};

// Verifies the snapshot as "source.orvochar" in `temp` (valid and carrying `id`: otherwise "active source
// package failed verification") and reads its members ("active source manifest is not an object").
RevisionSource _read_revision_source(std::string_view id, const ActiveSourceSnapshot& snapshot,
                                     const PrivateTempDir& temp);

// Writes the members into `temp`, builds "revision.orvochar" from them with the package builder (which
// recomputes the manifest's model and portrait digests) and installs it with `base_digest` as the expected
// installed digest. Returns the install result.
JsonValue _install_revision_members(const std::filesystem::path& directory, const PrivateTempDir& temp,
                                    const JsonValue& manifest, std::string_view model, std::string_view license,
                                    const std::optional<std::string>& portrait, const std::string& base_digest);

// Receives the active manifest and the active source's verification report and returns the revised manifest.
// It may refuse with a ManagerError, which aborts the revision before anything is written.
using ManifestTransformation = std::function<JsonValue(const JsonValue& manifest, const JsonValue& verification)>;

struct ManifestRevision {
    JsonValue install_result;
    std::string base_source_sha256;  // the source SHA-256 of the revision the new one was built from
};

// Builds and installs a new revision of `id` whose manifest is `transformation` of the active one; model,
// licence and portrait pass through unchanged. "invalid package id"; the snapshot's failures; "manifest
// revision did not produce an object"; the package builder's and install's failures. `directory` is prepared
// here. Nothing in the directory changes unless the final install succeeds.
ManifestRevision _revise_manifest(std::string_view id, const std::filesystem::path& directory,
                                  const ManifestTransformation& transformation);

}  // namespace orvo::manager
