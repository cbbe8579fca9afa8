// An owned POSIX file descriptor that is closed exactly once, however its scope ends.
#pragma once

#include <filesystem>

namespace orvo {

class FileDescriptor {
   public:
    FileDescriptor() = default;
    // Takes ownership of `fd`; a negative value is the empty descriptor.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release();
    // Closes now and ignores a close failure: for descriptors nothing was written through, and for
    // clean-up after another failure.
    void reset();
    // Closes now and reports a close failure as an operating-system error on `path`: some file systems
    // report a failed write only here.
    void close(const std::filesystem::path& path);

   private:
    int fd_ = -1;
};

}  // namespace orvo
