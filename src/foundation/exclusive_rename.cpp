#include "foundation/exclusive_rename.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/os_error.hpp"

namespace orvo {

bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // No RENAME_NOREPLACE on this file system; link() refuses an existing name just as well.
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) != 0) throw_os_error(errno, from, "unlink");
            return true;
        }
        error = errno;
    }
    if (error == EEXIST) return false;
    throw_os_error(error, to, "rename");
}

}  // namespace orvo
