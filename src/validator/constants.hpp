// Constants of the glTF validator adapter: the build manifest, the validation record and the bounds of
// one validator run. The pinned digests live in pins.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvo::validator {

// Schema id that a validator build manifest must carry.
inline constexpr std::string_view MANIFEST_SCHEMA = "orvo-gltf-validator-build-v1";
// Largest accepted build manifest, in bytes.
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = 65536;
// The fourteen keys of a build manifest, no more and no fewer.
inline constexpr std::array<std::string_view, 14> MANIFEST_KEYS = {"schema",
                                                                   "version",
                                                                   "commit",
                                                                   "target",
                                                                   "executable",
                                                                   "executable_bytes",
                                                                   "executable_sha256",
                                                                   "build_executable_sha256",
                                                                   "distribution",
                                                                   "archive_sha256",
                                                                   "source_archive_sha256",
                                                                   "dart_version",
                                                                   "dart_sdk_archive_sha256",
                                                                   "pubspec_lock_sha256"};

// Executable format detection looks at no more than the first bytes of the file.
inline constexpr std::size_t BINARY_PROBE_BYTES = 4096;

// Schema id of a validation record.
inline constexpr std::string_view ADAPTER_SCHEMA = "orvo-gltf-validation-v1";
// Largest model accepted for validation.
inline constexpr std::uint64_t MAX_GLB_BYTES = 536870912;
// Limit on the validator's standard output, on the serialised record and on a stored record file.
inline constexpr std::uint64_t MAX_REPORT_BYTES = 8388608;
// Limit on the validator's standard error.
inline constexpr std::uint64_t MAX_STDERR_BYTES = 131072;
// Time allowed for the validator process to exit.
inline constexpr int VALIDATION_TIMEOUT_SECONDS = 120;
// Issue limit given to the validator and enforced on its message list.
inline constexpr std::int64_t MAX_ISSUES = 256;
// Output pipes are drained in reads of at most this size.
inline constexpr std::size_t PIPE_CHUNK_BYTES = 65536;

// Name prefix of the private temporary directory of one run, and the files written into it.
inline constexpr std::string_view VALIDATION_TEMP_PREFIX = "orvo-gltf-validation.";
inline constexpr std::string_view MODEL_FILE_NAME = "model.glb";
inline constexpr std::string_view CONFIG_FILE_NAME = "validator-config.yaml";
// What the validator must report about the model it was given.
inline constexpr std::string_view REPORT_URI = "model.glb";
inline constexpr std::string_view REPORT_MIME_TYPE = "model/gltf-binary";

// Labels of the two documents this module reads with its strict JSON reader.
inline constexpr std::string_view MANIFEST_LABEL = "glTF Validator manifest";
inline constexpr std::string_view REPORT_LABEL = "glTF Validator report";

// The environment variable that names the validator executable.
inline constexpr const char* VALIDATOR_ENVIRONMENT_VARIABLE = "ORVO_GLTF_VALIDATOR";

}  // namespace orvo::validator
