// Reading files through POSIX descriptors, with the operating system's own error for every failure.
//
// Every open is close-on-exec, takes no controlling terminal and does not block, so a named pipe or a
// device put where a file was expected is refused (or reads as empty) instead of stalling the tool.
// Failures throw std::filesystem::filesystem_error carrying the real errno and the path concerned.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/file_descriptor.hpp"

namespace orvo {

// Files are hashed and compared in chunks of this size, never read whole, so memory stays bounded
// whatever their size.
inline constexpr std::size_t FILE_CHUNK_BYTES = 1048576;

// Whether a symbolic link in the last component of a path is followed or refused (ELOOP).
enum class Links : bool { follow, refuse };

FileDescriptor open_for_reading(const std::filesystem::path& path, Links links);

// One read of at most `capacity` bytes, retried on EINTR; 0 at end of file.
std::size_t read_some(const FileDescriptor& file, const std::filesystem::path& path, char* buffer,
                      std::size_t capacity);

// Reads until `capacity` bytes arrived or the file ended; returns how many arrived.
std::size_t read_up_to(const FileDescriptor& file, const std::filesystem::path& path, char* buffer,
                       std::size_t capacity);

// Reads the rest of the file in chunks of FILE_CHUNK_BYTES and hands each to `consume`, which returns
// false to stop early.
void read_in_chunks(const FileDescriptor& file, const std::filesystem::path& path,
                    const std::function<bool(std::string_view)>& consume);

// The whole content of a regular file of at most `maximum` bytes, or why it was refused. Safe for
// untrusted paths: the file type and size come from the opened descriptor, so the file checked is the
// file read, and never more than maximum + 1 bytes are read (the extra byte proves the file grew past
// the bound after its size was taken).
struct RegularFileRead {
    enum class Refusal : std::uint8_t {
        none,
        not_regular_file,  // a directory, pipe, device or socket; with Links::refuse also a link
        too_large,         // by the metadata or by the bytes read
    };
    Refusal refusal = Refusal::none;
    // The file type bits (S_IFMT) of what was opened; 0 for a refused link.
    mode_t type = 0;
    std::string bytes;
};
RegularFileRead read_regular_file(const std::filesystem::path& path, std::uint64_t maximum, Links links);

}  // namespace orvo
