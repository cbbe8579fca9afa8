// Removal of a character's whole history: both cache names, every retained source and every provenance record
// of the id, all or nothing. Failed-import records are not touched.
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// The retirement result plus "id".
JsonValue remove(std::string_view id, const std::filesystem::path& directory);

}  // namespace orvo::manager
