// The raw walk of a ZIP archive's headers, for the parts the ZIP reader does not show as written: libzip
// drops its own extra fields (ZIP64 sizes, Unicode names and comments) from what it reports, so a rule
// that wants no extra field at all reads the lengths from the headers themselves.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/byte_order.hpp"
#include "probe/zip/zip_layout.hpp"
#include "probe/zip/zip_reader.hpp"

namespace orvo::probe {
namespace {

// The end record's comment length is a 16-bit field.
constexpr std::uint64_t MAX_END_COMMENT_BYTES = 0xFFFF;
// Values that send a reader to the ZIP64 end record, which this walk does not follow.
constexpr std::uint16_t ZIP64_COUNT_MARK = 0xFFFF;
constexpr std::uint32_t ZIP64_OFFSET_MARK = 0xFFFFFFFF;

// The end record: the last signature whose comment reaches exactly to the end of the bytes.
std::optional<std::uint64_t> end_record_offset(std::string_view bytes) {
    if (bytes.size() < END_RECORD_BYTES) return std::nullopt;
    const std::uint64_t last = bytes.size() - END_RECORD_BYTES;
    const std::uint64_t first = last > MAX_END_COMMENT_BYTES ? last - MAX_END_COMMENT_BYTES : 0;
    for (std::uint64_t at = last + 1; at-- > first;) {
        if (read_le32(bytes, at) == END_RECORD_SIGNATURE && read_le16(bytes, at + 20) == last - at) return at;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> zip_comment_bytes(std::string_view bytes) {
    const auto end = end_record_offset(bytes);
    if (!end) return std::nullopt;
    return read_le16(bytes, *end + 20);
}

std::optional<std::vector<ZipHeaderForms>> zip_header_forms(std::string_view bytes) {
    const auto end = end_record_offset(bytes);
    if (!end) return std::nullopt;
    const std::uint16_t count = read_le16(bytes, *end + 10);
    const std::uint32_t directory_offset = read_le32(bytes, *end + 16);
    if (count == ZIP64_COUNT_MARK || directory_offset == ZIP64_OFFSET_MARK) return std::nullopt;

    std::vector<ZipHeaderForms> forms;
    forms.reserve(count);
    std::uint64_t at = directory_offset;
    for (std::uint16_t index = 0; index < count; ++index) {
        if (!range_within(at, CENTRAL_RECORD_BYTES, *end) || read_le32(bytes, at) != CENTRAL_RECORD_SIGNATURE) {
            return std::nullopt;
        }
        const std::uint64_t name_bytes = read_le16(bytes, at + 28);
        ZipHeaderForms entry;
        entry.central_extra_bytes = read_le16(bytes, at + 30);
        entry.comment_bytes = read_le16(bytes, at + 32);
        const std::uint64_t local = read_le32(bytes, at + 42);
        if (!range_within(local, LOCAL_HEADER_BYTES, bytes.size()) ||
            read_le32(bytes, local) != LOCAL_HEADER_SIGNATURE) {
            return std::nullopt;
        }
        entry.local_extra_bytes = read_le16(bytes, local + 28);
        forms.push_back(entry);
        at += CENTRAL_RECORD_BYTES + name_bytes + entry.central_extra_bytes + entry.comment_bytes;
    }
    return forms;
}

}  // namespace orvo::probe
