/*
 * Finds an id's compiled cache under one of two names, "{id}.orcc" when enabled or
 * "{id}.orcc.disabled" when disabled, and reads the source digest from its header.
 * _installed_cache_path looks at both names with lstat, so links are not followed, and requires
 * exactly one of them to be a regular file. _installed_cache_digest builds on it: it reads the
 * file within MAX_INPUT_BYTES, accepts only a current-version header, and hex-encodes the header's
 * digest field.
 */
#include "manager/installed_cache.hpp"

#include <sys/stat.h>

#include "foundation/bounded.hpp"
#include "foundation/os_error.hpp"
#include "foundation/text.hpp"
#include "manager/errors.hpp"
#include "probe/constants.hpp"
#include "probe/package/cache_header.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

bool _cache_valid(std::string_view cache_bytes) {
    return probe::cache_header_valid(cache_bytes, probe::CacheVersions::current_only);
}

fs::path enabled_cache_path(const fs::path& directory, std::string_view id) {
    return directory / (std::string(id) + ".orcc");
}

fs::path disabled_cache_path(const fs::path& directory, std::string_view id) {
    return directory / (std::string(id) + ".orcc.disabled");
}

namespace {

// Any entry counts as present, a dangling link included.
bool entry_present(const fs::path& path, struct stat& status) {
    // lstat looks at the link itself, so any symlink counts as present and is then refused by the
    // regular-file test. Errors other than ENOENT are raised with the path.
    if (::lstat(path.c_str(), &status) == 0) return true;
    if (errno != ENOENT) throw_os_error(errno, path, "lstat");
    return false;
}

}  // namespace

InstalledCache _installed_cache_path(const fs::path& resolved_directory, std::string_view id, bool required) {
    const std::string quoted_id = orvo::quoted(id);
    fs::path enabled = enabled_cache_path(resolved_directory, id);
    fs::path disabled = disabled_cache_path(resolved_directory, id);
    struct stat enabled_status {
    }, disabled_status{};
    bool has_enabled = entry_present(enabled, enabled_status);
    bool has_disabled = entry_present(disabled, disabled_status);
    // Both names at once is refused rather than resolved in favour of one.
    if (has_enabled && has_disabled) {
        throw ManagerError("character " + quoted_id + " has both enabled and disabled caches");
    }
    if (!has_enabled && !has_disabled) {
        if (required) throw ManagerError("character " + quoted_id + " is not installed");
        // Not installed and not required: no path and enabled true, so callers fall back to the
        // enabled name.
        return InstalledCache{std::nullopt, true};
    }
    const struct stat& status = has_enabled ? enabled_status : disabled_status;
    // Only the entry found is tested; a symlink, directory or other non-regular entry is refused.
    if (!S_ISREG(status.st_mode)) throw ManagerError("installed cache for " + quoted_id + " is unsafe");
    return InstalledCache{has_enabled ? enabled : disabled, has_enabled};
}

std::string cache_header_digest(std::string_view cache_bytes) {
    // Callers pass bytes that have passed _cache_valid, as _installed_cache_digest does, so the
    // slice lies inside the header.
    return hex_lower(cache_bytes.substr(probe::ORCC_SOURCE_DIGEST_OFFSET, probe::ORCC_SOURCE_DIGEST_BYTES));
}

std::string _installed_cache_digest(const fs::path& resolved_directory, std::string_view id) {
    // required defaults to true here, so a missing cache throws and the path dereferenced below is
    // always set.
    auto installed = _installed_cache_path(resolved_directory, id);
    std::string bytes = _read_bounded(*installed.path, probe::MAX_INPUT_BYTES, "compiled character cache");
    if (!_cache_valid(bytes)) throw ManagerError("installed cache for " + orvo::quoted(id) + " is invalid");
    return cache_header_digest(bytes);
}

}  // namespace orvo::manager
