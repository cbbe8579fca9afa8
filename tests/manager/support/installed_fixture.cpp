/*
 * Lays out installed-character files directly on disk. synthetic_cache assembles an .orcc header
 * around a payload and runs it through the manager's header check. write_revision writes a
 * retained source and its provenance record, and write_cache writes a cache for a tag. digest_of
 * ties the two together: a record's cache_source_digest and a cache header's digest both come from
 * the same tag, so a revision and a cache match exactly when their tags match.
 */
#include "manager/support/installed_fixture.hpp"

#include <stdexcept>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "probe/package/cache_header.hpp"
#include "support/paths.hpp"

namespace orvo::test {
namespace fs = std::filesystem;

namespace {

// Writes the low `width` bytes of value little-endian, so put_le(b, 0, 0x0102, 2) stores 0x02 and
// then 0x01.
void put_le(std::string& bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Turns hex digit pairs into bytes, and a trailing odd digit is dropped: "abc" gives the single
// byte 0xab.
std::string unhex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

std::string synthetic_cache(std::string_view digest_hex, std::string_view payload) {
    std::string cache(probe::ORCC_HEADER_BYTES, '\0');
    cache.replace(probe::ORCC_MAGIC_OFFSET, probe::ORCC_MAGIC.size(), probe::ORCC_MAGIC);
    cache += payload;
    put_le(cache, probe::ORCC_VERSION_OFFSET, probe::ORCC_VERSION, 4);
    put_le(cache, probe::ORCC_HEADER_SIZE_OFFSET, probe::ORCC_HEADER_BYTES, 4);
    // The file size is written after the payload has been appended, so it counts the header plus
    // the payload.
    put_le(cache, probe::ORCC_FILE_SIZE_OFFSET, cache.size(), 8);
    cache.replace(probe::ORCC_SOURCE_DIGEST_OFFSET, probe::ORCC_SOURCE_DIGEST_BYTES, unhex(digest_hex));
    put_le(cache, probe::ORCC_CHECKSUM_OFFSET, crc32(payload), 4);
    // Throws std::logic_error instead of returning a cache that the manager's header check would
    // reject.
    if (!probe::cache_header_valid(cache, probe::CacheVersions::current_only)) {
        throw std::logic_error("synthetic cache is not valid");
    }
    return cache;
}

std::string digest_of(std::string_view tag) {
    return _sha256(std::string("cache:") + std::string(tag));
}

Revision write_revision(const fs::path& directory, std::string_view id, std::string_view tag) {
    Revision revision;
    const std::string source_bytes = "source package of " + std::string(id) + " revision " + std::string(tag);
    revision.source_sha256 = _sha256(source_bytes);
    revision.cache_source_digest = digest_of(tag);
    // Both files share the stem "id.sha", the naming install uses, where sha is the hash of the
    // made-up source bytes.
    const std::string stem = std::string(id) + "." + revision.source_sha256;
    revision.source_file = stem + ".orvochar";
    revision.record_file = stem + ".json";
    revision.record = JsonValue::object({
        {"schema", "orvo-character-install-v1"},
        {"id", id},
        {"display_name", "Character " + std::string(tag)},
        {"source_sha256", revision.source_sha256},
        {"cache_source_digest", revision.cache_source_digest},
        {"compiler", "orvo-character-compiler/9"},
        {"installed_unix", 1700000000},
        {"source_file", revision.source_file},
        {"cache_file", std::string(id) + ".orcc"},
        {"enabled", true},
    });
    write_file(directory / revision.source_file, source_bytes);
    write_file(directory / revision.record_file, report_json_text(revision.record));
    return revision;
}

void write_cache(const fs::path& directory, std::string_view id, std::string_view tag, bool enabled) {
    write_file(directory / (std::string(id) + (enabled ? ".orcc" : ".orcc.disabled")), synthetic_cache(digest_of(tag)));
}

}  // namespace orvo::test
