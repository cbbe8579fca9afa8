/*
 * Creates new files exclusively with private permissions, and removes a file again only while it
 * is still the same file. create_new_file opens the file, takes its identity from fstat, writes,
 * optionally fsyncs, and closes with error checking. Any failure after the open removes the file
 * through remove_created_file, matched by that identity. The staging and scratch variants differ
 * only in whether fsync runs.
 */
#include "foundation/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "foundation/file_digest.hpp"
#include "foundation/file_read.hpp"
#include "foundation/os_error.hpp"

namespace orvo {
namespace fs = std::filesystem;

void write_all(const FileDescriptor& file, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, path, "write");
        }
        // write may accept fewer bytes than asked; the next pass sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

namespace {

enum class Sync : bool { no, yes };

FileIdentity create_new_file(const fs::path& path, std::string_view bytes, Sync sync) {
    // O_EXCL with O_NOFOLLOW makes any existing entry, a link included, fail with EEXIST instead
    // of being opened.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE_MODE));
    if (!file) throw_os_error(errno, path, "open");
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        const int error = errno;
        file.reset();
        // Nothing else can hold our brand-new name yet, identified or not.
        ::unlink(path.c_str());
        throw_os_error(error, path, "fstat");
    }
    const FileIdentity identity = identity_of(status);
    try {
        write_all(file, bytes, path);
        if (sync == Sync::yes && ::fsync(file.get()) != 0) throw_os_error(errno, path, "fsync");
        // Inside the try because some file systems report a failed write only at close.
        file.close(path);
    } catch (...) {
        file.reset();
        remove_created_file(path, identity);
        throw;
    }
    return identity;
}

}  // namespace

FileIdentity write_staging_file(const fs::path& path, std::string_view bytes) {
    return create_new_file(path, bytes, Sync::yes);
}

FileIdentity write_scratch_file(const fs::path& path, std::string_view bytes) {
    return create_new_file(path, bytes, Sync::no);
}

void remove_created_file(const fs::path& path, const FileIdentity& identity,
                         const std::optional<std::string>& sha256_hex) noexcept {
    try {
        const FileDescriptor file = open_for_reading(path, Links::refuse);
        struct stat status {};
        // Type and identity come from the opened descriptor, so a different file now at the name
        // is left in place.
        if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || identity_of(status) != identity) return;
        if (sha256_hex && _sha256_descriptor(file, path) != *sha256_hex) return;
        // The name may have been taken over while we hashed: look again before removing.
        struct stat again {};
        // lstat, not stat, so a link put in its place is seen as a link and not followed.
        if (::lstat(path.c_str(), &again) != 0 || !S_ISREG(again.st_mode) || identity_of(again) != identity) return;
        ::unlink(path.c_str());
    } catch (const std::exception&) {
        // Best effort: an operating-system failure (or no memory for the chunk) ends the attempt.
    }
}

}  // namespace orvo
