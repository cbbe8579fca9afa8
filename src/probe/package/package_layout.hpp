// The source package format: member layouts, member size caps, the compiled-cache test and the writing
// of a package file. A package is a deterministic stored ZIP (see zip_writer.hpp) whose members come in
// a fixed order, so equal members always give byte-identical packages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json_value.hpp"

namespace orvo::probe {

// The layout for a manifest's schema value (any JSON value): the v3 layouts for a schema in
// IDENTITY_SCHEMAS, the v1 layouts otherwise; the portable one ends with "compiled.orcc". The
// non-portable layout is also the list of members the compiler's source digest covers.
std::span<const std::string_view> package_members_for_schema(const JsonValue& schema, bool portable = false);

// True when the schema value is a text in IDENTITY_SCHEMAS.
bool _is_identity_schema(const JsonValue& schema);

// The largest declared size a package member may have (MAX_MANIFEST_BYTES, MAX_INPUT_BYTES,
// MAX_PORTRAIT_BYTES, MAX_LICENSE_BYTES); 0 for a name outside every layout.
std::uint64_t _package_member_cap(std::string_view name);

// The compiled-cache test of a portable package's "compiled.orcc": cache_header_valid accepting both
// format versions (at least 832 bytes, magic "ORCC", version 1 with an 832-byte header or version 2
// with a 928-byte header, a file-size field equal to the length, and at bytes 52-55 the CRC-32 of every
// byte from the header size to the end). The bytes may be hostile; nothing beyond them is read.
bool _compiled_cache_valid(std::string_view bytes);

// The deterministic ZIP of the members, in the order given.
std::string _package_archive(const std::vector<std::pair<std::string_view, std::string_view>>& members);

// Writes a package archive to `output` (parent folders created as needed, an existing file replaced
// atomically through a synced staging file beside it) and reads it back. Gives the written bytes' length
// and SHA-256. When writing fails the staging file is removed, `output` keeps what it held, and the
// file-system failure propagates.
struct WrittenPackage {
    std::uint64_t bytes = 0;
    std::string sha256;
};
WrittenPackage _write_package(const std::filesystem::path& output, std::string_view archive);

}  // namespace orvo::probe
