// Committing a candidate into the character directory. All validation and compilation happen before the
// lock; under the lock: installed state, expectations, retained source, provenance record, cache, in that
// order, so the cache (the one entry the game reads) changes last.
#include <ctime>

#include "compiler/source_digest.hpp"
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/candidate.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/installed_cache.hpp"
#include "manager/publish.hpp"
#include "manager/test_hooks.hpp"
#include "manager/tool_info.hpp"
#include "probe/constants.hpp"
#include "validator/validation.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// Builds the provenance record written beside the retained source. install reads source_file back
// from it, so the retained package name "{id}.{source_sha256}.orvochar" is formed in one place
// only. installed_unix is taken when the record is built, before the lock.
JsonValue provenance_record(const Candidate& candidate) {
    const std::string source_file = candidate.id + "." + candidate.source_sha256 + ".orvochar";
    return JsonValue::object({
        {"schema", MANAGER_SCHEMA},
        {"id", candidate.id},
        {"display_name", candidate.report.display_name},
        {"source_sha256", candidate.source_sha256},
        {"cache_source_digest", candidate.cache_source_digest},
        {"compiled_sha256", candidate.report.sha256},
        {"compiler", compiler::COMPILER_ID},
        {"installed_unix", static_cast<std::int64_t>(std::time(nullptr))},
        {"source_file", source_file},
        {"validation", validator::_validation_summary(candidate.validation)},
        {"report", candidate.report.to_json()},
    });
}

// The expected-digest checks against the state found under the lock.
void check_expected_installed(const fs::path& directory, const std::string& id, const InstalledCache& installed,
                              const std::string& expected) {
    // An empty expectation means the reviewer saw no installed character. Any cache found now,
    // enabled or disabled, refuses the install.
    if (expected.empty()) {
        if (installed.path) {
            throw ManagerError(
                "a character with this id was installed after review; review the update before installing");
        }
        return;
    }
    // Otherwise the expectation must be SHA-256 hex and equal the installed cache's header digest
    // read under the lock. A cache that disappeared since review fails too.
    if (!is_sha256_hex(expected)) throw ManagerError("expected installed digest is invalid");
    if (!installed.path || _installed_cache_digest(directory, id) != expected) {
        throw ManagerError("the installed character changed after review; review the latest revision and try again");
    }
}

}  // namespace

// Compiles and validates the package before taking the lock, so the locked section only checks
// state and writes. The returned record is the one written to disk, with cache_file and enabled
// added under the lock.
JsonValue install(const fs::path& package_path, const fs::path& directory,
                  const std::optional<std::string>& expected_installed_digest,
                  const std::optional<std::string>& expected_package_sha256, EmbeddedCache embedded_cache) {
    Candidate candidate = _compile_candidate(package_path, embedded_cache);
    // Compares against the digest of the bytes just compiled, so bytes that changed after review
    // are refused before the directory is touched.
    if (expected_package_sha256 && *expected_package_sha256 != candidate.source_sha256) {
        throw ManagerError("the package file changed after review; validate the new bytes before installing");
    }
    const fs::path resolved = _prepare_directory(directory);
    JsonValue record = provenance_record(candidate);
    const std::string source_file = record.find("source_file")->as_string();

    // The cache is written last, so if an earlier write throws, the cache still holds the earlier
    // revision.
    _locked(resolved, [&] {
        // Passing false makes a missing cache an empty path with enabled true rather than an
        // error, so a first install targets the enabled name.
        InstalledCache installed = _installed_cache_path(resolved, candidate.id, false);
        if (expected_installed_digest) {
            check_expected_installed(resolved, candidate.id, installed, *expected_installed_digest);
        }
        // A disabled character stays disabled across installs and revisions.
        fs::path target = installed.path ? *installed.path : enabled_cache_path(resolved, candidate.id);
        // Set only after the lookup under the lock, so the record names the file actually written
        // and its enabled state.
        record.set("cache_file", target.filename().string());
        record.set("enabled", installed.enabled);

        test_hook_point("before-source");
        // The name embeds the source digest, so reinstalling identical bytes maps to the same
        // retained file.
        publish_content_addressed(resolved / source_file, candidate.package_bytes);
        test_hook_point("before-record");
        _write_atomic(resolved / (candidate.id + "." + candidate.source_sha256 + ".json"), report_json_text(record));
        test_hook_point("before-cache");
        _write_atomic(target, candidate.cache_bytes);
        test_hook_point("after-cache");
    });
    return record;
}

// Reviewed entry point: both expectations are mandatory. "absent" becomes the empty expectation
// that check_expected_installed reads as "nothing may be installed". Only the package digest's
// format is checked here; install compares it with the actual bytes.
JsonValue install_reviewed(const fs::path& package_path, const fs::path& directory,
                           const std::string& expected_package_sha256, const std::string& expected_installed_digest) {
    if (!is_sha256_hex(expected_package_sha256)) throw ManagerError("reviewed package digest is invalid");
    const std::string installed = expected_installed_digest == "absent" ? "" : expected_installed_digest;
    JsonValue record = install(package_path, directory, installed, expected_package_sha256);
    record.set("action", "install-reviewed");
    return record;
}

}  // namespace orvo::manager
