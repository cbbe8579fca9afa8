// Clean: recovers left-behind removal quarantines, then retires every revision other than the one each
// installed cache was built from (a provenance record with the retained source it names).
#pragma once

#include <filesystem>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// The retirement result plus "recovered_files", "retired_cleanup_files" and "recovery_pending".
JsonValue clean(const std::filesystem::path& directory);

}  // namespace orvo::manager
