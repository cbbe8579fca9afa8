#include "foundation/staged_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "foundation/directory_sync.hpp"
#include "foundation/file_write.hpp"
#include "foundation/os_error.hpp"

namespace orvo {
namespace fs = std::filesystem;

namespace {

fs::path cleared(const fs::path& staging) {
    if (::unlink(staging.c_str()) != 0 && errno != ENOENT) throw_os_error(errno, staging, "unlink");
    return staging;
}

}  // namespace

fs::path staging_path_beside(const fs::path& destination) {
    // Built by appending: GCC's -O3 -Wrestrict misreads a chain of string concatenations starting at a literal.
    std::string name = ".";
    name += destination.filename().string();
    name += '.';
    name += std::to_string(::getpid());
    name += ".tmp";
    return directory_of(destination) / name;
}

StagedFile::StagedFile(const fs::path& destination, std::string_view bytes)
    : StagedFile(cleared(staging_path_beside(destination)), destination, bytes) {}

StagedFile::StagedFile(const fs::path& staging, const fs::path& destination, std::string_view bytes)
    : staging_(staging), destination_(destination), identity_(write_staging_file(staging, bytes)) {}

StagedFile::~StagedFile() {
    discard();
}

void StagedFile::replace() {
    if (::rename(staging_.c_str(), destination_.c_str()) != 0) throw_os_error(errno, destination_, "rename");
    pending_ = false;
    sync_directory(directory_of(destination_));
}

Publication StagedFile::publish_new() {
    const char* step = "rename";
    int error =
        ::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (error == 0) pending_ = false;
    if (error == EINVAL || error == ENOSYS) {
        // No RENAME_NOREPLACE on this file system; link() refuses an existing name just as well, and
        // leaves the staging name to remove.
        step = "link";
        error = ::link(staging_.c_str(), destination_.c_str()) == 0 ? 0 : errno;
    }
    if (error == EEXIST) {
        discard();
        return Publication::name_taken;
    }
    if (error != 0) throw_os_error(error, destination_, step);
    sync_directory(directory_of(destination_));
    discard();
    return Publication::published;
}

Publication StagedFile::publish_linked() {
    if (::link(staging_.c_str(), destination_.c_str()) != 0) {
        if (errno == EEXIST) return Publication::name_taken;
        // A file system without hard links (FAT on a removable drive) still gets the file, by an exclusive
        // rename that consumes the staging name, and so without the mark.
        if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) return publish_new();
        throw_os_error(errno, destination_, "link");
    }
    sync_directory(directory_of(destination_));
    return Publication::published;
}

void StagedFile::discard() noexcept {
    if (pending_) remove_created_file(staging_, identity_);
    pending_ = false;
}

void replace_file_atomically(const fs::path& destination, std::string_view bytes) {
    StagedFile(destination, bytes).replace();
}

Publication publish_new_file(const fs::path& destination, std::string_view bytes) {
    return StagedFile(destination, bytes).publish_new();
}

}  // namespace orvo
