// Locating the pinned validator installation and proving, before every use, that it is the pinned build.
//
// Nothing here is cached: every validation resolves, reads and hashes the installation again. The checks
// are read-only. The executable and the manifest are untrusted files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::validator {

struct Installation {
    std::filesystem::path executable;
    std::filesystem::path manifest;
};

// Resolves the executable and its build manifest. Explicit paths (both or neither, both absolute) are
// returned unchanged; otherwise ORVO_GLTF_VALIDATOR (absolute; empty counts as unset) names the
// executable; otherwise the packaged tool uses validators/gltf_validator beside its own executable.
// The manifest is the sibling "{executable file name}.manifest.json" (on macOS, failing that, the
// application bundle's Contents/Resources/ThirdParty/GltfValidator-MANIFEST.json). ValidatorError with
// the resolution messages.
Installation resolve_installation(const std::optional<std::filesystem::path>& validator = std::nullopt,
                                  const std::optional<std::filesystem::path>& manifest = std::nullopt);

// The same with the environment value and the tool's own executable given (nullopt: not the packaged
// tool) and the macOS bundle rule switched on or off; resolve_installation passes the running process's.
Installation _resolve_installation(const std::optional<std::filesystem::path>& validator,
                                   const std::optional<std::filesystem::path>& manifest, const char* environment_value,
                                   const std::optional<std::filesystem::path>& tool_executable, bool macos);

// The directory of the tool's own executable with every symbolic link resolved, when the running program
// is the packaged tool: that directory holds the "validators" folder of the shipped validator build. This
// is the state tool-info reports as "frozen". Test programs and other executables are not the tool.
std::optional<std::filesystem::path> packaged_tool_directory();
bool tool_is_frozen();
// The same rule for a given executable path (symbolic links resolved here).
std::optional<std::filesystem::path> _packaged_tool_directory_of(const std::filesystem::path& tool_executable);

// Checks one installation against the pins for `expected_target` (default: target_id()) and returns the
// accepted build manifest object, the installation's identity. ValidatorError with the first failed
// check's message; operating-system errors while reading propagate as filesystem_error.
JsonValue verify_installation(const std::filesystem::path& executable, const std::filesystem::path& manifest_path,
                              const std::optional<std::string>& expected_target = std::nullopt);

}  // namespace orvo::validator
