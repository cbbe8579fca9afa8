// Small POSIX file helpers of this module: descriptors that close themselves and reads that report
// operating-system errors as std::filesystem::filesystem_error with the path concerned.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvo::validator {

// Owns one file descriptor; -1 when empty.
class FileDescriptor {
   public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    // Closes the descriptor now (errors of close are ignored: nothing was written through it).
    void reset();

   private:
    int fd_ = -1;
};

[[noreturn]] void throw_system_error(const std::string& what, const std::filesystem::path& path, int error);

// Opens for reading (close-on-exec, no controlling terminal, non-blocking so that a FIFO put in place
// of a checked file cannot stall the tool); throws filesystem_error.
FileDescriptor open_for_reading(const std::filesystem::path& path);
// One read of at most `capacity` bytes, retried on EINTR; 0 at end of file; throws filesystem_error.
std::size_t read_some(const FileDescriptor& file, const std::filesystem::path& path, char* buffer,
                      std::size_t capacity);
// Writes all bytes, retrying short writes and EINTR; throws filesystem_error.
void write_all(const FileDescriptor& file, const std::filesystem::path& path, std::string_view bytes);

// Reads until `capacity` bytes or end of file.
std::size_t read_up_to(const FileDescriptor& file, const std::filesystem::path& path, char* buffer,
                       std::size_t capacity);

}  // namespace orvo::validator
