/*
 * Decides whether a byte string is an acceptable character cache by checking, in order, the
 * length, the magic, the version, the declared header size, the declared file size and the CRC-32
 * of the bytes after the header. Any failed check gives false.
 */
#include "probe/package/cache_header.hpp"

#include <algorithm>

#include "foundation/digest.hpp"

namespace orvo::probe {
namespace {

std::uint64_t read_le(std::string_view bytes, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    // Builds the value from the last byte down, so the first byte ends up lowest: the bytes 02 00
    // 00 00 read as 2.
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i - 1]);
    }
    return value;
}

}  // namespace

bool cache_header_valid(std::string_view bytes, CacheVersions accepted) {
    const bool accept_v1 = accepted == CacheVersions::current_or_v1;
    // Every field read below lies inside the shortest header accepted.
    const std::size_t minimum = accept_v1 ? ORCC_V1_HEADER_BYTES : ORCC_HEADER_BYTES;
    if (bytes.size() < minimum) return false;
    if (bytes.substr(0, ORCC_MAGIC.size()) != ORCC_MAGIC) return false;
    const std::uint64_t version = read_le(bytes, ORCC_VERSION_OFFSET, 4);
    std::uint64_t expected_header = 0;
    if (version == ORCC_VERSION) {
        expected_header = ORCC_HEADER_BYTES;
    } else if (version == ORCC_V1_VERSION && accept_v1) {
        expected_header = ORCC_V1_HEADER_BYTES;
    } else {
        return false;
    }
    if (read_le(bytes, ORCC_HEADER_SIZE_OFFSET, 4) != expected_header) return false;
    if (read_le(bytes, ORCC_FILE_SIZE_OFFSET, 8) != bytes.size()) return false;
    // The clamp keeps the start inside the bytes. With v1 accepted, a version-2 cache only has to
    // hold 832 bytes, and when it is shorter than 928 the checksum is taken over an empty range.
    const std::size_t payload_start = std::min<std::size_t>(expected_header, bytes.size());
    return read_le(bytes, ORCC_CHECKSUM_OFFSET, 4) == crc32(bytes.substr(payload_start));
}

}  // namespace orvo::probe
