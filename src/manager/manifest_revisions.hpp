// New revisions of an installed character that change its identity (portrait and minimap colour), its gameplay
// profile or its rig. Each builds a fresh source package from the authenticated active source and installs it
// against the installed digest it started from; the model and licence pass through unchanged.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// A new portrait (a PNG file) and minimap colour (red, green, blue); older manifests are upgraded to an
// identity-capable schema on the way. The colour and the portrait are checked before the source is read.
JsonValue revise_identity(std::string_view id, const std::filesystem::path& portrait_path,
                          const std::array<long long, 3>& colour, const std::filesystem::path& directory);

// The same with the portrait given as the editor's 40 x 40 RGBA canvas (6,400 bytes), encoded as PNG first.
JsonValue revise_identity_rgba(std::string_view id, std::string_view canvas_rgba,
                               const std::array<long long, 3>& colour, const std::filesystem::path& directory);

// A new gameplay donor and vehicle list; each newly listed vehicle of a calibrated manifest gains a seat context.
JsonValue revise_profile(std::string_view id, const std::string& donor, const std::vector<std::string>& vehicles,
                         const std::filesystem::path& directory);

// The reviewed role map of a rig draft file, with its disabled semantics and secondary motion.
JsonValue revise_rig(std::string_view id, const std::filesystem::path& draft_path,
                     const std::filesystem::path& directory);

}  // namespace orvo::manager
