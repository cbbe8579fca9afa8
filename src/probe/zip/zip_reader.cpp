// The ZIP reader rests on libzip, opened from memory with its consistency checks: every local header is
// compared with its central directory record at open, and each member read runs through libzip's CRC-32
// and size check. This file only adapts its handles and errors to the reader's interface.
#include "probe/zip/zip_reader.hpp"

#include <zip.h>

#include <algorithm>
#include <limits>

#include "foundation/digest.hpp"
#include "foundation/text.hpp"

namespace orvo::probe {
namespace {

// How much a member read asks libzip for at a time; the output buffer grows by at most this much
// beyond the bytes actually produced.
constexpr std::uint64_t READ_CHUNK_BYTES = 65536;
// The smallest ZIP archive is its end of central directory record alone.
constexpr std::size_t MIN_ARCHIVE_BYTES = 22;

std::string error_text(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    return text;
}

// Closes a member handle on every path out of a read.
struct MemberHandle {
    zip_file_t* file;
    ~MemberHandle() {
        if (file != nullptr) zip_fclose(file);
    }
};

}  // namespace

struct ZipReader::Handle {
    zip_t* archive = nullptr;
    std::string_view bytes;  // borrowed: the archive reads from them and members are viewed in them
    ~Handle() {
        // Read-only: discarding never writes anything back.
        if (archive != nullptr) zip_discard(archive);
    }
};

ZipReader::ZipReader(std::string_view bytes) : handle_(std::make_unique<Handle>()) {
    handle_->bytes = bytes;
    // libzip opens zero bytes as a new, empty archive; an input that cannot even hold the end record is
    // no archive at all.
    if (bytes.size() < MIN_ARCHIVE_BYTES) throw ZipReaderError("Not a zip archive");
    zip_error_t error;
    zip_error_init(&error);
    // The buffer source borrows the caller's bytes (no copy, no free).
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        auto text = error_text(&error);
        zip_error_fini(&error);
        throw ZipReaderError(text);
    }
    handle_->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (handle_->archive == nullptr) {
        zip_source_free(source);  // ownership passes to the archive only on success
        auto text = error_text(&error);
        const bool duplicate = zip_error_code_zip(&error) == ZIP_ER_EXISTS;
        zip_error_fini(&error);
        if (duplicate) throw ZipDuplicateNameError(text);
        throw ZipReaderError(text);
    }
    zip_error_fini(&error);
}

ZipReader::~ZipReader() = default;

std::uint64_t ZipReader::size() const {
    const zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

ZipEntryInfo ZipReader::entry(std::uint64_t index) const {
    zip_t* archive = handle_->archive;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_STRICT, &stat) != 0) throw ZipReaderError(zip_strerror(archive));
    // Strict decoding follows the ZIP rule: UTF-8 when bit 11 is set (checked for well-formedness at
    // open), code page 437 otherwise. libzip turns NUL bytes inside a name into spaces, so a name is
    // never silently cut short.
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    if (name == nullptr) throw ZipReaderError(zip_strerror(archive));
    ZipEntryInfo info;
    info.index = index;
    info.name = name;
    if (!is_valid_utf8(info.name)) throw ZipReaderError("member name is not valid UTF-8");
    info.compression_method = stat.comp_method;
    info.encrypted = stat.encryption_method != ZIP_EM_NONE;
    info.compressed_size = stat.comp_size;
    info.uncompressed_size = stat.size;
    info.crc32 = stat.crc;
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0) {
        throw ZipReaderError(zip_strerror(archive));
    }
    info.host_system = host;
    info.external_attributes = attributes;
    return info;
}

std::vector<ZipEntryInfo> ZipReader::entries() const {
    std::vector<ZipEntryInfo> list;
    const std::uint64_t count = size();
    list.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t index = 0; index < count; ++index) list.push_back(entry(index));
    return list;
}

bool ZipReader::read_into(const ZipEntryInfo& entry, std::uint64_t max_bytes, std::string& out) const {
    MemberHandle member{zip_fopen_index(handle_->archive, entry.index, 0)};
    if (member.file == nullptr) throw ZipReaderError(zip_strerror(handle_->archive));
    // libzip's decompressor fills at most the space it is given, so no read below inflates more than
    // max_bytes in total. The CRC-32 and size check runs when the member reports its end.
    while (out.size() < max_bytes) {
        const std::uint64_t want = std::min<std::uint64_t>(READ_CHUNK_BYTES, max_bytes - out.size());
        const std::size_t used = out.size();
        out.resize(used + static_cast<std::size_t>(want));
        const zip_int64_t got = zip_fread(member.file, out.data() + used, want);
        if (got < 0) throw ZipReaderError(zip_file_strerror(member.file));
        out.resize(used + static_cast<std::size_t>(got));
        if (got == 0) return true;
    }
    if (out.size() == entry.uncompressed_size) {
        // Exactly the declared size arrived: one byte of scratch space tells whether the data goes on,
        // and reaching the end makes libzip verify the CRC-32.
        char scratch = 0;
        const zip_int64_t got = zip_fread(member.file, &scratch, 1);
        if (got < 0) throw ZipReaderError(zip_file_strerror(member.file));
        return got == 0;
    }
    return false;
}

std::string ZipReader::read(const ZipEntryInfo& entry, std::uint64_t max_bytes) const {
    std::string out;
    // libzip checks the CRC-32 at the end but lets a member end short of its declared size when the
    // CRC-32 matches what did arrive; such a member does not match its directory entry.
    if (read_into(entry, max_bytes, out) && out.size() != entry.uncompressed_size) {
        throw ZipReaderError("member data ends before its declared size");
    }
    return out;
}

ZipReader::ExactRead ZipReader::read_exact(const ZipEntryInfo& entry) const {
    ExactRead result;
    const bool ended = read_into(entry, entry.uncompressed_size, result.bytes);
    result.size_matches = ended && result.bytes.size() == entry.uncompressed_size;
    return result;
}

std::optional<std::string_view> ZipReader::stored_view(const ZipEntryInfo& entry, bool checked) const {
    if (entry.compression_method != ZIP_METHOD_STORED || entry.encrypted ||
        entry.compressed_size != entry.uncompressed_size) {
        return std::nullopt;
    }
    // The archive was opened with its consistency checks, so the local header agrees with this record.
    const std::string_view bytes = handle_->bytes;
    const auto offset = zip_member_data_offset(bytes, entry.index);
    if (!offset || *offset > bytes.size() || entry.compressed_size > bytes.size() - *offset) return std::nullopt;
    const std::string_view data =
        bytes.substr(static_cast<std::size_t>(*offset), static_cast<std::size_t>(entry.compressed_size));
    if (checked && crc32(data) != entry.crc32) return std::nullopt;
    return data;
}

std::uint64_t ZipReader::comment_bytes() const {
    int length = 0;
    if (zip_get_archive_comment(handle_->archive, &length, ZIP_FL_ENC_RAW) == nullptr) return 0;
    return length < 0 ? 0 : static_cast<std::uint64_t>(length);
}

std::string ZipReader::read_declared(const ZipEntryInfo& entry) const {
    // One byte of room beyond the declared size proves an overrun; an honest member ends before it,
    // which is also what makes libzip verify its CRC-32.
    if (entry.uncompressed_size >= std::numeric_limits<std::uint64_t>::max()) {
        throw ZipReaderError("member declares an impossible size");
    }
    auto bytes = read(entry, entry.uncompressed_size + 1);
    if (bytes.size() > entry.uncompressed_size) throw ZipReaderError("member data exceeds its declared size");
    return bytes;
}

}  // namespace orvo::probe
