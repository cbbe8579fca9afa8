// The failed-import record: a private, metadata-only note of one command that failed on one source, kept
// so that the user can list, retry, export or forget the failure later. No copy of the source is kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"
#include "probe/constants.hpp"

namespace orvo::manager {

inline constexpr std::string_view FAILURE_SCHEMA = "orvo-character-import-failure-v1";
inline constexpr std::string_view FAILURE_INDEX_SCHEMA = "orvo-character-import-failures-v1";
inline constexpr std::string_view FAILURE_EXPORT_SCHEMA = "orvo-character-import-diagnostic-export-v1";

inline constexpr std::size_t MAX_FAILURE_PATH_BYTES = 4096;
inline constexpr std::size_t MAX_FAILURE_TEXT_BYTES = 8192;
inline constexpr std::size_t MAX_FAILURE_RECORDS = 4096;
inline constexpr std::size_t MAX_UI_FAILURES = 256;
inline constexpr std::uint64_t MAX_FAILURE_ATTEMPTS = 4294967295;
// A source is read whole to hash it, under the bound of every author input.
inline constexpr std::uint64_t MAX_FAILURE_SOURCE_BYTES = probe::MAX_INPUT_BYTES;

// What a text too long for its bound ends with: a line feed and the note, 23 bytes in all.
inline constexpr std::string_view FAILURE_TRUNCATION_MARKER = "\n[diagnostic truncated]";

inline constexpr std::string_view RETRY_RAW_INSPECT = "raw-inspect";
inline constexpr std::string_view RETRY_PACKAGE_INSPECT = "package-inspect";
inline constexpr std::string_view RETRY_CONVERT = "convert";
inline constexpr std::string_view RETRY_ADAPTER_INSPECT = "adapter-inspect";

// Record files are "{record_id}.json"; a kept validator report is "{record_id}.validation.json".
inline constexpr std::string_view FAILURE_RECORD_SUFFIX = ".json";
inline constexpr std::string_view FAILURE_REPORT_SUFFIX = ".validation.json";

struct FailureRecord {
    std::string record_id;
    std::string command;
    std::string retry_kind;
    std::string source_path;
    std::optional<std::string> source_sha256;
    std::uint64_t source_bytes = 0;
    std::optional<std::string> output_path;
    std::string error;
    std::uint64_t attempts = 1;
    std::uint64_t first_failed_unix = 0;
    std::uint64_t last_failed_unix = 0;
    std::optional<std::string> validation_report_file;

    // The thirteen members.
    JsonValue to_json() const;
};

// The text as UTF-8 (bytes that are not UTF-8 become "?"), kept whole when it fits `maximum` bytes, else its
// longest prefix of whole characters that leaves room for the truncation marker, followed by the marker.
std::string _bounded_failure_text(std::string_view text, std::size_t maximum, std::string_view label);

// The record id of a failure: SHA-256 of the command, a U+0000 and the source digest, or the bounded source
// path text when there is no digest.
std::string failure_record_id(std::string_view command, const std::optional<std::string>& source_sha256,
                              std::string_view source_path_text);

// "{record_id}.json" and "{record_id}.validation.json".
std::string failure_record_name(std::string_view record_id);
std::string failure_report_name(std::string_view record_id);

// The id given on the command line, checked to be 64 lowercase hexadecimal digits.
std::string _canonical_failure_id(std::string_view text);

// Reads and checks a record file: not a link, a regular file of at most 64 KiB, strict JSON, exactly the
// thirteen members with their types and ranges, named after its own id. ManagerError with the first rule
// broken.
FailureRecord _read_failure_record(const std::filesystem::path& record_path);

// The record as report JSON text, refused above MAX_REPORT_BYTES.
std::string serialise_failure_record(const FailureRecord& record);

// The current time in whole seconds since the epoch (0 for a clock set before it).
std::uint64_t failure_clock_now();

}  // namespace orvo::manager
