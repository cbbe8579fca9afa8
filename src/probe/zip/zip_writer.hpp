// The deterministic ZIP writer: source packages and adapter output packages are byte-reproducible, so
// the same members always give the same archive bytes and the same SHA-256.
//
// The writer lays entries down exactly as described, in the order given: local header, name, data for
// each entry, then one central directory record per entry, then the end record; no ZIP64 records, extra
// fields, comments or data descriptors. Inputs are the system's own (or a test's), not hostile; sizes
// beyond what the 32-bit fields hold are refused with std::length_error rather than written wrongly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "probe/constants.hpp"

namespace orvo::probe {

// Header field values of a deterministic entry.
inline constexpr std::uint16_t ZIP_VERSION_NEEDED = 20;
inline constexpr std::uint16_t ZIP_HOST_UNIX = 3;
inline constexpr std::uint16_t ZIP_VERSION_MADE_BY = (ZIP_HOST_UNIX << 8) | ZIP_VERSION_NEEDED;  // 0x0314
// A regular file with mode 0644, in the upper half as Unix hosts store it.
inline constexpr std::uint32_t ZIP_REGULAR_FILE_ATTRIBUTES = 0100644u << 16;  // 0x81A40000
// PACKAGE_EPOCH as an MS-DOS time and date.
inline constexpr std::uint16_t PACKAGE_EPOCH_DOS_TIME =
    static_cast<std::uint16_t>((PACKAGE_EPOCH.hour << 11) | (PACKAGE_EPOCH.minute << 5) | (PACKAGE_EPOCH.second / 2));
inline constexpr std::uint16_t PACKAGE_EPOCH_DOS_DATE =
    static_cast<std::uint16_t>(((PACKAGE_EPOCH.year - 1980) << 9) | (PACKAGE_EPOCH.month << 5) | PACKAGE_EPOCH.day);
static_assert(PACKAGE_EPOCH_DOS_TIME == 0 && PACKAGE_EPOCH_DOS_DATE == 0x0021);
static_assert(ZIP_VERSION_MADE_BY == 0x0314 && ZIP_REGULAR_FILE_ATTRIBUTES == 0x81A40000u);

// One entry with every header field the writer emits. The data is written as given: for a method other
// than stored it must already be compressed, and crc32 and uncompressed_size describe the original bytes.
// Tests set fields freely to build damaged or hostile archives.
struct ZipWriteEntry {
    std::string name;  // raw name bytes
    std::string data;  // bytes as they lie in the archive
    std::uint16_t version_made_by = ZIP_VERSION_MADE_BY;
    std::uint16_t version_needed = ZIP_VERSION_NEEDED;
    std::uint16_t flags = 0;
    std::uint16_t compression_method = 0;
    std::uint16_t mod_time = PACKAGE_EPOCH_DOS_TIME;
    std::uint16_t mod_date = PACKAGE_EPOCH_DOS_DATE;
    std::uint32_t crc32 = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint32_t external_attributes = ZIP_REGULAR_FILE_ATTRIBUTES;
    // Empty in every archive the system writes; tests fill them to build archives it must refuse.
    std::string local_extra;
    std::string central_extra;
    std::string comment;
};

// The deterministic stored entry of a member: its name, PACKAGE_EPOCH, stored, a regular 0644 file
// made on Unix, the CRC-32 and length of its bytes. Names are ASCII (general purpose flags 0).
ZipWriteEntry _zip_entry(std::string_view name, std::string data);

// The whole archive in memory: entries in the order given, then the central directory, then the end
// record (with `archive_comment`, empty in every archive the system writes). std::length_error when a
// size, offset, name, extra field, comment or entry count does not fit its field.
std::string zip_archive_bytes(const std::vector<ZipWriteEntry>& entries, std::string_view archive_comment = {});

}  // namespace orvo::probe
