// The record layout of a ZIP archive, shared by the writer and the raw header walk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::probe {

inline constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;    // "PK\3\4"
inline constexpr std::uint32_t CENTRAL_RECORD_SIGNATURE = 0x02014B50;  // "PK\1\2"
inline constexpr std::uint32_t END_RECORD_SIGNATURE = 0x06054B50;      // "PK\5\6"

// Record sizes without their names, extra fields and comments.
inline constexpr std::size_t LOCAL_HEADER_BYTES = 30;
inline constexpr std::size_t CENTRAL_RECORD_BYTES = 46;
inline constexpr std::size_t END_RECORD_BYTES = 22;
static_assert(4 + 2 + 2 + 2 + 2 + 2 + 4 + 4 + 4 + 2 + 2 == LOCAL_HEADER_BYTES);
static_assert(4 + 2 + 2 + 2 + 2 + 2 + 2 + 4 + 4 + 4 + 2 + 2 + 2 + 2 + 2 + 4 + 4 == CENTRAL_RECORD_BYTES);
static_assert(4 + 2 + 2 + 2 + 2 + 4 + 4 + 2 == END_RECORD_BYTES);

}  // namespace orvo::probe
