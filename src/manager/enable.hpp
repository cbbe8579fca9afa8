// Enabling and disabling an installed character: one rename of its validated cache across the
// runtime-discovery boundary. Retained sources and provenance records are not touched.
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// Renames `<id>.orcc` to `<id>.orcc.disabled` (enabled false) or back, under the directory lock, after
// checking that the cache is intact; the result names the new state and cache file.
JsonValue set_enabled(std::string_view id, const std::filesystem::path& directory, bool enabled);

}  // namespace orvo::manager
