// The runtime cache container: sections in file order, the string table, and the assembly of the
// whole file (header, section table, 16-byte aligned payloads, CRC-32 of the payload area).
//
// Everything here works on data the compiler built itself; the texts added to the string table come
// from untrusted documents and are bounded here. The header's field layout and the integrity test
// shared with the character library live in probe/cache_header.hpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/errors.hpp"
#include "compiler/record_layout.hpp"
#include "foundation/json_value.hpp"
#include "probe/package/cache_header.hpp"

namespace orvo::compiler {

using probe::ORCC_CHECKSUM_OFFSET;
using probe::ORCC_FILE_MAX;
using probe::ORCC_FILE_SIZE_OFFSET;
using probe::ORCC_HEADER_BYTES;
using probe::ORCC_HEADER_SIZE_OFFSET;
using probe::ORCC_MAGIC;
using probe::ORCC_MAGIC_OFFSET;
using probe::ORCC_SECTION_COUNT_FIELD_OFFSET;
using probe::ORCC_SECTION_COUNT_OFFSET;
using probe::ORCC_SECTION_ENTRY_BYTES;
using probe::ORCC_SECTION_FLAGS_OFFSET;
using probe::ORCC_SECTION_KIND_OFFSET;
using probe::ORCC_SECTION_LENGTH_OFFSET;
using probe::ORCC_SECTION_PAYLOAD_OFFSET;
using probe::ORCC_SECTION_SLOTS;
using probe::ORCC_SECTION_STRIDE_OFFSET;
using probe::ORCC_SECTION_TABLE_OFFSET;
using probe::ORCC_SOURCE_DIGEST_BYTES;
using probe::ORCC_SOURCE_DIGEST_OFFSET;
using probe::ORCC_VERSION;
using probe::ORCC_VERSION_OFFSET;

// Every payload starts at a file offset divisible by this.
inline constexpr std::size_t ORCC_SECTION_ALIGNMENT = 16;
// Longest text the string table stores, in UTF-8 bytes without the terminating zero.
inline constexpr std::size_t MAX_COMPILED_STRING_BYTES = 4096;

using SourceDigest = std::array<std::uint8_t, ORCC_SOURCE_DIGEST_BYTES>;

// "compiled cache exceeds the 1 GiB hard cap": the refusal of every step that could push the file past
// ORCC_FILE_MAX (the string table, the payload budget, the layout).
CompileError _cache_cap_exceeded();

// One section of the file: its kind number, record count (byte length for byte sections), record
// size (1 for byte sections) and payload. The payload is either held (`data`) or borrowed: `pack`
// then writes exactly `borrowed_length` bytes straight into the file, so large record lists are
// never copied through an intermediate buffer. What a borrowed section reads must outlive
// `_assemble`.
struct Section {
    std::uint32_t kind = 0;
    std::uint64_t count = 0;
    std::uint32_t stride = 1;
    std::string data{};
    std::uint32_t flags = 0;
    std::uint64_t borrowed_length = 0;
    std::function<void(char*)> pack{};

    std::uint64_t length() const { return pack ? borrowed_length : data.size(); }
};

// The records packed with their layout at assembly; `records` must outlive the assembly.
template <typename Record>
Section record_section(std::uint32_t kind, const std::vector<Record>& records) {
    Section section{kind, records.size(), static_cast<std::uint32_t>(record_bytes<Record>)};
    section.borrowed_length = records.size() * record_bytes<Record>;
    section.pack = [&records](char* out) {
        ByteWriter writer(out);
        for (const auto& record : records) pack_record(writer, record);
    };
    return section;
}

// A temporary record list would not outlive the assembly.
template <typename Record>
Section record_section(std::uint32_t kind, const std::vector<Record>&& records) = delete;

// A section of exactly one record, packed now and held.
template <typename Record>
Section single_record_section(std::uint32_t kind, const Record& record) {
    return Section{kind, 1, static_cast<std::uint32_t>(record_bytes<Record>), _pack_records(std::vector{record})};
}

// Records already packed (`count` of `stride` bytes) in bytes that outlive the assembly.
inline Section packed_record_section(std::uint32_t kind, std::uint64_t count, std::uint32_t stride,
                                     std::string_view bytes) {
    Section section{kind, count, stride};
    section.borrowed_length = bytes.size();
    section.pack = [bytes](char* out) { std::copy(bytes.begin(), bytes.end(), out); };
    return section;
}

// A byte section holding its own copy of the bytes.
inline Section byte_section(std::uint32_t kind, std::string bytes) {
    const std::uint64_t length = bytes.size();
    return Section{kind, length, 1, std::move(bytes)};
}

// A byte section over bytes that outlive the assembly (texture data, the portrait, the string table).
inline Section borrowed_byte_section(std::uint32_t kind, const std::string&& bytes) = delete;
inline Section borrowed_byte_section(std::uint32_t kind, std::string_view bytes) {
    return packed_record_section(kind, bytes.size(), 1, bytes);
}

// The string table: one zero byte (offset 0 is the empty text), then each distinct text once as its
// UTF-8 bytes and a zero byte, in the order of first use.
class StringTable {
   public:
    StringTable();
    // Offset of the text, appending it on first use. Throws CompileError for a text holding U+0000,
    // longer than 4096 UTF-8 bytes, or not valid UTF-8.
    std::uint32_t add(std::string_view utf8);
    std::uint32_t add(const std::string& utf8) { return add(std::string_view(utf8)); }
    std::uint32_t add(const char* utf8) { return add(std::string_view(utf8)); }
    // The same for a JSON value, which must be a text ("compiled strings must be text").
    std::uint32_t add(const JsonValue& value);
    const std::string& bytes() const { return bytes_; }

   private:
    std::string bytes_;
    std::unordered_map<std::string, std::uint32_t> offsets_;
};

// Appends zero bytes until the length is a multiple of the alignment.
void _align(std::string& out, std::size_t alignment = ORCC_SECTION_ALIGNMENT);

struct CacheLayout {
    std::vector<std::uint64_t> offsets;  // of each payload, 16-byte aligned
    std::uint64_t length = 0;            // of the whole file
};
// Where payloads of these lengths lie in the file: "compiled cache exceeds the 1 GiB hard cap" when the
// file would be longer than 1 GiB.
CacheLayout _layout(const std::vector<std::uint64_t>& payload_lengths);

// The whole cache file for sections given in file order. Throws CompileError for more than 27
// sections or a file longer than 1 GiB; the length is known before anything is copied.
std::string _assemble(const std::vector<Section>& sections, const SourceDigest& digest);

// _assemble in two steps, for a compile that writes its largest sections straight into the file:
// _lay_out refuses as _assemble does, lays the sections out and allocates the file zero-filled; the
// caller writes the payloads of its in-place sections at their offsets; _complete writes every other
// payload, the checksum and the header.
struct CacheFile {
    std::string bytes;
    CacheLayout layout;
};
CacheFile _lay_out(const std::vector<Section>& sections);
void _complete(CacheFile& file, const std::vector<Section>& sections, const SourceDigest& digest);

// A section whose `length` bytes the caller writes into the laid-out file itself.
inline Section in_place_section(std::uint32_t kind, std::uint64_t count, std::uint32_t stride, std::uint64_t length) {
    Section section{kind, count, stride};
    section.borrowed_length = length;
    section.pack = [](char*) {};
    return section;
}

}  // namespace orvo::compiler
