#include "probe/support/zip_fixtures.hpp"

#include <zlib.h>

#include <stdexcept>

#include "foundation/digest.hpp"

namespace orvo::test {
namespace {

constexpr std::uint64_t MIB = 1048576;

// Deflates `input` into `out` with the given flush, through an initialised raw deflate stream.
void deflate_into(z_stream& stream, std::string_view input, int flush, std::string& out) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    char buffer[65536];
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        const int status = deflate(&stream, flush);
        if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0 || stream.avail_in != 0);
}

struct RawDeflate {
    z_stream stream{};
    RawDeflate() {
        if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("deflateInit2 failed");
        }
    }
    ~RawDeflate() { deflateEnd(&stream); }
};

}  // namespace

std::string deflate_raw(std::string_view bytes) {
    RawDeflate deflater;
    std::string out;
    deflate_into(deflater.stream, bytes, Z_FINISH, out);
    return out;
}

probe::ZipWriteEntry deflated_entry(std::string_view name, std::string_view bytes) {
    probe::ZipWriteEntry entry;
    entry.name = std::string(name);
    entry.data = deflate_raw(bytes);
    entry.compression_method = 8;
    entry.crc32 = crc32(bytes);
    entry.uncompressed_size = static_cast<std::uint32_t>(bytes.size());
    return entry;
}

std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<probe::ZipWriteEntry> entries;
    for (const auto& [name, data] : members) entries.push_back(probe::_zip_entry(name, data));
    return probe::zip_archive_bytes(entries);
}

std::string deflated_zeros(std::uint64_t zero_bytes) {
    // A full flush ends a block on a byte boundary and forgets the history, so the bytes it produced
    // decode the same wherever they stand; repeating them repeats their output.
    RawDeflate deflater;
    std::string block;
    deflate_into(deflater.stream, std::string(MIB, '\0'), Z_FULL_FLUSH, block);
    std::string stream;
    stream.reserve(static_cast<std::size_t>(block.size() * (zero_bytes / MIB) + 16));
    for (std::uint64_t i = 0; i < zero_bytes / MIB; ++i) stream += block;
    deflate_into(deflater.stream, {}, Z_FINISH, stream);  // an empty final block
    return stream;
}

}  // namespace orvo::test
