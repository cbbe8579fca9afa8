// Fuzzing ZIP readers past the CRC-32: almost every change to a member's bytes breaks its CRC-32, which
// the reader checks before anything reads the member, so the checks behind it would hardly ever see a
// mutated member. A target that reads ZIP archives runs the input as given, then again with the CRC-32 of
// every stored member rewritten to match its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/byte_order.hpp"
#include "foundation/digest.hpp"
#include "probe/zip/zip_layout.hpp"
#include "probe/zip/zip_reader.hpp"

namespace orvo::fuzz::zip_crc {

// Offsets inside the records (see zip_layout.hpp).
constexpr std::size_t kCentralMethod = 10;
constexpr std::size_t kCentralCrc = 16;
constexpr std::size_t kCentralCompressedSize = 20;
constexpr std::size_t kCentralNameBytes = 28;
constexpr std::size_t kCentralLocalOffset = 42;
constexpr std::size_t kLocalCrc = 14;
constexpr std::size_t kLocalNameBytes = 26;
constexpr std::size_t kLocalExtraBytes = 28;

inline void put_le32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// The bytes with the CRC-32 of each stored member set to that of its data, walking the central
// directory records found by their signatures; nothing when no record could be repaired.
inline std::optional<std::string> with_stored_crcs_repaired(std::string_view bytes) {
    using namespace orvo::probe;  // the record layout
    std::string repaired(bytes);
    bool changed = false;
    for (std::size_t at = 0; at + CENTRAL_RECORD_BYTES <= bytes.size(); ++at) {
        if (orvo::read_le32(bytes, at) != CENTRAL_RECORD_SIGNATURE) continue;
        if (orvo::read_le16(bytes, at + kCentralMethod) != ZIP_METHOD_STORED) continue;
        const std::uint64_t size = orvo::read_le32(bytes, at + kCentralCompressedSize);
        const std::uint64_t local = orvo::read_le32(bytes, at + kCentralLocalOffset);
        if (local + LOCAL_HEADER_BYTES > bytes.size() || orvo::read_le32(bytes, local) != LOCAL_HEADER_SIGNATURE) {
            continue;
        }
        const std::uint64_t data = local + LOCAL_HEADER_BYTES + orvo::read_le16(bytes, local + kLocalNameBytes) +
                                   orvo::read_le16(bytes, local + kLocalExtraBytes);
        if (data + size > bytes.size()) continue;
        const std::uint32_t crc = orvo::crc32(bytes.substr(data, size));
        put_le32(repaired, at + kCentralCrc, crc);
        put_le32(repaired, local + kLocalCrc, crc);
        changed = true;
        at += CENTRAL_RECORD_BYTES + orvo::read_le16(bytes, at + kCentralNameBytes) - 1;
    }
    if (!changed || repaired == bytes) return std::nullopt;
    return repaired;
}

}  // namespace orvo::fuzz::zip_crc
