// Exporting a retained revision outside the character directory, as it is or as a portable package.
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// Writes the authenticated revision's exact bytes to `output_path`, whose parent must be an existing real
// directory. Never replaces anything: an existing destination, or one that appears meanwhile, fails with
// "export destination already exists" and is left as it is. The bytes are staged and synced beside the
// destination and published without replacing, so a kill never leaves a partial file under its name.
JsonValue export_revision(std::string_view id, std::string_view source_sha256, const std::filesystem::path& directory,
                          const std::filesystem::path& output_path);

// The same, with the revision made portable by `prepare`: its canonical members plus the current compiler's
// cache.
JsonValue export_portable_revision(std::string_view id, std::string_view source_sha256,
                                   const std::filesystem::path& directory, const std::filesystem::path& output_path);

}  // namespace orvo::manager
