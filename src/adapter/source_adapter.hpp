// The adapter output package: the data-only hand-off from an outside authoring tool (a ZIP holding
// "adapter.json", a self-contained "model.glb" and optionally "LICENSE.txt") and its inspection.
//
// The system never loads or runs adapter code; the package is data, and hostile. Its digests give
// integrity and bind the model to the source it was converted from; they are no signature and say
// nothing about who wrote the adapter. Every size is bounded before anything is read or inflated, and
// inflation never goes past a member's declared size. The model's content is not examined here.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::adapter {

inline constexpr std::string_view SCHEMA = "orvo-character-adapter-output-v1";
// Required members, in archive order, and the optional third one.
inline constexpr std::array<std::string_view, 2> MEMBERS = {"adapter.json", "model.glb"};
inline constexpr std::string_view LICENSE_MEMBER = "LICENSE.txt";
inline constexpr std::string_view PACKAGE_SUFFIX = ".orvosource";

// Bounds, in UTF-8 bytes for texts.
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = 65536;
inline constexpr std::size_t MAX_NAME_BYTES = 128;
inline constexpr std::size_t MAX_VERSION_BYTES = 64;
inline constexpr std::size_t MAX_FORMAT_BYTES = 64;
inline constexpr std::size_t MAX_PROFILE_BYTES = 128;
inline constexpr std::size_t MAX_URL_BYTES = 2048;
inline constexpr std::size_t MAX_ATTRIBUTION_BYTES = 256;

// What the inspection found. The payloads never leave the process: to_json() leaves them out.
struct AdapterOutputFacts {
    std::string artifact_sha256;
    std::uint64_t artifact_bytes = 0;
    std::string adapter_name;
    std::string adapter_version;
    std::string adapter_homepage;  // "" when absent
    std::string source_format;
    std::string source_sha256;
    std::string conversion_profile;
    std::string conversion_settings_sha256;
    std::string model_sha256;  // verified against the model's bytes
    std::uint64_t model_bytes = 0;
    std::string model_payload;
    bool license_present = false;
    std::string license_sha256;  // verified; "" without a licence
    std::optional<std::string> license_payload;
    std::string license_spdx;
    std::string license_attribution;
    std::string license_source_url;

    // Every fact but the two payloads, with "schema".
    JsonValue to_json() const;
};

// Validates a complete package held in memory. AdapterOutputError at the first problem.
AdapterOutputFacts inspect_bytes(std::string_view payload);

// Reads a package file (".orvosource", a regular file that is no link, at most MAX_INPUT_BYTES) and
// inspects it. AdapterOutputError at the first problem.
AdapterOutputFacts inspect_path(const std::filesystem::path& path);

}  // namespace orvo::adapter
