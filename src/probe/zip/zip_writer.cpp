/*
 * Builds a whole ZIP archive in memory from entries exactly as given, with no compression done
 * here: each entry's data, extra fields and header values are written verbatim. A first pass
 * writes every local header with its name, extra field and data, noting where each header begins.
 * A second pass writes the central directory records pointing back at those offsets, and the end
 * record closes the archive with the entry count, directory size and offset. Every value is
 * range-checked by fit before it lands in a 16- or 32-bit field, so an oversized input throws
 * std::length_error instead of producing a corrupt archive.
 */
#include "probe/zip/zip_writer.hpp"

#include <limits>
#include <stdexcept>

#include "foundation/digest.hpp"
#include "probe/zip/zip_layout.hpp"

namespace orvo::probe {
namespace {

// Little-endian, low byte first: 0x1234 is written as the bytes 0x34, 0x12.
void put_u16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The run of fields that the local header and the central directory record share, from the version
// needed to extract to the extra field length.
void put_shared_fields(std::string& out, const ZipWriteEntry& entry, std::uint32_t data_length,
                       std::uint16_t name_length, std::uint16_t extra_length) {
    put_u16(out, entry.version_needed);
    put_u16(out, entry.flags);
    put_u16(out, entry.compression_method);
    put_u16(out, entry.mod_time);
    put_u16(out, entry.mod_date);
    put_u32(out, entry.crc32);
    put_u32(out, data_length);
    put_u32(out, entry.uncompressed_size);
    put_u16(out, name_length);
    put_u16(out, extra_length);
}

// A value for a 16- or 32-bit field; refused rather than truncated when it does not fit.
template <typename Field>
Field fit(std::uint64_t value, const char* what) {
    // A 70000-byte name bound for a 16-bit field throws "ZIP name too large" rather than wrapping
    // to 4464.
    if (value > std::numeric_limits<Field>::max()) throw std::length_error(std::string("ZIP ") + what + " too large");
    return static_cast<Field>(value);
}

}  // namespace

ZipWriteEntry _zip_entry(std::string_view name, std::string data) {
    ZipWriteEntry entry;
    entry.name = std::string(name);
    // The CRC-32 and size are taken before the data is moved into the entry; after the move `data`
    // can no longer be relied on.
    entry.crc32 = crc32(data);
    entry.uncompressed_size = fit<std::uint32_t>(data.size(), "member");
    entry.data = std::move(data);
    return entry;
}

std::string zip_archive_bytes(const std::vector<ZipWriteEntry>& entries, std::string_view archive_comment) {
    // The end record holds the count in 16-bit fields, so more than 65535 entries throw.
    const auto count = fit<std::uint16_t>(entries.size(), "entry count");
    std::uint64_t total = END_RECORD_BYTES;
    for (const auto& entry : entries) {
        // Each name is counted twice, once for its local header and once for its central record.
        total += LOCAL_HEADER_BYTES + CENTRAL_RECORD_BYTES + 2 * entry.name.size() + entry.data.size() +
                 entry.local_extra.size() + entry.central_extra.size() + entry.comment.size();
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(total));

    std::vector<std::uint32_t> offsets;
    offsets.reserve(entries.size());
    for (const auto& entry : entries) {
        // Taken before the header is written, so the central record can point back to where it
        // starts.
        offsets.push_back(fit<std::uint32_t>(out.size(), "offset"));
        const auto name_length = fit<std::uint16_t>(entry.name.size(), "name");
        const auto data_length = fit<std::uint32_t>(entry.data.size(), "member");
        put_u32(out, LOCAL_HEADER_SIGNATURE);
        put_shared_fields(out, entry, data_length, name_length, fit<std::uint16_t>(entry.local_extra.size(), "extra"));
        out += entry.name;
        out += entry.local_extra;
        out += entry.data;
    }

    const auto directory_offset = fit<std::uint32_t>(out.size(), "offset");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        put_u32(out, CENTRAL_RECORD_SIGNATURE);
        put_u16(out, entry.version_made_by);
        // These values passed fit in the first loop, so the casts cannot truncate.
        put_shared_fields(out, entry, static_cast<std::uint32_t>(entry.data.size()),
                          static_cast<std::uint16_t>(entry.name.size()),
                          fit<std::uint16_t>(entry.central_extra.size(), "extra"));
        put_u16(out, fit<std::uint16_t>(entry.comment.size(), "comment"));
        put_u16(out, 0);  // disk number start
        put_u16(out, 0);  // internal attributes
        put_u32(out, entry.external_attributes);
        put_u32(out, offsets[i]);
        out += entry.name;
        out += entry.central_extra;
        out += entry.comment;
    }
    // Spans from the directory's first record to the current end, before the end record is
    // appended.
    const auto directory_size = fit<std::uint32_t>(out.size() - directory_offset, "central directory");

    put_u32(out, END_RECORD_SIGNATURE);
    put_u16(out, 0);  // this disk
    put_u16(out, 0);  // disk of the central directory
    // Both the count on this disk and the total count, which are equal in a single-disk archive.
    put_u16(out, count);
    put_u16(out, count);
    put_u32(out, directory_size);
    put_u32(out, directory_offset);
    put_u16(out, fit<std::uint16_t>(archive_comment.size(), "comment"));
    out += archive_comment;
    return out;
}

}  // namespace orvo::probe
