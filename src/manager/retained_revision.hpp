// Retained revisions taken back into use: authenticated one by one, restored, or the active one rebuilt by the
// current compiler.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::manager {

struct RetainedRevision {
    std::string package_bytes;
    std::string installed_digest;  // the id's installed digest when the revision was authenticated
};

// Under the directory lock: the id must be installed with an intact cache, "{id}.{sha256}.json" and
// "{id}.{sha256}.orvochar" must be regular files, the record must be an owned install record of that id and
// digest, the bytes must hash to the digest and verify as a package of the id. Any retained revision of an
// installed id qualifies, active or not.
RetainedRevision _retained_revision_source(std::string_view id, std::string_view source_sha256,
                                           const std::filesystem::path& resolved_directory);

// Installs the retained revision again (recompiled by the current compiler; its record gets a new install time),
// against the installed digest read when it was authenticated.
JsonValue restore_revision(std::string_view id, std::string_view source_sha256, const std::filesystem::path& directory);

// Installs the active source again, so that a cache built by an earlier compiler is rebuilt by the current one
// without any change to its source.
JsonValue rebuild_current(std::string_view id, const std::filesystem::path& directory);

}  // namespace orvo::manager
