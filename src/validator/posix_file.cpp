/*
 * The POSIX file layer of the validator. FileDescriptor owns one descriptor and closes it on
 * reset. open_for_reading yields a descriptor, and read_some, read_up_to and write_all loop over
 * read and write, retrying on EINTR and raising filesystem_error for other failures.
 */
#include "validator/posix_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvo::validator {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Self-move is skipped because reset would close the descriptor before release could hand it
    // over.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void throw_system_error(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

FileDescriptor open_for_reading(const std::filesystem::path& path) {
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor from passing across exec to child processes; O_NONBLOCK
        // keeps the open from waiting on a FIFO.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw_system_error("cannot open file", path, errno);
    return FileDescriptor(fd);
}

std::size_t read_some(const FileDescriptor& file, const std::filesystem::path& path, char* buffer,
                      std::size_t capacity) {
    while (true) {
        ssize_t got = ::read(file.get(), buffer, capacity);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw_system_error("cannot read file", path, errno);
    }
}

void write_all(const FileDescriptor& file, const std::filesystem::path& path, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_system_error("cannot write file", path, errno);
        }
        // After a short write, the rest of the bytes stay in the view for the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::size_t read_up_to(const FileDescriptor& file, const std::filesystem::path& path, char* buffer,
                       std::size_t capacity) {
    std::size_t total = 0;
    while (total < capacity) {
        std::size_t got = read_some(file, path, buffer + total, capacity - total);
        // Zero means end of file, so a return below capacity means the file ended first.
        if (got == 0) break;
        total += got;
    }
    return total;
}

}  // namespace orvo::validator
