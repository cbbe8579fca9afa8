#include "foundation/bounded.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "foundation/errors.hpp"
#include "foundation/file_read.hpp"
#include "foundation/os_error.hpp"

namespace orvo {

std::string _read_bounded(const std::filesystem::path& path, std::uint64_t max_bytes, std::string_view label) {
    RegularFileRead read = read_regular_file(path, max_bytes, Links::follow);
    switch (read.refusal) {
        case RegularFileRead::Refusal::none: return std::move(read.bytes);
        case RegularFileRead::Refusal::too_large:
            throw probe::ProbeError(std::string(label) + " exceeds " + std::to_string(max_bytes) + " bytes");
        case RegularFileRead::Refusal::not_regular_file: break;
    }
    // Something other than a file has no content to read: a file-system failure, as a size query of it
    // would report.
    throw_os_error(read.type == S_IFDIR ? EISDIR : ENOTSUP, path, "read");
}

}  // namespace orvo
