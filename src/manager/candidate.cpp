// Turning a source package file into a compiled candidate, without touching installed state, and the
// read-only commands built on it: inspect, the launcher's candidate index, and portable packages.
#include "manager/candidate.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>

#include "compiler/compiler.hpp"
#include "compiler/identifiers.hpp"
#include "foundation/bounded.hpp"
#include "foundation/digest.hpp"
#include "foundation/file_write.hpp"
#include "foundation/json.hpp"
#include "foundation/os_error.hpp"
#include "foundation/private_temp.hpp"
#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/installed_cache.hpp"
#include "manager/launcher_index.hpp"
#include "manager/package_source.hpp"
#include "manager/test_hooks.hpp"
#include "manager/tool_info.hpp"
#include "manager/validation_boundary.hpp"
#include "probe/constants.hpp"
#include "probe/package/package_build.hpp"
#include "probe/package/package_layout.hpp"
#include "probe/package/package_verify.hpp"
#include "probe/patterns.hpp"
#include "probe/zip/zip_reader.hpp"
#include "validator/validation.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view CANDIDATE_TEMP_PREFIX = "orvo-character-candidate-";
constexpr std::string_view CANDIDATE_COPY_NAME = "candidate.orvochar";
constexpr std::string_view CANDIDATE_INDEX_NAME = ".launcher-character-candidate.tsv";
constexpr std::string_view CANDIDATE_INDEX_SCHEMA = "orvo-character-candidate-v7";
constexpr std::string_view MODEL_MEMBER = "model.glb";

// Reads the package once: _read_bounded refuses it from its metadata before reading, and again if it grew
// meanwhile; the library words that refusal as its own.
std::string read_package(const fs::path& path) {
    try {
        return _read_bounded(path, probe::MAX_INPUT_BYTES, "character package");
    } catch (const probe::ProbeError&) {
        throw ManagerError("character package exceeds " + std::to_string(probe::MAX_INPUT_BYTES) + " bytes");
    }
}

std::string invalid_package_message(const JsonValue& verification) {
    std::vector<std::string> errors;
    if (const auto* list = verification.find("errors"); list != nullptr && list->is_array()) {
        for (const auto& item : list->as_array()) {
            if (item.is_string()) errors.push_back(item.as_string());
        }
    }
    return "invalid source package: " + join_lines(errors);
}

// A text member of a report, or what `otherwise` computes when the report lacks it.
template <class Compute>
std::string text_or(const JsonValue& report, std::string_view key, Compute otherwise) {
    const JsonValue* value = report.find(key);
    return value != nullptr && value->is_string() ? value->as_string() : otherwise();
}

std::string model_context(std::string_view id) {
    return "character package " + orvo::quoted(id) + " model";
}

// The names the identity shows, each one the display name when the package gives none.
compiler::IdentityNames shown_names(const compiler::CompileReport& report) {
    auto or_display = [&report](const std::string& name) { return name.empty() ? report.display_name : name; };
    if (!report.identity_names) return {report.display_name, report.display_name, report.display_name};
    const compiler::IdentityNames& names = *report.identity_names;
    return {or_display(names.short_name), or_display(names.narration_name), or_display(names.sort_label)};
}

std::string license_text(const JsonValue& manifest, std::string_view key) {
    const JsonValue* license = manifest.find("license");
    const JsonValue* value = license != nullptr ? license->find(key) : nullptr;
    return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

// The package's bytes as its private snapshot holds them. The bytes read are written as the snapshot in a
// fresh private temporary directory and given up; the snapshot is read back (the same bounded read the
// verification of a package file makes) and removed with its directory. Verification, validation, compile
// and install then all work on this one copy, so what is verified is exactly what is installed, whatever
// happens to the file meanwhile, and the package is held in memory once.
std::string private_snapshot(std::string bytes) {
    PrivateTempDir temp(CANDIDATE_TEMP_PREFIX);
    const fs::path copy = temp.path() / CANDIDATE_COPY_NAME;
    // The copy is read back at once and removed with its directory: syncing it would only add a full write
    // to storage.
    write_scratch_file(copy, bytes);
    test_hook_point("candidate-copied");
    std::string().swap(bytes);
    std::string snapshot = _read_bounded(copy, probe::MAX_INPUT_BYTES, "character package");
    temp.remove();
    return snapshot;
}

// The pinned validator, started on the model as the archive declares it before the package is verified, so
// that it runs while the package is verified, digested and compiled. Its outcome counts only once the
// verification of the same bytes has passed; a package whose model cannot even be found this way is
// validated after its verification instead.
std::optional<validator::StartedValidation> start_validation(std::string_view package_bytes) {
    std::optional<std::string_view> model;
    try {
        const probe::ZipReader archive(package_bytes);
        // A canonical layout has at most five members; anything else fails its verification.
        if (archive.size() <= probe::PORTABLE_PACKAGE_MEMBERS_V3.size()) {
            for (const auto& entry : archive.entries()) {
                if (entry.name == MODEL_MEMBER) model = archive.stored_view(entry, false);
            }
        }
    } catch (const probe::ZipReaderError&) {
        // The verification reports the damaged archive.
    }
    if (!model) return std::nullopt;
    return std::optional<validator::StartedValidation>(std::in_place, *model);
}

// Takes the compile's outcome only after the validator's: a validator that refuses the model is the failure
// reported, whatever the compile found.
template <class Compile>
compiler::CompiledCache compile_beside(std::optional<validator::StartedValidation>& validation, std::string_view model,
                                       const std::string& id, JsonValue& record, Compile compile) {
    std::optional<compiler::CompiledCache> compiled;
    std::exception_ptr compile_failure;
    try {
        compiled = compile();
    } catch (...) {
        compile_failure = std::current_exception();
    }
    test_hook_point("candidate-compiled");
    if (!validation) validation.emplace(model);
    record = _finish_character_validation(*validation, model_context(id));
    test_hook_point("candidate-validated");
    if (compile_failure) std::rethrow_exception(compile_failure);
    return std::move(*compiled);
}

}  // namespace

Candidate _compile_candidate(const fs::path& package_path, EmbeddedCache embedded_cache) {
    Candidate candidate;
    std::string read = read_package(package_path);
    test_hook_point("candidate-read");
    candidate.package_bytes = private_snapshot(std::move(read));
    // Stopped and reaped, its directory removed, by its destructor on every failure below.
    std::optional<validator::StartedValidation> validation = start_validation(candidate.package_bytes);
    test_hook_point("validator-started");

    probe::PackageVerification verified = probe::_verify_package_bytes_inspected(candidate.package_bytes);
    const JsonValue& verification = verified.report;
    test_hook_point("candidate-verified");
    const JsonValue* valid = verification.find("valid");
    if (valid == nullptr || !valid->is_bool() || !valid->as_bool()) {
        throw ManagerError(invalid_package_message(verification));
    }
    const JsonValue* id = verification.find("id");
    if (id == nullptr || !id->is_string() || !probe::matches_id(id->as_string())) {
        throw ManagerError("validated package has an unsafe id");
    }
    candidate.id = id->as_string();
    const JsonValue* portable = verification.find("portable");
    candidate.portable = portable != nullptr && portable->is_bool() && portable->as_bool();
    // The verification hashed exactly these bytes.
    candidate.source_sha256 = text_or(verification, "sha256", [&] { return _sha256(candidate.package_bytes); });

    PackageSource source(candidate.package_bytes);
    candidate.manifest = source.manifest();
    const std::string_view model = source.member(MODEL_MEMBER);
    std::optional<std::string_view> portrait;
    if (source.has_portrait()) portrait = source.member("portrait.png");
    const compiler::SourceDigest digest = _compiler_source_digest(source);
    candidate.cache_source_digest =
        hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    test_hook_point("candidate-digested");

    compiler::CompiledCache compiled = compile_beside(validation, model, candidate.id, candidate.validation, [&] {
        // The snapshot holds exactly these bytes, so the verification's inspection is of this very model.
        return compiler::compile_character(model, candidate.manifest, digest, portrait, verified.model);
    });
    if (candidate.portable && embedded_cache == EmbeddedCache::must_match &&
        source.member("compiled.orcc") != compiled.bytes) {
        throw ManagerError("portable package cache does not match its source model and manifest");
    }
    if (!_cache_valid(compiled.bytes)) throw ManagerError("compiler produced an invalid cache");
    candidate.cache_bytes = std::move(compiled.bytes);
    candidate.report = std::move(compiled.report);
    return candidate;
}

namespace {

JsonValue inspect_report(const Candidate& candidate) {
    const compiler::IdentityNames names = shown_names(candidate.report);
    return JsonValue::object({
        {"schema", MANAGER_SCHEMA},
        {"action", "inspect"},
        {"id", candidate.id},
        {"display_name", candidate.report.display_name},
        {"short_name", names.short_name},
        {"narration_name", names.narration_name},
        {"sort_label", names.sort_label},
        {"source_sha256", candidate.source_sha256},
        {"cache_source_digest", candidate.cache_source_digest},
        {"compiled_sha256", candidate.report.sha256},
        {"compiler", compiler::COMPILER_ID},
        {"portable", candidate.portable},
        {"license_spdx", license_text(candidate.manifest, "spdx")},
        {"attribution", license_text(candidate.manifest, "attribution")},
        {"source_url", license_text(candidate.manifest, "source_url")},
        {"validation", validator::_validation_summary(candidate.validation)},
        {"report", candidate.report.to_json()},
    });
}

// The candidate index's number for a rig mode; 0 without a rig.
std::uint32_t rig_mode_number(const std::optional<compiler::RigMode>& mode) {
    if (!mode) return 0;
    switch (*mode) {
        case compiler::RigMode::authored_clips_only: return 1;
        case compiler::RigMode::humanoid_retarget_v1: return 2;
    }
    return 0;
}

std::string flag(bool value) {
    return value ? "1" : "0";
}

// The 60 fields of the candidate index, in their fixed order.
std::vector<std::string> candidate_index_fields(const Candidate& candidate) {
    const compiler::CompileReport& report = candidate.report;
    const compiler::IdentityNames names = shown_names(report);
    std::vector<std::string> fields;
    auto numbers = [&fields](std::initializer_list<std::uint64_t> values) {
        for (auto value : values) fields.push_back(std::to_string(value));
    };
    fields.push_back(candidate.id);
    for (const auto* text : {&report.display_name, &names.short_name, &names.narration_name, &names.sort_label}) {
        fields.push_back(hex_lower(*text));
    }
    fields.push_back(candidate.source_sha256);
    fields.push_back(candidate.cache_source_digest);
    numbers({report.donor, report.vehicle_mask, report.vertices, report.triangles, report.primitives, report.lod_levels,
             report.materials, report.textures, report.nodes, report.skins, report.joints, report.animations,
             report.animation_channels, report.animation_keys});
    fields.push_back(flag(report.identity_portrait));
    numbers({rig_mode_number(report.rig_mode)});
    fields.push_back(flag(report.rig_reviewed));
    numbers({report.rig_roles, report.joint_constraints, report.secondary_chains, report.secondary_joints,
             report.encoded_texture_bytes, report.decoded_texture_bytes});
    for (const auto* levels : {&report.lod_vertices, &report.lod_triangles, &report.lod_primitives}) {
        for (auto value : *levels) numbers({value});
    }
    numbers({report.semantic_mask, report.disabled_semantic_mask, report.authored_tangent_primitives,
             report.generated_tangent_primitives, report.authored_tangent_repaired_vertices,
             report.generated_tangent_degenerate_uv_triangles, report.tangent_fallback_vertices,
             report.normal_map_tangent_fallback_vertices, report.ktx2_texture_count, report.ktx2_source_bytes,
             report.ktx2_etc1s_count, report.ktx2_uastc_count, report.ktx2_mip_levels_min, report.ktx2_mip_levels_max});
    fields.emplace_back("1");
    for (auto key : {"spdx", "attribution", "source_url"})
        fields.push_back(hex_lower(license_text(candidate.manifest, key)));
    return fields;
}

}  // namespace

JsonValue inspect(const fs::path& package_path) {
    return inspect_report(_compile_candidate(package_path));
}

JsonValue write_candidate_index(const fs::path& package_path, const fs::path& directory, const fs::path& index_path) {
    const fs::path index =
        _launcher_index_path(_prepare_directory(directory), index_path, CANDIDATE_INDEX_NAME,
                             "candidate index must use the launcher's exact file inside the character directory");
    const Candidate candidate = _compile_candidate(package_path);
    std::vector<std::string> fields = candidate_index_fields(candidate);
    std::string text = std::string(CANDIDATE_INDEX_SCHEMA) + "\n" + join_lines(fields, "\t") + "\n";
    _write_atomic(index, text);
    return JsonValue::object({
        {"id", candidate.id},
        {"source_sha256", candidate.source_sha256},
        {"cache_source_digest", candidate.cache_source_digest},
        {"candidate_index", std::string(CANDIDATE_INDEX_NAME)},
    });
}

JsonValue prepare(const fs::path& package_path, const fs::path& output_path) {
    // The package is read once: the bytes verified are the bytes compiled, with the verification's inspection.
    const std::string package_bytes = _read_bounded(package_path, probe::MAX_INPUT_BYTES, "character package");
    const probe::PackageVerification verified = probe::_verify_package_bytes_inspected(package_bytes);
    const JsonValue* valid = verified.report.find("valid");
    if (valid == nullptr || !valid->is_bool() || !valid->as_bool()) {
        throw ManagerError(invalid_package_message(verified.report));
    }
    PackageSource source(package_bytes);
    JsonValue manifest = source.manifest();
    const std::string id = manifest.find("id")->as_string();
    const std::string_view model = source.member(MODEL_MEMBER);
    std::optional<std::string_view> portrait;
    if (source.has_portrait()) portrait = source.member("portrait.png");
    const compiler::SourceDigest digest = _compiler_source_digest(source);

    JsonValue validation = _validate_character_glb(model, model_context(id));
    compiler::CompiledCache compiled = compiler::compile_character(model, manifest, digest, portrait, verified.model);
    JsonValue written = probe::add_compiled_cache(package_path, compiled.bytes, output_path);
    return JsonValue::object({
        {"schema", MANAGER_SCHEMA},
        {"id", id},
        {"display_name", compiled.report.display_name},
        {"portable_package", output_path.string()},
        {"package_sha256", *written.find("sha256")},
        {"compiled_sha256", compiled.report.sha256},
        {"validation", validator::_validation_summary(validation)},
        {"report", compiled.report.to_json()},
    });
}

}  // namespace orvo::manager
