// Bounded file reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvo {

// Reads a whole file of at most max_bytes. ProbeError "{label} exceeds {max} bytes" when the metadata
// or the bytes read exceed it; file-system failures propagate as std::filesystem::filesystem_error.
std::string _read_bounded(const std::filesystem::path& path, std::uint64_t max_bytes, std::string_view label);

}  // namespace orvo
