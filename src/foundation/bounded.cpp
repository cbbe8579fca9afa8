#include "foundation/bounded.hpp"

#include <algorithm>
#include <fstream>

#include "foundation/errors.hpp"

namespace orvo {

std::string _read_bounded(const std::filesystem::path& path, std::uint64_t max_bytes, std::string_view label) {
    auto too_large = [&] {
        return probe::ProbeError(std::string(label) + " exceeds " + std::to_string(max_bytes) + " bytes");
    };
    if (std::filesystem::file_size(path) > max_bytes) throw too_large();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::filesystem::filesystem_error("cannot open file", path,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    }
    // Expect the size the metadata gave, but keep reading (never beyond the bound + 1 byte) in case
    // the file grew in between; the extra byte proves the overrun.
    const std::uint64_t limit = max_bytes + 1;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(std::filesystem::file_size(path) + 1, limit)));
    char chunk[65536];
    while (bytes.size() < limit) {
        auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(sizeof chunk, limit - bytes.size()));
        in.read(chunk, want);
        if (in.bad()) {
            throw std::filesystem::filesystem_error("cannot read file", path,
                                                    std::make_error_code(std::errc::io_error));
        }
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (in.gcount() < want) break;
    }
    if (bytes.size() > max_bytes) throw too_large();
    return bytes;
}

}  // namespace orvo
