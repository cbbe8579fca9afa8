#include "foundation/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "foundation/memory_advice.hpp"
#include "foundation/os_error.hpp"

namespace orvo {
namespace fs = std::filesystem;

namespace {

// A file of unknown or growing size is read into a buffer that grows by at least this much.
constexpr std::size_t MIN_GROWTH_BYTES = 65536;

int open_flags(Links links) {
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    return flags;
}

// Reads to the end of the file or until `limit` bytes arrived, starting with room for `expected` bytes
// (the size the metadata gave) so that a file that did not change is read without copying.
std::string read_at_most(const FileDescriptor& file, const fs::path& path, std::uint64_t expected,
                         std::uint64_t limit) {
    std::string bytes = zero_filled_string(static_cast<std::size_t>(std::min(expected, limit)));
    std::size_t filled = 0;
    while (filled < limit) {
        if (filled == bytes.size()) {
            const std::uint64_t grown = std::max<std::uint64_t>(bytes.size() * std::uint64_t{2}, MIN_GROWTH_BYTES);
            bytes.resize(static_cast<std::size_t>(std::min(grown, limit)));
        }
        const std::size_t got = read_some(file, path, bytes.data() + filled, bytes.size() - filled);
        if (got == 0) break;
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

FileDescriptor open_for_reading(const fs::path& path, Links links) {
    int fd;
    do {
        fd = ::open(path.c_str(), open_flags(links));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw_os_error(errno, path, "open");
    return FileDescriptor(fd);
}

std::size_t read_some(const FileDescriptor& file, const fs::path& path, char* buffer, std::size_t capacity) {
    while (true) {
        const ssize_t got = ::read(file.get(), buffer, capacity);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw_os_error(errno, path, "read");
    }
}

std::size_t read_up_to(const FileDescriptor& file, const fs::path& path, char* buffer, std::size_t capacity) {
    std::size_t total = 0;
    while (total < capacity) {
        const std::size_t got = read_some(file, path, buffer + total, capacity - total);
        if (got == 0) break;
        total += got;
    }
    return total;
}

void read_in_chunks(const FileDescriptor& file, const fs::path& path,
                    const std::function<bool(std::string_view)>& consume) {
    std::vector<char> chunk(FILE_CHUNK_BYTES);
    while (true) {
        const std::size_t got = read_some(file, path, chunk.data(), chunk.size());
        if (got == 0 || !consume(std::string_view(chunk.data(), got))) return;
    }
}

RegularFileRead read_regular_file(const fs::path& path, std::uint64_t maximum, Links links) {
    using Refusal = RegularFileRead::Refusal;
    FileDescriptor file;
    try {
        file = open_for_reading(path, links);
    } catch (const fs::filesystem_error& error) {
        // Under O_NOFOLLOW a link in the last component is what ELOOP reports: not a regular file.
        if (links == Links::refuse && error.code().value() == ELOOP) return {Refusal::not_regular_file, 0, {}};
        throw;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throw_os_error(errno, path, "fstat");
    const mode_t type = status.st_mode & S_IFMT;
    if (!S_ISREG(status.st_mode)) return {Refusal::not_regular_file, type, {}};
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
    if (size > maximum) return {Refusal::too_large, type, {}};
    // One byte beyond the size and the bound: its arrival shows the file grew.
    const std::uint64_t limit = maximum < UINT64_MAX ? maximum + 1 : maximum;
    std::string bytes = read_at_most(file, path, size + 1, limit);
    if (bytes.size() > maximum) return {Refusal::too_large, type, {}};
    return {Refusal::none, type, std::move(bytes)};
}

}  // namespace orvo
