#include "manager/directory.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "foundation/os_error.hpp"
#include "manager/errors.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;
using orvo::throw_os_error;

namespace {

// Closes a descriptor once, however the scope ends.
class Descriptor {
   public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the close failure (a write can still fail at close on some file systems).
    int close() {
        if (fd_ < 0) return 0;
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

   private:
    int fd_;
};

void write_all(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, path, "write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads everything from fd, refusing more than `maximum` bytes; returns nothing when the bound was exceeded.
std::optional<std::string> read_at_most(int fd, std::uint64_t maximum, const fs::path& path) {
    std::string bytes;
    char chunk[65536];
    while (true) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, path, "read");
        }
        if (got == 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
        if (bytes.size() > maximum) return std::nullopt;
    }
}

}  // namespace

FileIdentity identity_of(const struct stat& status) {
    return FileIdentity{status.st_dev, status.st_ino};
}

bool _same_file_identity(const struct stat& a, const struct stat& b) {
    return identity_of(a) == identity_of(b);
}

fs::path _prepare_directory(const fs::path& directory) {
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) {
        if (errno != ENOENT) throw_os_error(errno, directory, "stat");
        if (directory.has_parent_path() && directory.parent_path() != directory) {
            // Parents are created with the default mode; only the directory itself is private.
            std::error_code error;
            fs::create_directories(directory.parent_path(), error);
            if (error) throw fs::filesystem_error("mkdir", directory.parent_path(), error);
        }
        if (::mkdir(directory.c_str(), PRIVATE_DIRECTORY_MODE) != 0 && errno != EEXIST) {
            throw_os_error(errno, directory, "mkdir");
        }
        if (::lstat(directory.c_str(), &status) != 0) throw_os_error(errno, directory, "stat");
    } else if (!S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode)) {
        throw_os_error(EEXIST, directory, "mkdir");
    } else if (S_ISLNK(status.st_mode)) {
        // A dangling link cannot be created over: the operating system's file-exists error.
        struct stat target {};
        if (::stat(directory.c_str(), &target) != 0) throw_os_error(EEXIST, directory, "mkdir");
    }
    if (S_ISLNK(status.st_mode) || !S_ISDIR(status.st_mode)) {
        throw ManagerError("character directory must be a real directory");
    }
    return fs::canonical(directory);
}

DirectoryLock::DirectoryLock(const fs::path& resolved_directory) : lock_path_(resolved_directory / LOCK_NAME) {
    int fd = ::open(lock_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (fd < 0) {
        if (errno == EEXIST) throw ManagerError(std::string(LOCK_HELD_MESSAGE));
        throw_os_error(errno, lock_path_, "open");
    }
    Descriptor descriptor(fd);
    try {
        write_all(fd, "pid=" + std::to_string(::getpid()) + "\n", lock_path_);
        if (descriptor.close() != 0) throw_os_error(errno, lock_path_, "close");
    } catch (...) {
        ::unlink(lock_path_.c_str());
        throw;
    }
}

DirectoryLock::~DirectoryLock() {
    ::unlink(lock_path_.c_str());
}

FileIdentity _write_exclusive(const fs::path& path, std::string_view bytes, Sync sync) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (fd < 0) throw_os_error(errno, path, "open");
    Descriptor descriptor(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        int error = errno;
        descriptor.close();
        ::unlink(path.c_str());  // nothing else can have our brand-new name yet that we could not identify
        throw_os_error(error, path, "fstat");
    }
    FileIdentity identity = identity_of(status);
    try {
        write_all(fd, bytes, path);
        if (sync == Sync::yes && ::fsync(fd) != 0) throw_os_error(errno, path, "fsync");
        if (descriptor.close() != 0) throw_os_error(errno, path, "close");
    } catch (...) {
        descriptor.close();
        _unlink_created_exact(path, identity);
        throw;
    }
    return identity;
}

void _write_atomic(const fs::path& path, std::string_view bytes) {
    fs::path staging =
        path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    if (::unlink(staging.c_str()) != 0 && errno != ENOENT) throw_os_error(errno, staging, "unlink");
    try {
        _write_exclusive(staging, bytes);
        if (::rename(staging.c_str(), path.c_str()) != 0) throw_os_error(errno, path, "rename");
    } catch (...) {
        ::unlink(staging.c_str());
        throw;
    }
}

void _unlink_created_exact(const fs::path& path, const FileIdentity& identity,
                           const std::optional<std::string>& sha256_hex) {
    Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor.valid()) return;
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode) || identity_of(status) != identity) {
        return;
    }
    if (sha256_hex) {
        std::string bytes;
        std::vector<char> chunk(UNLINK_DIGEST_CHUNK_BYTES);
        // Hash in bounded chunks: the file may be as large as a package.
        Sha256Stream hasher;
        while (true) {
            ssize_t got = ::read(descriptor.get(), chunk.data(), chunk.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (got == 0) break;
            hasher.update(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        }
        if (hasher.hex_digest() != *sha256_hex) return;
    }
    struct stat again {};
    if (::lstat(path.c_str(), &again) != 0 || !S_ISREG(again.st_mode) || identity_of(again) != identity) return;
    ::unlink(path.c_str());
}

namespace {

// Shared shape of the two small-JSON readers: regular file, size bound from metadata and from the bytes,
// strict JSON, an object.
JsonValue read_small_json_object(const fs::path& path, std::uint64_t maximum, std::string_view label,
                                 const std::string& not_regular, const std::string& too_large,
                                 const std::string& not_object) {
    Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor.valid()) {
        if (errno == ELOOP) throw ManagerError(not_regular);
        throw_os_error(errno, path, "open");
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) throw_os_error(errno, path, "fstat");
    if (!S_ISREG(status.st_mode)) throw ManagerError(not_regular);
    if (static_cast<std::uint64_t>(status.st_size) > maximum) throw ManagerError(too_large);
    auto bytes = read_at_most(descriptor.get(), maximum, path);
    if (!bytes) throw ManagerError(too_large);
    auto value = json_loads_strict(*bytes, label);
    if (!value.is_object()) throw ManagerError(not_object);
    return value;
}

}  // namespace

JsonValue _read_report(const fs::path& path) {
    static_assert(MAX_REPORT_BYTES == 64 * 1024, "the message says 64 KiB");
    return read_small_json_object(path, MAX_REPORT_BYTES, "provenance report",
                                  "provenance report must be a regular file", "provenance report exceeds 64 KiB",
                                  "provenance report must be an object");
}

JsonValue _read_bounded_json_object(const fs::path& path, std::uint64_t maximum, std::string_view description) {
    std::string name(description);
    return read_small_json_object(path, maximum, description, name + " must be a regular JSON file",
                                  name + " exceeds " + std::to_string(maximum) + " bytes", name + " must be an object");
}

std::string _bounded_authoring_input(const fs::path& path, std::uint64_t maximum, std::string_view label) {
    const std::string name(label);
    const std::string too_large = name + " exceeds " + std::to_string(maximum) + " bytes";
    try {
        // Non-blocking, so a named pipe or device is refused instead of waited on.
        Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!descriptor.valid()) throw_os_error(errno, path, "open");
        struct stat status {};
        if (::fstat(descriptor.get(), &status) != 0) throw_os_error(errno, path, "fstat");
        if (!S_ISREG(status.st_mode)) throw ManagerError(name + " must resolve to a regular file");
        if (static_cast<std::uint64_t>(status.st_size) > maximum) throw ManagerError(too_large);
        auto bytes = read_at_most(descriptor.get(), maximum, path);
        if (!bytes) throw ManagerError(too_large);
        return std::move(*bytes);
    } catch (const std::system_error& error) {
        throw ManagerError("cannot read " + name + ": " + describe_os_error(error));
    }
}

}  // namespace orvo::manager
