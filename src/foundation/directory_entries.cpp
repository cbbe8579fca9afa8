/*
 * Inspects directory entries without following links. lstat_if_present and entry_exists look at
 * the named entry itself. directory_entry_names opens the directory with O_NOFOLLOW and hands that
 * descriptor to fdopendir. Only ENOENT reads as absent; every other failure is thrown with its
 * errno.
 */
#include "foundation/directory_entries.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/file_descriptor.hpp"
#include "foundation/os_error.hpp"

namespace orvo {
namespace fs = std::filesystem;

std::optional<struct stat> lstat_if_present(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) return status;
    if (errno == ENOENT) return std::nullopt;
    throw_os_error(errno, path, "lstat");
}

bool entry_exists(const fs::path& path) {
    return lstat_if_present(path).has_value();
}

std::vector<std::string> directory_entry_names(const fs::path& directory) {
    FileDescriptor descriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!descriptor) throw_os_error(errno, directory, "opendir");
    DIR* stream = ::fdopendir(descriptor.get());
    if (stream == nullptr) throw_os_error(errno, directory, "opendir");
    // Released only after fdopendir succeeds, so on failure FileDescriptor still closes it, and
    // afterwards closedir alone does.
    descriptor.release();  // the stream owns it now
    std::vector<std::string> names;
    int failure = 0;
    while (true) {
        // readdir returns null both at the end and on error, so errno is cleared first and read
        // right after the call to tell the two apart.
        errno = 0;
        const struct dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            failure = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(stream);
    if (failure != 0) throw_os_error(failure, directory, "readdir");
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace orvo
