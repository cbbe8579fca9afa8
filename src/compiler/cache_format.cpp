#include "compiler/cache_format.hpp"

#include "compiler/byte_writer.hpp"
#include "compiler/errors.hpp"
#include "probe/digest.hpp"
#include "probe/text.hpp"

namespace orvo::compiler {

StringTable::StringTable() : bytes_(1, '\0') {}

std::uint32_t StringTable::add(std::string_view utf8) {
    if (utf8.find('\0') != std::string_view::npos) throw CompileError("strings must not contain NUL bytes");
    if (utf8.size() > MAX_COMPILED_STRING_BYTES) throw CompileError("a compiled string exceeds 4096 UTF-8 bytes");
    if (!probe::is_valid_utf8(utf8)) throw CompileError("compiled strings must be valid UTF-8");
    if (utf8.empty()) return 0;
    const auto found = offsets_.find(std::string(utf8));
    if (found != offsets_.end()) return found->second;
    // Each text adds at most 4097 bytes; the table of a cache that fits the file cap fits a u32 offset.
    if (bytes_.size() + utf8.size() + 1 > ORCC_FILE_MAX)
        throw CompileError("compiled cache exceeds the 1 GiB hard cap");
    const auto offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_.append(utf8);
    bytes_.push_back('\0');
    offsets_.emplace(std::string(utf8), offset);
    return offset;
}

std::uint32_t StringTable::add(const probe::JsonValue& value) {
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

std::string _assemble(const std::vector<Section>& sections, const SourceDigest& digest) {
    if (sections.size() > ORCC_SECTION_SLOTS) throw CompileError("compiled cache has too many sections");
    // Lay the file out first: each payload's data stays far below 2^63, so the running total
    // cannot wrap before it is compared with the cap.
    std::vector<std::uint64_t> offsets;
    offsets.reserve(sections.size());
    std::uint64_t length = ORCC_HEADER_BYTES;
    for (const auto& section : sections) {
        length = aligned(length);
        offsets.push_back(length);
        if (section.data.size() > ORCC_FILE_MAX) throw CompileError("compiled cache exceeds the 1 GiB hard cap");
        length += section.data.size();
        if (length > ORCC_FILE_MAX) throw CompileError("compiled cache exceeds the 1 GiB hard cap");
    }

    std::string file(ORCC_HEADER_BYTES, '\0');
    file.reserve(length);
    for (const auto& section : sections) {
        _align(file);
        file.append(section.data);
    }
    const std::uint32_t checksum = probe::crc32(std::string_view(file).substr(ORCC_HEADER_BYTES));

    std::string header;
    header.reserve(ORCC_HEADER_BYTES);
    ByteWriter out(header);
    header.append(ORCC_MAGIC);
    out.u32(ORCC_VERSION);
    out.u32(ORCC_HEADER_BYTES);
    out.u64(file.size());
    header.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    out.u32(checksum);
    out.u32(static_cast<std::uint32_t>(sections.size()));
    out.u32(0);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& section = sections[i];
        out.u32(section.kind);
        out.u32(section.flags);
        out.u64(offsets[i]);
        out.u64(section.data.size());
        // Both fit: the whole file is at most 1 GiB.
        out.u32(static_cast<std::uint32_t>(section.count));
        out.u32(section.stride);
    }
    file.replace(0, header.size(), header);
    return file;
}

}  // namespace orvo::compiler
