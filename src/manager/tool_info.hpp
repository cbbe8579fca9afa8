// The tool-info report: the importer contract, learned without touching user data.
#pragma once

#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::manager {

inline constexpr std::string_view IMPORTER_INFO_SCHEMA = "orvo-character-importer-info-v1";
inline constexpr std::string_view MANAGER_SCHEMA = "orvo-character-install-v1";

// True when the running executable has the packaged layout around it: the pinned validator's folder
// "validators/" beside it. A run from the source tree has no such folder next to the binary.
bool running_frozen();

// The C library's version as major.minor.micro: the runtime that executes the native tool.
std::string runtime_version();

JsonValue tool_info();

}  // namespace orvo::manager
