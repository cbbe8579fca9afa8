// The listing of installed characters: one entry per provenance record of an installed id, derived from the
// directory's files alone. It takes no lock: every file it reads is replaced atomically, so it sees each one
// either old or new.
#pragma once

#include <filesystem>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// Prepares the directory and lists every owned provenance record whose id has exactly one installed cache
// that is a regular file. A bad record or cache only skips its entry; only preparing or enumerating the
// directory fails.
JsonValue list_installed(const std::filesystem::path& directory);

}  // namespace orvo::manager
