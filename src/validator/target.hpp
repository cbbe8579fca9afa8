// Targets: the platforms a pinned validator build exists for, and the executable format detector.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::validator {

enum class Distribution { official_release, pinned_source_build };

struct TargetInfo {
    std::string_view id;
    Distribution distribution;
    std::string_view executable;                              // file name of the validator executable
    std::string_view pinned_build_sha256;                     // PINNED_BUILD_SHA256[id]
    std::optional<std::string_view> official_archive_sha256;  // OFFICIAL_ARCHIVE_SHA256[id], official only
};

// The three supported targets.
const std::array<TargetInfo, 3>& supported_targets();
// The supported target with this id, or nullptr.
const TargetInfo* find_target(std::string_view id);
std::string_view distribution_name(Distribution distribution);
// "gltf_validator.exe" for a target id beginning with "windows-", otherwise "gltf_validator".
std::string_view executable_name_for(std::string_view target_id);

// The target id of the running platform; ValidatorError "unsupported glTF Validator target: {target}".
std::string target_id();
// The same rule for given operating-system and machine names (any case; machine aliases applied).
std::string _target_from_names(std::string_view system, std::string_view machine);

// The target an executable is built for, from its first BINARY_PROBE_BYTES bytes: 64-bit little-endian
// Mach-O, 64-bit ELF (either byte order), PE. Knows six targets, of which three are supported.
// ValidatorError "glTF Validator executable has an unknown binary format". The file is untrusted;
// operating-system errors propagate as filesystem_error.
std::string _binary_target(const std::filesystem::path& executable);
// The same detection on the leading bytes of a file.
std::string _binary_target_of(std::string_view head);

}  // namespace orvo::validator
