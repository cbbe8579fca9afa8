/*
 * Reads whole files under a byte bound, keeps a capped list of diagnostic lines and joins lines
 * into one message. _read_bounded first rejects by the size the file system reports, then reads at
 * most one byte past the bound, so a file that grew after the check is still caught.
 * _BoundedDiagnostics keeps lines up to MAX_GLTF_DIAGNOSTICS and only counts the rest, which
 * finish reports as one extra line.
 */
#include "probe/bounded.hpp"

#include <algorithm>
#include <fstream>

#include "probe/constants.hpp"
#include "probe/errors.hpp"

namespace orvo::probe {

std::string _read_bounded(const std::filesystem::path& path, std::uint64_t max_bytes, std::string_view label) {
    auto too_large = [&] { return ProbeError(std::string(label) + " exceeds " + std::to_string(max_bytes) + " bytes"); };
    // Rejecting here avoids opening and reading a file that is already known to be too large.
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
    // The reservation leaves room for the growth byte but never exceeds limit; a 100-byte file
    // with max_bytes 1000 reserves 101.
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
        // A short read means end of file, since a hard failure was already thrown on bad().
        if (in.gcount() < want) break;
    }
    // With max_bytes 1000 and a file that grew to 1200 bytes, the loop stops at 1001 bytes and
    // this throws.
    if (bytes.size() > max_bytes) throw too_large();
    return bytes;
}

void _BoundedDiagnostics::append(std::string line) {
    if (lines_.size() < MAX_GLTF_DIAGNOSTICS) {
        lines_.push_back(std::move(line));
    } else {
        ++suppressed_;
    }
}

std::vector<std::string> _BoundedDiagnostics::finish() const {
    auto lines = lines_;
    // The count comes first in the extra line, e.g. "3 additional GLB diagnostics were
    // suppressed".
    if (suppressed_ != 0) lines.push_back(std::to_string(suppressed_) + " additional GLB diagnostics were suppressed");
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes only between items, so an empty vector gives "" and a single line
        // comes back unchanged.
        if (i != 0) out += separator;
        out += lines[i];
    }
    return out;
}

}  // namespace orvo::probe
