/*
 * Finds the validator executable and its build manifest, then checks them against the pins.
 * _resolve_installation takes explicit paths, the environment value or the packaged tool's
 * validators folder, with a macOS bundle fallback for the manifest. verify_installation checks the
 * target, then the executable's kind, permission and architecture, then loads the manifest and
 * checks its exact key set. It then compares each key, in listed order, with a lazily computed
 * expected value, so the first mismatch names the failure and the executable is hashed only when
 * the earlier keys match.
 */
#include "validator/installation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/file_read.hpp"
#include "foundation/json.hpp"
#include "foundation/os_error.hpp"
#include "foundation/text.hpp"
#include "validator/constants.hpp"
#include "validator/digest.hpp"
#include "validator/errors.hpp"
#include "validator/pins.hpp"
#include "validator/strict_json.hpp"
#include "validator/target.hpp"

namespace orvo::validator {
namespace {

namespace fs = std::filesystem;

// The file name of the packaged validator on the platform the tool itself runs on.
#ifdef _WIN32
constexpr std::string_view PACKAGED_EXECUTABLE = "gltf_validator.exe";
#else
constexpr std::string_view PACKAGED_EXECUTABLE = "gltf_validator";
#endif
constexpr std::string_view VALIDATORS_FOLDER = "validators";
constexpr std::string_view MANIFEST_SUFFIX = ".manifest.json";
constexpr std::string_view BUNDLE_MANIFEST = "GltfValidator-MANIFEST.json";

// lstat that treats a missing path as "no such file" and any other failure as an operating-system error.
std::optional<struct stat> lstat_if_present(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return info;
    // ENOTDIR is treated like ENOENT because a path whose parent component is not a directory
    // names nothing, the same as a missing file.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw_os_error(errno, path, "lstat");
}

// A regular file that is not itself a symbolic link.
bool is_plain_regular_file(const fs::path& path) {
    auto info = lstat_if_present(path);
    // lstat reports a symbolic link as a link, so a link to a regular file fails S_ISREG here.
    return info && S_ISREG(info->st_mode);
}

std::optional<fs::path> macos_bundle_manifest(const fs::path& executable) {
    std::error_code ignored;
    // On error weakly_canonical leaves the result empty, and the path is then used as given.
    fs::path resolved = fs::weakly_canonical(executable, ignored);
    if (resolved.empty()) resolved = executable;
    // Walks upward and tries only the nearest Contents ancestor, so /A.app/Contents/MacOS/x looks
    // only in /A.app/Contents/Resources/ThirdParty.
    for (fs::path folder = resolved.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (folder.filename() == "Contents") {
            fs::path candidate = folder / "Resources" / "ThirdParty" / BUNDLE_MANIFEST;
            if (fs::is_regular_file(candidate, ignored)) return candidate;
            return std::nullopt;
        }
        // The root is its own parent, so this ends the walk at an absolute root, whose parent
        // never becomes empty.
        if (folder == folder.parent_path()) break;
    }
    return std::nullopt;
}

JsonValue load_manifest(const fs::path& path) {
    const auto not_regular = [] { return ValidatorError("glTF Validator manifest must be a regular file"); };
    auto info = lstat_if_present(path);
    if (!info || !S_ISREG(info->st_mode)) throw not_regular();
    const auto invalid_size = [] { return ValidatorError("glTF Validator manifest size is invalid"); };
    // A size of zero or above MAX_MANIFEST_BYTES is refused before any read; for example, a
    // 65537-byte file fails here.
    if (info->st_size < 1 || static_cast<std::uint64_t>(info->st_size) > MAX_MANIFEST_BYTES) throw invalid_size();
    // The file may have changed since lstat: the read checks kind and size again on what it opened.
    RegularFileRead read = read_regular_file(path, MAX_MANIFEST_BYTES, Links::refuse);
    if (read.refusal == RegularFileRead::Refusal::not_regular_file) throw not_regular();
    // An empty read counts as an invalid size, matching the lstat rule that the size is at least
    // 1.
    if (read.refusal == RegularFileRead::Refusal::too_large || read.bytes.empty()) throw invalid_size();
    return _json_loads_strict(read.bytes, MANIFEST_LABEL);
}

std::string bracketed_names(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());  // byte order of UTF-8 is code point order
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) out += ", ";
        out += orvo::quoted(names[i]);
    }
    return out + "]";
}

void check_key_set(const JsonValue& manifest) {
    // Both lists are filled before throwing, so one message names every problem; a manifest
    // without commit but with an added note key reports commit as missing and note as extra.
    std::vector<std::string> missing, extra;
    for (std::string_view key : MANIFEST_KEYS) {
        if (!manifest.contains(key)) missing.emplace_back(key);
    }
    for (const auto& member : manifest.as_object()) {
        if (std::find(MANIFEST_KEYS.begin(), MANIFEST_KEYS.end(), member.key) == MANIFEST_KEYS.end()) {
            extra.push_back(member.key);
        }
    }
    if (!missing.empty() || !extra.empty()) {
        throw ValidatorError("glTF Validator manifest keys differ (missing=" + bracketed_names(std::move(missing)) +
                             ", extra=" + bracketed_names(std::move(extra)) + ")");
    }
}

// A manifest value in a message: texts in the quoted form, numbers in decimal or shortest form, other
// values as compact JSON.
std::string shown(const JsonValue& value) {
    switch (value.kind()) {
        case JsonKind::string: return orvo::quoted(value.as_string());
        case JsonKind::integer: return value.integer_decimal();
        case JsonKind::real: return shortest_real(value.real_value());
        default: {
            std::string text = _json_bytes(value);
            // A trailing newline from _json_bytes is dropped so the value fits inside the one-line
            // error message.
            if (!text.empty() && text.back() == '\n') text.pop_back();
            return text;
        }
    }
}

// One required manifest value; computed only when its turn comes, so that an early mismatch does not
// pay for hashing the executable.
struct Requirement {
    std::string_view key;
    std::function<JsonValue()> expected;
};

void check_requirements(const JsonValue& manifest, const std::vector<Requirement>& requirements) {
    for (const auto& requirement : requirements) {
        const JsonValue expected = requirement.expected();
        // Dereferenced without a check because check_key_set has already proved that every
        // required key is present.
        const JsonValue& found = *manifest.find(requirement.key);
        if (!(found == expected)) {
            throw ValidatorError("glTF Validator manifest " + std::string(requirement.key) + " mismatch: expected " +
                                 shown(expected) + ", found " + shown(found));
        }
    }
}

JsonValue text_or_null(std::optional<std::string_view> text) {
    // Absent text becomes the JSON null that the manifest must then hold.
    return text ? JsonValue(*text) : JsonValue();
}

}  // namespace

Installation _resolve_installation(const std::optional<fs::path>& validator, const std::optional<fs::path>& manifest,
                                   const char* environment_value, const std::optional<fs::path>& tool_executable,
                                   bool macos) {
    // Supplying exactly one explicit path is an error; supplying neither falls through to the
    // environment and packaged lookup.
    if (validator.has_value() != manifest.has_value()) {
        throw ValidatorError("validator executable and manifest must be supplied together");
    }
    if (validator) {
        if (!validator->is_absolute() || !manifest->is_absolute()) {
            throw ValidatorError("explicit validator paths must be absolute");
        }
        return {*validator, *manifest};
    }
    fs::path executable;
    // An empty environment value is treated like an unset one.
    if (environment_value != nullptr && *environment_value != '\0') {
        executable = environment_value;
        if (!executable.is_absolute()) throw ValidatorError("ORVO_GLTF_VALIDATOR must be an absolute path");
    } else if (auto tool_directory = tool_executable ? _packaged_tool_directory_of(*tool_executable) : std::nullopt) {
        executable = *tool_directory / VALIDATORS_FOLDER / PACKAGED_EXECUTABLE;
    } else {
        throw ValidatorError(
            "the source importer requires ORVO_GLTF_VALIDATOR to name the absolute pinned validator executable");
    }
    // For /opt/v/gltf_validator, the manifest is /opt/v/gltf_validator.manifest.json.
    fs::path manifest_path = executable.parent_path() / (executable.filename().string() + std::string(MANIFEST_SUFFIX));
    // The bundle fallback applies only when the sibling is not a plain regular file; if the bundle
    // has no manifest either, the sibling path is kept and fails later in verification.
    if (macos && !is_plain_regular_file(manifest_path)) {
        if (auto bundled = macos_bundle_manifest(executable)) manifest_path = *bundled;
    }
    return {executable, manifest_path};
}

Installation resolve_installation(const std::optional<fs::path>& validator, const std::optional<fs::path>& manifest) {
#ifdef __APPLE__
    constexpr bool macos = true;
#else
    constexpr bool macos = false;
#endif
    // /proc/self/exe is the Linux link to the running program; where it cannot be resolved, the
    // packaged lookup yields nullopt.
    return _resolve_installation(validator, manifest, std::getenv(VALIDATOR_ENVIRONMENT_VARIABLE),
                                 fs::path("/proc/self/exe"), macos);
}

std::optional<fs::path> _packaged_tool_directory_of(const fs::path& tool_executable) {
    std::error_code error;
    // canonical requires the path to exist and resolves every link, so the validators folder is
    // looked for beside the real executable, not beside a link to it.
    fs::path resolved = fs::canonical(tool_executable, error);
    if (error) return std::nullopt;
    fs::path directory = resolved.parent_path();
    if (!fs::is_directory(directory / VALIDATORS_FOLDER, error)) return std::nullopt;
    return directory;
}

std::optional<fs::path> packaged_tool_directory() {
    return _packaged_tool_directory_of("/proc/self/exe");
}

bool tool_is_frozen() {
    return packaged_tool_directory().has_value();
}

JsonValue verify_installation(const fs::path& executable, const fs::path& manifest_path,
                              const std::optional<std::string>& expected_target) {
    const std::string expected = expected_target ? *expected_target : target_id();
    const TargetInfo* target = find_target(expected);
    // An unknown target fails before any file is touched.
    if (target == nullptr) throw ValidatorError("unsupported expected validator target: " + expected);

    if (!is_plain_regular_file(executable)) throw ValidatorError("glTF Validator executable must be a regular file");
    if (::access(executable.c_str(), X_OK) != 0) throw ValidatorError("glTF Validator executable is not executable");
    // The architecture is read from the executable itself and compared before the manifest is
    // opened.
    if (_binary_target(executable) != expected) throw ValidatorError("glTF Validator executable architecture is wrong");

    JsonValue manifest = load_manifest(manifest_path);
    check_key_set(manifest);

    // official decides which values the requirements expect: an official release must carry null
    // for the source, Dart and pubspec digests, and any other distribution must carry the pinned
    // values.
    const bool official = target->distribution == Distribution::official_release;
    // The cheap identity keys come first, and executable_sha256, which hashes the whole file,
    // comes after executable_bytes.
    check_requirements(manifest,
                       {
                           {"schema", [] { return JsonValue(MANIFEST_SCHEMA); }},
                           {"version", [] { return JsonValue(VALIDATOR_VERSION); }},
                           {"commit", [] { return JsonValue(VALIDATOR_COMMIT); }},
                           {"target", [&] { return JsonValue(expected); }},
                           {"executable", [&] { return JsonValue(executable_name_for(expected)); }},
                           {"executable_bytes", [&] { return JsonValue::unsigned_integer(fs::file_size(executable)); }},
                           {"executable_sha256", [&] { return JsonValue(sha256_file(executable)); }},
                           {"build_executable_sha256", [&] { return JsonValue(target->pinned_build_sha256); }},
                       });
    // The measured digest, already shown to equal the manifest's executable_sha256, must for an
    // official release also equal the pinned build digest.
    if (official && !(*manifest.find("executable_sha256") == JsonValue(target->pinned_build_sha256))) {
        throw ValidatorError("official glTF Validator executable bytes differ from the pin");
    }
    // This list runs after the executable checks, so a wrong binary is reported before any
    // distribution mismatch.
    check_requirements(
        manifest,
        {
            {"distribution", [&] { return JsonValue(distribution_name(target->distribution)); }},
            {"archive_sha256", [&] { return text_or_null(target->official_archive_sha256); }},
            {"source_archive_sha256",
             [&] { return text_or_null(official ? std::nullopt : std::optional(SOURCE_ARCHIVE_SHA256)); }},
            {"dart_version", [&] { return text_or_null(official ? std::nullopt : std::optional(DART_VERSION)); }},
            {"dart_sdk_archive_sha256",
             [&] { return text_or_null(official ? std::nullopt : std::optional(DART_MACOS_ARM64_ARCHIVE_SHA256)); }},
            {"pubspec_lock_sha256",
             [&] { return text_or_null(official ? std::nullopt : std::optional(PUBSPEC_LOCK_SHA256)); }},
        });
    // At this point every one of the fourteen keys has matched its expected value.
    return manifest;
}

}  // namespace orvo::validator
