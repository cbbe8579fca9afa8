#include "manager/directory.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/file_read.hpp"
#include "foundation/file_write.hpp"
#include "foundation/json.hpp"
#include "foundation/os_error.hpp"
#include "foundation/staged_file.hpp"
#include "manager/errors.hpp"
#include "manager/test_hooks.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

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
    // The lock is the one file created straight under its final name: its creation is the mutual exclusion,
    // and its content (the holder's pid) is informational, so a kill mid-write still leaves a valid lock.
    int fd = ::open(lock_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (fd < 0) {
        if (errno == EEXIST) throw ManagerError(std::string(LOCK_HELD_MESSAGE));
        throw_os_error(errno, lock_path_, "open");
    }
    FileDescriptor descriptor(fd);
    try {
        write_all(descriptor, "pid=" + std::to_string(::getpid()) + "\n", lock_path_);
        descriptor.close(lock_path_);
    } catch (...) {
        ::unlink(lock_path_.c_str());
        throw;
    }
}

DirectoryLock::~DirectoryLock() {
    ::unlink(lock_path_.c_str());
}

FileIdentity _write_exclusive(const fs::path& path, std::string_view bytes) {
    // Created straight under its final name, a file cut short by a kill would stay there and refuse every
    // retry as existing. The bytes are staged and synced beside it instead, and only a complete file is
    // published, never over an existing entry (a link included).
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) throw_os_error(EEXIST, path, "open");
    StagedFile staged(path, bytes);
    test_hook_point("exclusive-staged");
    const FileIdentity identity = staged.identity();
    if (staged.publish_new() == Publication::name_taken) throw_os_error(EEXIST, path, "open");
    return identity;
}

void _write_atomic(const fs::path& path, std::string_view bytes) {
    replace_file_atomically(path, bytes);
}

void _unlink_created_exact(const fs::path& path, const FileIdentity& identity,
                           const std::optional<std::string>& sha256_hex) {
    remove_created_file(path, identity, sha256_hex);
}

namespace {

// Shared shape of the two small-JSON readers: regular file, size bound from metadata and from the bytes,
// strict JSON, an object.
JsonValue read_small_json_object(const fs::path& path, std::uint64_t maximum, std::string_view label,
                                 const std::string& not_regular, const std::string& too_large,
                                 const std::string& not_object) {
    RegularFileRead read = read_regular_file(path, maximum, Links::refuse);
    if (read.refusal == RegularFileRead::Refusal::not_regular_file) throw ManagerError(not_regular);
    if (read.refusal == RegularFileRead::Refusal::too_large) throw ManagerError(too_large);
    auto value = json_loads_strict(read.bytes, label);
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
        // The read does not block, so a named pipe or device is refused instead of waited on.
        RegularFileRead read = read_regular_file(path, maximum, Links::follow);
        if (read.refusal == RegularFileRead::Refusal::not_regular_file) {
            throw ManagerError(name + " must resolve to a regular file");
        }
        if (read.refusal == RegularFileRead::Refusal::too_large) throw ManagerError(too_large);
        return std::move(read.bytes);
    } catch (const std::system_error& error) {
        throw ManagerError("cannot read " + name + ": " + describe_os_error(error));
    }
}

}  // namespace orvo::manager
