// Bounded file reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvo {

// Reads a whole regular file of at most max_bytes (links followed; a named pipe is refused without
// waiting). ProbeError "{label} exceeds {max} bytes" when the metadata or the bytes read exceed it.
// File-system failures propagate as std::filesystem::filesystem_error with the operating system's own
// errno (a directory is EISDIR, another file that is not regular ENOTSUP).
std::string _read_bounded(const std::filesystem::path& path, std::uint64_t max_bytes, std::string_view label);

}  // namespace orvo
