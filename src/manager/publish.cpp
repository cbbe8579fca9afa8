#include "manager/publish.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/digest.hpp"
#include "foundation/os_error.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void different_bytes() {
    throw ManagerError("content-addressed source path contains different bytes");
}

// An existing entry must be a regular file (not a link) holding exactly `bytes`.
void require_same_bytes(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) different_bytes();
    struct stat status {};
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                static_cast<std::uint64_t>(status.st_size) == bytes.size();
    std::string chunk(1 << 20, '\0');
    std::size_t at = 0;
    while (same) {
        ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            same = got == 0 && at == bytes.size();
            break;
        }
        auto length = static_cast<std::size_t>(got);
        same = at + length <= bytes.size() && bytes.compare(at, length, chunk.data(), length) == 0;
        at += length;
    }
    ::close(fd);
    if (!same) different_bytes();
}

}  // namespace

void publish_content_addressed(const fs::path& path, std::string_view bytes) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        require_same_bytes(path, bytes);
        return;
    }
    fs::path staging =
        path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    if (::unlink(staging.c_str()) != 0 && errno != ENOENT) throw_os_error(errno, staging, "unlink");
    _write_exclusive(staging, bytes);
    // renameat2 with RENAME_NOREPLACE publishes atomically and never replaces; a file system without it
    // gets the same guarantee from link(), which also refuses an existing name.
    int result = ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        result = ::link(staging.c_str(), path.c_str());
    }
    int error = result == 0 ? 0 : errno;
    ::unlink(staging.c_str());
    if (error == EEXIST) {
        // Another run published the same name meanwhile: it must hold the same bytes.
        require_same_bytes(path, bytes);
        return;
    }
    if (error != 0) throw_os_error(error, path, "rename");
}

}  // namespace orvo::manager
