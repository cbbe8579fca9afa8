#include "probe/package/package_layout.hpp"

#include "foundation/bounded.hpp"
#include "foundation/digest.hpp"
#include "foundation/staged_file.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"
#include "probe/package/cache_header.hpp"
#include "probe/zip/zip_writer.hpp"

namespace orvo::probe {

bool _is_identity_schema(const JsonValue& schema) {
    return schema.is_string() && contains(IDENTITY_SCHEMAS, schema.as_string());
}

std::span<const std::string_view> package_members_for_schema(const JsonValue& schema, bool portable) {
    if (_is_identity_schema(schema)) {
        return portable ? std::span<const std::string_view>(PORTABLE_PACKAGE_MEMBERS_V3) : PACKAGE_MEMBERS_V3;
    }
    return portable ? std::span<const std::string_view>(PORTABLE_PACKAGE_MEMBERS) : PACKAGE_MEMBERS;
}

std::uint64_t _package_member_cap(std::string_view name) {
    if (name == "manifest.json") return MAX_MANIFEST_BYTES;
    if (name == "model.glb" || name == "compiled.orcc") return MAX_INPUT_BYTES;
    if (name == "portrait.png") return MAX_PORTRAIT_BYTES;
    if (name == "LICENSE.txt") return MAX_LICENSE_BYTES;
    return 0;
}

bool _compiled_cache_valid(std::string_view bytes) {
    return cache_header_valid(bytes, CacheVersions::current_or_v1);
}

std::string _package_archive(const std::vector<std::pair<std::string_view, std::string_view>>& members) {
    std::vector<ZipWriteEntry> entries;
    entries.reserve(members.size());
    for (const auto& [name, data] : members) entries.push_back(_zip_entry(name, std::string(data)));
    return zip_archive_bytes(entries);
}

WrittenPackage _write_package(const std::filesystem::path& output, std::string_view archive) {
    if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path());
    // The output may already hold a package (prepare replaces it): replace it atomically, so that a run
    // killed midway leaves the old file or the new one, never a partial package under the name.
    replace_file_atomically(output, archive);
    // Read back, so that the report describes what is on disk.
    const auto written = _read_bounded(output, archive.size(), "character package");
    return {written.size(), _sha256(written)};
}

}  // namespace orvo::probe
