// Reading ZIP archives held in memory: packages, authoring archives and the archives nested in them.
//
// Input is hostile. The reader only describes what the central directory declares and reads a member
// under a caller-chosen byte bound; every budget decision (entry count, methods, ratios, sizes) belongs to
// the caller and is made from the entry list before any member is decompressed.
//
// Opening checks the whole archive's consistency: every local header must agree with its central
// directory record, names must be unique, and nothing may precede the first member or follow the end
// record. A damaged archive therefore fails at open, before any member is read, whatever member it is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe/errors.hpp"

namespace orvo::probe {

// ZIP compression methods this system reads.
inline constexpr std::uint16_t ZIP_METHOD_STORED = 0;
inline constexpr std::uint16_t ZIP_METHOD_DEFLATED = 8;

// One central directory record as declared by the archive's author.
struct ZipEntryInfo {
    std::uint64_t index = 0;  // position in central directory order
    // The name as text: UTF-8 when general purpose bit 11 is set, decoded from code page 437 otherwise.
    std::string name;
    std::uint16_t compression_method = 0;
    bool encrypted = false;  // general purpose bit 0
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;  // the declared size
    std::uint32_t crc32 = 0;
    std::uint8_t host_system = 0;
    std::uint32_t external_attributes = 0;

    // A directory entry is one whose name ends with a slash.
    bool is_directory() const { return !name.empty() && name.back() == '/'; }
};

// An open archive. Borrows the bytes given to it: they must outlive the reader, which never copies
// them. Not copyable; not for use from several threads at once.
class ZipReader {
   public:
    // Opens and checks the archive; ZipReaderError with the reader's message when it is not a
    // readable, consistent ZIP archive (ZipDuplicateNameError when two records share a name).
    explicit ZipReader(std::string_view bytes);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Number of central directory records, known before any entry is described.
    std::uint64_t size() const;
    // The record at one position of the central directory.
    ZipEntryInfo entry(std::uint64_t index) const;
    // Every record, in central directory order.
    std::vector<ZipEntryInfo> entries() const;

    // Decompresses a member, producing at most max_bytes bytes and never more. When the member yields
    // more, exactly max_bytes are returned and the rest is never inflated; otherwise the whole member is
    // returned after its CRC-32 and declared size have been checked. Memory grows with the bytes produced,
    // not with what the archive declares. ZipReaderError for a CRC mismatch, a size that disagrees with
    // the directory, missing data, a corrupt stream, encryption or an unreadable method.
    std::string read(const ZipEntryInfo& entry, std::uint64_t max_bytes) const;

    // The whole member, which must keep to its declared size: ZipReaderError otherwise. The declared
    // size must already have been bounded by the caller.
    std::string read_declared(const ZipEntryInfo& entry) const;

    // The member read to exactly its declared size and never beyond: at most the declared size is kept,
    // and whether the data goes on past it is learnt from one byte read into scratch space. A member
    // whose data ends short of or runs past its declared size comes back with size_matches false (its
    // CRC-32 unchecked when it runs past); ZipReaderError for every other failure of the read. The
    // declared size must already have been bounded by the caller.
    struct ExactRead {
        std::string bytes;
        bool size_matches = false;
    };
    ExactRead read_exact(const ZipEntryInfo& entry) const;

    // A stored member's data as it lies in the archive's bytes: a view, no copy, valid as long as those
    // bytes. Nothing unless the member is stored, unencrypted, declares equal compressed and uncompressed
    // sizes, and its data lies within the bytes. `checked` adds the check read_declared makes, the CRC-32
    // of the data against the directory; a member failing it gives nothing too, and read_declared then
    // words the failure. Unchecked data is for work whose result counts only once a check of the same
    // bytes has passed.
    std::optional<std::string_view> stored_view(const ZipEntryInfo& entry, bool checked = true) const;

    // Length of the archive comment, 0 when it has none.
    std::uint64_t comment_bytes() const;

   private:
    // Fills `out` with at most max_bytes of the member; true when the member reported its end (after
    // libzip's CRC-32 check) before max_bytes were produced.
    bool read_into(const ZipEntryInfo& entry, std::uint64_t max_bytes, std::string& out) const;

    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// Lengths of the header parts that a canonical archive leaves empty, as one member's headers declare
// them. The reader's own view hides some extra fields (ZIP64 sizes, Unicode names), so these come
// from the raw headers.
struct ZipHeaderForms {
    std::uint64_t central_extra_bytes = 0;
    std::uint64_t local_extra_bytes = 0;
    std::uint64_t comment_bytes = 0;
};

// The header forms of every member, in central directory order, read from the archive's bytes; nothing
// when the headers cannot be walked within the bytes (a ZIP64 end record, a record out of bounds). Safe
// for hostile bytes; meant for archives ZipReader has already opened and checked.
std::optional<std::vector<ZipHeaderForms>> zip_header_forms(std::string_view bytes);

// Where the data of the member at `index` (central directory order) begins, from the raw headers: after
// its local header, name and extra field. Nothing when the headers cannot be walked within the bytes.
std::optional<std::uint64_t> zip_member_data_offset(std::string_view bytes, std::uint64_t index);

// The archive comment's length as the end record declares it, read from the bytes alone, for archives
// the reader refuses to open; nothing when no end record reaches exactly to the end of the bytes.
std::optional<std::uint64_t> zip_comment_bytes(std::string_view bytes);

}  // namespace orvo::probe
