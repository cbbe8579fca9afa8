/*
 * Stores a validation record as a file by first checking the destination: a usable name, no
 * symlink at it, and a parent that resolves to a directory. It then bounds the serialised text and
 * hands the bytes to StagedFile, which replaces the destination through a sibling transaction
 * file. entry_status is used twice: to refuse a symlinked destination and to refuse a transaction
 * file already present. An EEXIST on the transaction path during staging gets the same
 * stale-transaction error.
 */
#include "validator/record_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "foundation/json.hpp"
#include "foundation/os_error.hpp"
#include "foundation/staged_file.hpp"
#include "validator/constants.hpp"
#include "validator/errors.hpp"

namespace orvo::validator {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view TRANSACTION_SUFFIX = ".tmp";

// The entry's metadata without following a link; nothing when there is no entry of that name.
std::optional<struct stat> entry_status(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return info;
    // A missing entry, or a path component that is not a directory, both count as absent; any
    // other lstat failure is raised as an operating-system error.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw_os_error(errno, path, "lstat");
}

ValidatorError stale_transaction() {
    return ValidatorError("stale glTF Validator report transaction exists");
}

}  // namespace

void write_report(const fs::path& path, const JsonValue& record) {
    const fs::path name = path.filename();
    // An empty name (a path ending in a separator), "." or ".." would not name a file inside the
    // parent, so each is refused before anything is resolved.
    if (name.empty() || name == "." || name == "..") throw ValidatorError("glTF Validator report filename is invalid");
    if (auto status = entry_status(path); status && S_ISLNK(status->st_mode)) {
        throw ValidatorError("glTF Validator report destination must not be a symlink");
    }
    // Only the parent is canonicalised, so a symlinked parent is followed while the final name
    // stays as given; a bare name resolves against the current directory.
    const fs::path parent = fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."));
    if (!fs::is_directory(parent)) throw ValidatorError("glTF Validator report parent must be a directory");
    const fs::path destination = parent / name;

    const std::string bytes = report_json_text(record);
    if (bytes.size() > MAX_REPORT_BYTES) throw ValidatorError("glTF Validator report exceeds its storage bound");

    // Example: destination "out/report.json" uses "out/report.json.tmp" inside the same canonical
    // parent.
    const fs::path transaction = parent / (name.string() + std::string(TRANSACTION_SUFFIX));
    if (entry_status(transaction)) throw stale_transaction();
    try {
        // Created exclusively, so a transaction file this call did not make is never removed by it.
        StagedFile(transaction, destination, bytes).replace();
    } catch (const fs::filesystem_error& error) {
        // Another process can create the transaction file between the check above and the
        // exclusive creation; that EEXIST on the transaction path gets the stale message, and
        // every other error is rethrown unchanged.
        if (error.code().value() == EEXIST && error.path1() == transaction) throw stale_transaction();
        throw;
    }
}

}  // namespace orvo::validator
