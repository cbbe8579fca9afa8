// Installed characters laid out directly on disk, without a compile: a header-valid cache carrying a chosen
// cache source digest, and owned revisions (a retained source and its provenance record) as install writes
// them. For tests of the listing, enabling, removal and clean, where only the files' names, kinds and
// digests matter.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::test {

// A cache that passes the manager's integrity test and whose header holds `digest_hex` (64 hex digits).
std::string synthetic_cache(std::string_view digest_hex, std::string_view payload = "payload");

// A cache source digest made up from a short tag, so that tests can name revisions.
std::string digest_of(std::string_view tag);

struct Revision {
    std::string source_sha256;
    std::string cache_source_digest;
    std::string source_file;  // "{id}.{sha}.orvochar"
    std::string record_file;  // "{id}.{sha}.json"
    JsonValue record;
};

// Writes a retained source (bytes made from the id and the tag) and its provenance record, the record naming
// digest_of(tag) as its cache source digest. No cache is written.
Revision write_revision(const std::filesystem::path& directory, std::string_view id, std::string_view tag);

// Writes `<id>.orcc` (or `<id>.orcc.disabled`) as a synthetic cache built from revision `tag`.
void write_cache(const std::filesystem::path& directory, std::string_view id, std::string_view tag,
                 bool enabled = true);

}  // namespace orvo::test
