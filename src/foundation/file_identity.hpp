// The identity of a file: the (device number, inode number) pair the file system reports. Two metadata
// snapshots with equal identities denote the same file, whatever name it has now.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace orvo {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identity_of(const struct stat& status) {
    return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace orvo
