#include "compiler/cache_format.hpp"

#include "compiler/byte_writer.hpp"
#include "compiler/compiler.hpp"
#include "compiler/errors.hpp"
#include "foundation/digest.hpp"
#include "foundation/memory_advice.hpp"
#include "foundation/text.hpp"

namespace orvo::compiler {

CompileError _cache_cap_exceeded() {
    static_assert(ORCC_FILE_MAX == 1024 * 1024 * 1024, "the message says 1 GiB");
    return CompileError("compiled cache exceeds the 1 GiB hard cap");
}

bool cache_valid(std::string_view bytes) {
    return probe::cache_header_valid(bytes, probe::CacheVersions::current_only);
}

StringTable::StringTable() : bytes_(1, '\0') {}

std::uint32_t StringTable::add(std::string_view utf8) {
    if (utf8.find('\0') != std::string_view::npos) throw CompileError("strings must not contain NUL bytes");
    if (utf8.size() > MAX_COMPILED_STRING_BYTES)
        throw CompileError("a compiled string exceeds " + std::to_string(MAX_COMPILED_STRING_BYTES) + " UTF-8 bytes");
    if (!is_valid_utf8(utf8)) throw CompileError("compiled strings must be valid UTF-8");
    if (utf8.empty()) return 0;
    const auto found = offsets_.find(std::string(utf8));
    if (found != offsets_.end()) return found->second;
    // Each text adds at most 4097 bytes; the table of a cache that fits the file cap fits a u32 offset.
    if (bytes_.size() + utf8.size() + 1 > ORCC_FILE_MAX) throw _cache_cap_exceeded();
    const auto offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_.append(utf8);
    bytes_.push_back('\0');
    offsets_.emplace(std::string(utf8), offset);
    return offset;
}

std::uint32_t StringTable::add(const JsonValue& value) {
    if (!value.is_string()) throw CompileError("compiled strings must be text");
    return add(std::string_view(value.as_string()));
}

void _align(std::string& out, std::size_t alignment) {
    const std::size_t remainder = out.size() % alignment;
    if (remainder != 0) out.append(alignment - remainder, '\0');
}

namespace {

std::uint64_t aligned(std::uint64_t length) {
    return (length + ORCC_SECTION_ALIGNMENT - 1) / ORCC_SECTION_ALIGNMENT * ORCC_SECTION_ALIGNMENT;
}

}  // namespace

CacheLayout _layout(const std::vector<std::uint64_t>& payload_lengths) {
    // Every term is compared with the cap before it is added, so the running total cannot wrap.
    CacheLayout layout;
    layout.offsets.reserve(payload_lengths.size());
    layout.length = ORCC_HEADER_BYTES;
    for (const std::uint64_t length : payload_lengths) {
        layout.length = aligned(layout.length);
        layout.offsets.push_back(layout.length);
        if (length > ORCC_FILE_MAX || layout.length + length > ORCC_FILE_MAX) {
            throw _cache_cap_exceeded();
        }
        layout.length += length;
    }
    return layout;
}

std::string _assemble(const std::vector<Section>& sections, const SourceDigest& digest) {
    CacheFile file = _lay_out(sections);
    _complete(file, sections, digest);
    return std::move(file.bytes);
}

CacheFile _lay_out(const std::vector<Section>& sections) {
    if (sections.size() > ORCC_SECTION_SLOTS) throw CompileError("compiled cache has too many sections");
    std::vector<std::uint64_t> lengths;
    for (const auto& section : sections) lengths.push_back(section.length());
    // The file is laid out, allocated once and zero-filled (padding and header), then each payload is
    // written in its place.
    CacheFile file;
    file.layout = _layout(lengths);
    file.bytes = zero_filled_string(file.layout.length);
    return file;
}

void _complete(CacheFile& cache, const std::vector<Section>& sections, const SourceDigest& digest) {
    std::string& file = cache.bytes;
    const CacheLayout& layout = cache.layout;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        char* place = file.data() + layout.offsets[i];
        if (sections[i].pack) {
            sections[i].pack(place);
        } else {
            std::copy(sections[i].data.begin(), sections[i].data.end(), place);
        }
    }
    const std::uint32_t checksum = crc32(std::string_view(file).substr(ORCC_HEADER_BYTES));

    // The header is written in place over the zero bytes the file started with, each field where the
    // header description puts it; the reserved word and the unused slots stay zero.
    auto field = [&file](std::size_t offset) { return ByteWriter(file.data() + offset); };
    field(ORCC_MAGIC_OFFSET).bytes(ORCC_MAGIC.data(), ORCC_MAGIC.size());
    field(ORCC_VERSION_OFFSET).u32(ORCC_VERSION);
    field(ORCC_HEADER_SIZE_OFFSET).u32(ORCC_HEADER_BYTES);
    field(ORCC_FILE_SIZE_OFFSET).u64(file.size());
    field(ORCC_SOURCE_DIGEST_OFFSET).bytes(digest.data(), digest.size());
    field(ORCC_CHECKSUM_OFFSET).u32(checksum);
    field(ORCC_SECTION_COUNT_OFFSET).u32(static_cast<std::uint32_t>(sections.size()));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& section = sections[i];
        const std::size_t slot = ORCC_SECTION_TABLE_OFFSET + i * ORCC_SECTION_ENTRY_BYTES;
        field(slot + ORCC_SECTION_KIND_OFFSET).u32(section.kind);
        field(slot + ORCC_SECTION_FLAGS_OFFSET).u32(section.flags);
        field(slot + ORCC_SECTION_PAYLOAD_OFFSET).u64(layout.offsets[i]);
        field(slot + ORCC_SECTION_LENGTH_OFFSET).u64(section.length());
        // Both fit: the whole file is at most 1 GiB.
        field(slot + ORCC_SECTION_COUNT_FIELD_OFFSET).u32(static_cast<std::uint32_t>(section.count));
        field(slot + ORCC_SECTION_STRIDE_OFFSET).u32(section.stride);
    }
}

}  // namespace orvo::compiler
