/*
 * Runs generate-lods: it turns an inspected GLB into a new GLB with three generated detail levels
 * and publishes it beside the output name. Cheap checks come first (suffixes, profile, digest
 * form, helper, output directory, free destination). The source is then read, matched against the
 * inspected digest and validated. Next the helper builds the levels and the result is validated.
 * Only then is the file created exclusively and read back. A read-back that fails or differs
 * removes exactly the file this run created. The returned report records both digests and both
 * validation summaries.
 */
#include "manager/generate_lods.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "foundation/digest.hpp"
#include "lod/errors.hpp"
#include "lod/lod_builder.hpp"
#include "manager/command_table.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/tool_info.hpp"
#include "manager/validation_boundary.hpp"
#include "probe/constants.hpp"
#include "validator/validation.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view GLB_SUFFIX = ".glb";

// Only the last four bytes of the path text are compared, after folding ASCII capitals, so
// "Model.GLB" passes and a path shorter than ".glb" fails.
bool has_glb_suffix(const fs::path& path) {
    const std::string text = path.string();
    if (text.size() < GLB_SUFFIX.size()) return false;
    std::string tail = text.substr(text.size() - GLB_SUFFIX.size());
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return tail == GLB_SUFFIX;
}

// Evaluated at compile time: LOD_PROFILES and LOD_PROFILE_LEVELS must hold the same names in the
// same order, so adding a profile to one list but not the other stops the build.
constexpr bool profiles_agree() {
    if (std::size(LOD_PROFILES) != LOD_PROFILE_LEVELS.size()) return false;
    for (std::size_t i = 0; i < LOD_PROFILE_LEVELS.size(); ++i) {
        if (LOD_PROFILES[i] != LOD_PROFILE_LEVELS[i].name) return false;
    }
    return true;
}
static_assert(profiles_agree(), "every profile the command line accepts has its levels");

bool entry_exists(const fs::path& path) {
    struct stat status {};
    // lstat does not follow links, so a dangling link at the destination still counts as an
    // existing entry.
    return ::lstat(path.c_str(), &status) == 0;
}

std::vector<JsonValue> as_json(const std::array<double, 3>& values) {
    return {values.begin(), values.end()};
}

}  // namespace

JsonValue generate_lod_glb(const fs::path& input, const fs::path& output, std::string_view expected_source_sha256,
                           std::string_view profile_name, const std::optional<fs::path>& helper) {
    if (!has_glb_suffix(input) || !has_glb_suffix(output)) {
        throw ManagerError("LOD input and output must both use a .glb suffix");
    }
    const auto profile = std::find_if(LOD_PROFILE_LEVELS.begin(), LOD_PROFILE_LEVELS.end(),
                                      [&](const LodProfile& p) { return p.name == profile_name; });
    if (profile == LOD_PROFILE_LEVELS.end())
        throw ManagerError("LOD profile must be quality, balanced, or performance");
    if (!is_sha256_hex(expected_source_sha256)) throw ManagerError("inspected LOD source digest is invalid");
    if (!helper) {
        throw ManagerError(
            "this installation is missing the pinned LOD helper; repair or reinstall the complete Character Workshop");
    }

    // A bare "x.glb" has an empty parent and is placed in the current directory; lstat refuses a
    // parent that is a link, even a link to a directory.
    const fs::path parent = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    struct stat parent_status {};
    if (::lstat(parent.c_str(), &parent_status) != 0 || !S_ISDIR(parent_status.st_mode)) {
        throw ManagerError("LOD output directory must be a real existing directory");
    }
    // The parent is resolved to its real path, and this resolved path is what the report returns
    // as generated_file.
    const fs::path destination = fs::canonical(parent) / output.filename();
    // This early refusal spares the build; the exclusive write below still catches an entry
    // created in the meantime.
    if (entry_exists(destination)) throw ManagerError("LOD output destination already exists");

    const std::string source = _bounded_authoring_input(input, probe::MAX_INPUT_BYTES, "LOD source GLB");
    const std::string source_sha256 = _sha256(source);
    // Hashing the bytes actually read ties the validation and the build to the exact file the
    // launcher inspected.
    if (source_sha256 != expected_source_sha256) {
        throw ManagerError("the GLB changed after inspection; inspect the new bytes before generating LODs");
    }
    const JsonValue source_validation = _validate_character_glb(source, "LOD source character model");

    lod::LodBuild build;
    try {
        build = lod::build_lods(source, *helper, as_json(profile->ratios), as_json(profile->error_limits));
    } catch (const lod::LodBuildError& error) {
        throw ManagerError(error.what());
    }
    // The generated model is validated before anything is written, so a model that fails
    // validation never reaches the disk.
    const JsonValue generated_validation = _validate_character_glb(build.glb, "generated LOD character model");
    const std::string generated_sha256 = _sha256(build.glb);

    FileIdentity identity;
    try {
        identity = _write_exclusive(destination, build.glb);
    } catch (const fs::filesystem_error& error) {
        // EEXIST gets the same message as the early check; every other filesystem error is
        // rethrown as it is.
        if (error.code().value() == EEXIST) throw ManagerError("LOD output destination already exists");
        throw;
    }
    try {
        const std::string published =
            _bounded_authoring_input(destination, probe::MAX_INPUT_BYTES, "generated LOD GLB");
        if (_sha256(published) != generated_sha256) throw ManagerError("generated LOD GLB changed during publication");
    } catch (...) {
        // Removal is limited to the entry matching the identity and digest of what this run wrote,
        // so a file that replaced it is left alone.
        _unlink_created_exact(destination, identity, generated_sha256);
        throw;
    }

    JsonValue report = JsonValue::object();
    report.set("schema", MANAGER_SCHEMA);
    report.set("action", "generate-lods");
    report.set("profile", profile->name);
    report.set("source_file", input.string());
    report.set("source_sha256", source_sha256);
    report.set("generated_file", destination.string());
    report.set("generated_sha256", generated_sha256);
    report.set("bytes", JsonValue::unsigned_integer(build.glb.size()));
    report.set("generation", std::move(build.report));
    report.set("source_validation", validator::_validation_summary(source_validation));
    report.set("generated_validation", validator::_validation_summary(generated_validation));
    return report;
}

}  // namespace orvo::manager
