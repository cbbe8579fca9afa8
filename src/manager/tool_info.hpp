// The tool-info report: the importer contract, learned without touching user data.
#pragma once

#include <string_view>

#include "probe/json_value.hpp"

namespace orvo::manager {

inline constexpr std::string_view IMPORTER_INFO_SCHEMA = "orvo-character-importer-info-v1";
inline constexpr std::string_view MANAGER_SCHEMA = "orvo-character-install-v1";

// The packaged layout: the executable with the pinned validator's build manifest beside it in
// "validators/". A run from the source tree has no such folder next to the binary.
inline constexpr std::string_view PACKAGED_VALIDATOR_MANIFEST = "validators/gltf_validator.manifest.json";

// True when the running executable has the packaged layout around it.
bool running_frozen();

// The C library's version as major.minor.micro: the runtime that executes the native tool.
std::string runtime_version();

probe::JsonValue tool_info();

}  // namespace orvo::manager
