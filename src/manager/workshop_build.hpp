// Building one saved Workshop draft as a single new source revision of an installed character.
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// Applies the draft's identity, profile and rig edits together to the authenticated active source and installs
// the result in one step, only while the installed character is still the revision the draft was started from.
// The whole draft is checked before the character directory is read.
JsonValue build_workshop_draft(std::string_view id, const std::filesystem::path& draft_path,
                               const std::filesystem::path& directory);

}  // namespace orvo::manager
