#include "foundation/file_descriptor.hpp"

#include <unistd.h>

#include <cerrno>

#include "foundation/os_error.hpp"

namespace orvo {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void FileDescriptor::close(const std::filesystem::path& path) {
    // POSIX leaves the descriptor closed even when close fails, so it is never retried.
    if (fd_ >= 0 && ::close(release()) != 0) throw_os_error(errno, path, "close");
}

}  // namespace orvo
