// Authoring archives: the survey of a downloaded ZIP (COLLADA or GLB models, textures, licence files,
// nested ZIPs) before anything is extracted or converted, and the member-level rules that package
// verification, the authoring conversion and the adapter output inspection share.
//
// Input is hostile. Every decision that the central directory allows (entry count, methods, ratios,
// total sizes) is made before any member is decompressed; only COLLADA candidates and nested archives
// are ever decompressed, each to at most its declared size + 1 byte. The archive is held in memory once
// and nested archives are surveyed from the bytes of their member.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "probe/zip/zip_reader.hpp"

namespace orvo::probe {

// The entry name with backslashes turned into slashes and normalized as a POSIX path (empty and "."
// components and a trailing slash dropped). ProbeError "unsafe archive member path: '{name}'" for an
// empty name, a leading slash or a ".." component, "drive-qualified archive member path: '{name}'" for a
// colon in any component; the message shows the raw name.
std::string _safe_archive_name(std::string_view name);

// True when the external attributes mark a symbolic link (file type 0o120000 in the upper half).
bool _zip_member_is_symlink(const ZipEntryInfo& entry);

// Sums over the file entries (directories not counted), computed without wrapping; a sum beyond 64 bits
// (only a forged ZIP64 directory could declare one) is held at the largest 64-bit value.
struct ArchiveBudgetTotals {
    std::uint64_t compressed_bytes = 0;
    std::uint64_t declared_bytes = 0;
};

// The central directory budget: safe names, stored or deflated only, each file's declared size at most
// its compressed size × MAX_ARCHIVE_EXPANSION_RATIO + ARCHIVE_EXPANSION_SLACK_BYTES, and the same for
// the totals. ProbeError naming the member (its safe name) or the archive.
ArchiveBudgetTotals _validate_general_archive_budget(const std::vector<ZipEntryInfo>& entries,
                                                     std::string_view archive_name);

// The member's bytes, decompressed to at most its declared size + 1 byte. ProbeError "archive member
// does not match its own directory entry ({detail}): {name}" for any failure of the reader (CRC-32,
// missing or corrupt data), "archive member expands beyond the size its own directory entry declares:
// {name}" for more bytes than declared.
std::string _read_member_bounded(const ZipReader& archive, const ZipEntryInfo& entry, std::string_view safe_name);

// Where the members that a report lists lie in the central directory, in the report's own order: a
// caller that goes on to read one of them reads exactly the entry that was inspected, never another entry
// whose name becomes the same safe name ("./inner.zip" and "inner.zip").
struct ArchivePositions {
    std::vector<std::uint64_t> models;           // the entry of each of the report's "models"
    std::vector<std::uint64_t> nested_archives;  // the entry of each of its "nested_archives"
    std::vector<ArchivePositions> nested;        // the positions inside each nested archive
};

// The archive report of a ZIP archive held in memory (format, name, archive_depth, member_count,
// expanded_bytes, compressed_member_bytes, declared_expanded_bytes, expansion_ratio_limit,
// expansion_slack_bytes, license_files, models, nested_archives, blockers). ProbeError for every refusal;
// an archive is either surveyed whole within its budgets or refused.
// When `positions` is given it receives the central directory positions behind the report.
JsonValue inspect_archive_bytes(std::string_view bytes, std::string_view name, std::uint64_t depth = 0,
                                ArchivePositions* positions = nullptr);

// Reads the file (at most MAX_INPUT_BYTES, label "archive") and surveys it under its file name.
JsonValue inspect_archive(const std::filesystem::path& path);

// True when the report, or any report nested in it at any depth, lists a licence file / a model.
bool _archive_report_has_license(const JsonValue& report);
bool _archive_report_has_model(const JsonValue& report);

}  // namespace orvo::probe
