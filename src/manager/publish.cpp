#include "manager/publish.hpp"

#include <sys/stat.h>

#include <system_error>

#include "foundation/file_read.hpp"
#include "foundation/staged_file.hpp"
#include "manager/errors.hpp"
#include "manager/test_hooks.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void different_bytes() {
    throw ManagerError("content-addressed source path contains different bytes");
}

// An existing entry must be a regular file (not a link) holding exactly `bytes`, compared in chunks.
void require_same_bytes(const fs::path& path, std::string_view bytes) {
    bool same = false;
    try {
        const FileDescriptor file = open_for_reading(path, Links::refuse);
        struct stat status {};
        same = ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
               static_cast<std::uint64_t>(status.st_size) == bytes.size();
        std::size_t at = 0;
        if (same) {
            read_in_chunks(file, path, [&](std::string_view chunk) {
                same = chunk.size() <= bytes.size() - at && bytes.substr(at, chunk.size()) == chunk;
                at += chunk.size();
                return same;
            });
        }
        same = same && at == bytes.size();
    } catch (const std::system_error&) {
        // An entry that cannot be read is not known to hold the bytes.
        same = false;
    }
    if (!same) different_bytes();
}

}  // namespace

void publish_content_addressed(const fs::path& path, std::string_view bytes) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
        require_same_bytes(path, bytes);
        return;
    }
    StagedFile staged(path, bytes);
    test_hook_point("source-staged");
    // Another run may have published the same name meanwhile: it must hold the same bytes.
    if (staged.publish_new() == Publication::name_taken) require_same_bytes(path, bytes);
}

}  // namespace orvo::manager
