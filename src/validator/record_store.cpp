#include "validator/record_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "foundation/json.hpp"
#include "validator/constants.hpp"
#include "validator/errors.hpp"
#include "validator/posix_file.hpp"

namespace orvo::validator {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TRANSACTION_SUFFIX = ".tmp";

bool entry_exists(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw_system_error("cannot inspect file", path, errno);
}

bool is_symbolic_link(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return S_ISLNK(info.st_mode);
    if (errno == ENOENT || errno == ENOTDIR) return false;
    throw_system_error("cannot inspect file", path, errno);
}

void write_synced(const FileDescriptor& file, const fs::path& path, std::string_view bytes) {
    write_all(file, path, bytes);
    if (::fsync(file.get()) != 0) throw_system_error("cannot sync file", path, errno);
}

// Makes the rename itself durable; the record is already complete, so a failure here is not reported.
void sync_directory(const fs::path& directory) {
    FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.get());
}

}  // namespace

void write_report(const fs::path& path, const JsonValue& record) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") throw ValidatorError("glTF Validator report filename is invalid");
    if (is_symbolic_link(path)) throw ValidatorError("glTF Validator report destination must not be a symlink");
    const fs::path parent = fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."));
    if (!fs::is_directory(parent)) throw ValidatorError("glTF Validator report parent must be a directory");
    const fs::path destination = parent / name;

    const std::string bytes = report_json_text(record);
    if (bytes.size() > MAX_REPORT_BYTES) throw ValidatorError("glTF Validator report exceeds its storage bound");

    const fs::path transaction = parent / (name.string() + std::string(TRANSACTION_SUFFIX));
    if (entry_exists(transaction)) throw ValidatorError("stale glTF Validator report transaction exists");

    FileDescriptor file(::open(transaction.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file) {
        // Not created by this call, so not removed by it either.
        if (errno == EEXIST) throw ValidatorError("stale glTF Validator report transaction exists");
        throw_system_error("cannot create file", transaction, errno);
    }
    try {
        write_synced(file, transaction, bytes);
        if (::close(file.release()) != 0) throw_system_error("cannot write file", transaction, errno);
        if (::rename(transaction.c_str(), destination.c_str()) != 0) {
            throw_system_error("cannot replace file", destination, errno);
        }
    } catch (...) {
        file.reset();
        ::unlink(transaction.c_str());
        throw;
    }
    sync_directory(parent);
}

}  // namespace orvo::validator
