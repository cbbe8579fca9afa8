/*
 * Syncs a directory by calling fsync on a read-only descriptor of it, then reports the sync to the
 * one process-wide observer, if set.
 */
#include "foundation/directory_sync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/file_descriptor.hpp"
#include "foundation/os_error.hpp"

namespace orvo {
namespace {

DirectorySyncObserver installed_observer = nullptr;

}  // namespace

void sync_directory(const std::filesystem::path& directory) {
    FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throw_os_error(errno, directory, "open");
    if (::fsync(folder.get()) != 0) throw_os_error(errno, directory, "fsync");
    // The observer runs after the descriptor is closed, and only for syncs that succeeded, since
    // both failures throw first.
    folder.reset();
    if (installed_observer != nullptr) installed_observer(directory);
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
    // A bare name such as "a.txt" has no parent path, so its entry lives in ".".
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

void set_directory_sync_observer(DirectorySyncObserver observer) {
    installed_observer = observer;
}

}  // namespace orvo
