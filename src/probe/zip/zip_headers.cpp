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

namespace {

// One member's headers as the raw walk finds them.
struct RawMember {
    ZipHeaderForms forms;
    std::uint64_t data_offset = 0;  // after the local header, its name and its extra field
};

// Walks the central directory in order, each record with its local header, until `visit` returns false.
// False when the headers cannot be walked within the bytes.
template <class Visit>
bool walk_members(std::string_view bytes, Visit visit) {
    const auto end = end_record_offset(bytes);
    if (!end) return false;
    const std::uint16_t count = read_le16(bytes, *end + 10);
    const std::uint32_t directory_offset = read_le32(bytes, *end + 16);
    if (count == ZIP64_COUNT_MARK || directory_offset == ZIP64_OFFSET_MARK) return false;

    std::uint64_t at = directory_offset;
    for (std::uint16_t index = 0; index < count; ++index) {
        if (!range_within(at, CENTRAL_RECORD_BYTES, *end) || read_le32(bytes, at) != CENTRAL_RECORD_SIGNATURE) {
            return false;
        }
        const std::uint64_t name_bytes = read_le16(bytes, at + 28);
        RawMember member;
        member.forms.central_extra_bytes = read_le16(bytes, at + 30);
        member.forms.comment_bytes = read_le16(bytes, at + 32);
        const std::uint64_t local = read_le32(bytes, at + 42);
        if (!range_within(local, LOCAL_HEADER_BYTES, bytes.size()) ||
            read_le32(bytes, local) != LOCAL_HEADER_SIGNATURE) {
            return false;
        }
        member.forms.local_extra_bytes = read_le16(bytes, local + 28);
        member.data_offset = local + LOCAL_HEADER_BYTES + read_le16(bytes, local + 26) + member.forms.local_extra_bytes;
        if (!visit(index, member)) return true;
        at += CENTRAL_RECORD_BYTES + name_bytes + member.forms.central_extra_bytes + member.forms.comment_bytes;
    }
    return true;
}

}  // namespace

std::optional<std::vector<ZipHeaderForms>> zip_header_forms(std::string_view bytes) {
    std::vector<ZipHeaderForms> forms;
    if (!walk_members(bytes, [&](std::uint64_t, const RawMember& member) {
            forms.push_back(member.forms);
            return true;
        })) {
        return std::nullopt;
    }
    return forms;
}

std::optional<std::uint64_t> zip_member_data_offset(std::string_view bytes, std::uint64_t index) {
    std::optional<std::uint64_t> offset;
    const bool walked = walk_members(bytes, [&](std::uint64_t at, const RawMember& member) {
        if (at != index) return true;
        offset = member.data_offset;
        return false;
    });
    return walked ? offset : std::nullopt;
}

}  // namespace orvo::probe
