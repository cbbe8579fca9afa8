/*
 * Writes an authenticated retained revision outside the character directory. `start_export` checks
 * the id, prepares the directory and authenticates the revision before it looks at the
 * destination, so a bad revision fails first. `export_destination` resolves a real, existing
 * parent and refuses a name already present. `publish_export` then creates the file exclusively.
 * The portable variant runs `prepare` on a private copy, reads the result back within
 * MAX_INPUT_BYTES and merges the export fields into prepare's report.
 */
#include "manager/revision_export.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "foundation/bounded.hpp"
#include "foundation/directory_entries.hpp"
#include "foundation/file_write.hpp"
#include "foundation/private_temp.hpp"
#include "manager/candidate.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/retained_revision.hpp"
#include "manager/revision_support.hpp"
#include "probe/constants.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view PORTABLE_EXPORT_TEMP_PREFIX = "orvo-character-portable-export-";

[[noreturn]] void destination_exists() {
    throw ManagerError("export destination already exists");
}

// The destination of an export: the resolved parent joined with the output's file name, not yet existing.
fs::path export_destination(const fs::path& output_path) {
    // A bare name such as "out.orvochar" has an empty parent and is resolved against the working
    // directory.
    const fs::path parent = output_path.parent_path().empty() ? fs::path(".") : output_path.parent_path();
    // Looked at before resolving: resolving would silently follow a link put in place of the directory.
    // A parent that cannot be looked at is refused below, as one that does not exist.
    struct stat status {};
    // If lstat fails, the check falls through, and the canonical call below then refuses the
    // parent.
    if (::lstat(parent.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        throw ManagerError("export directory must be a real directory");
    }
    std::error_code error;
    const fs::path resolved = fs::canonical(parent, error);
    // `error` is checked again after `is_directory` because that overload reports its own failure
    // through the same code.
    if (error || !fs::is_directory(resolved, error) || error) throw ManagerError("export directory must already exist");
    const fs::path name = output_path.filename();
    // A path ending in a separator has an empty file name, and "x/.." ends in "..". Either would
    // name the directory itself.
    if (name.empty() || name == "." || name == "..") throw ManagerError("export filename is invalid");
    const fs::path destination = resolved / name;
    // An early refusal only: a destination created after this check is caught by the exclusive
    // write.
    if (entry_exists(destination)) destination_exists();
    return destination;
}

// Creates the destination exclusively; one that appeared since it was checked is reported, not replaced.
void publish_export(const fs::path& destination, std::string_view bytes) {
    try {
        _write_exclusive(destination, bytes);
    } catch (const std::system_error& error) {
        // Only file_exists maps to the fixed message; every other write failure propagates
        // unchanged.
        if (error.code() == std::errc::file_exists) destination_exists();
        throw;
    }
}

JsonValue export_result(std::string_view id, std::string_view source_sha256, const fs::path& destination,
                        std::size_t bytes) {
    return JsonValue::object({
        {"id", id},
        {"source_sha256", source_sha256},
        {"exported_file", destination.string()},
        {"bytes", bytes},
    });
}

// The steps both exports share: the revision authenticated, then the destination checked.
struct ExportStart {
    RetainedRevision revision;
    fs::path destination;
};

ExportStart start_export(std::string_view id, std::string_view source_sha256, const fs::path& directory,
                         const fs::path& output_path) {
    require_package_id(id);
    const fs::path resolved = _prepare_directory(directory);
    ExportStart start{_retained_revision_source(id, source_sha256, resolved), {}};
    start.destination = export_destination(output_path);
    return start;
}

}  // namespace

JsonValue export_revision(std::string_view id, std::string_view source_sha256, const fs::path& directory,
                          const fs::path& output_path) {
    const auto [revision, destination] = start_export(id, source_sha256, directory, output_path);
    publish_export(destination, revision.package_bytes);
    return export_result(id, source_sha256, destination, revision.package_bytes.size());
}

JsonValue export_portable_revision(std::string_view id, std::string_view source_sha256, const fs::path& directory,
                                   const fs::path& output_path) {
    const auto [revision, destination] = start_export(id, source_sha256, directory, output_path);
    PrivateTempDir temp(PORTABLE_EXPORT_TEMP_PREFIX);
    const fs::path source = temp.path() / "source.orvochar";
    const fs::path portable = temp.path() / "portable.orvochar";
    write_scratch_file(source, revision.package_bytes);
    JsonValue report = prepare(source, portable);
    // The same bound as package input applies, so an oversized prepared package fails here before
    // anything is published.
    const std::string bytes = _read_bounded(portable, probe::MAX_INPUT_BYTES, "portable package");
    publish_export(destination, bytes);

    const JsonValue exported = export_result(id, source_sha256, destination, bytes.size());
    // `set` overwrites same-named keys, so "bytes" reports the portable file's size, not that of
    // the retained source.
    for (const auto& [key, value] : exported.as_object()) report.set(key, value);
    report.set("portable_package", destination.string());
    report.set("action", "export-portable-revision");
    return report;
}

}  // namespace orvo::manager
