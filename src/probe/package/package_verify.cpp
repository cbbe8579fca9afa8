/*
 * Verifies a character package and summarises its authoring. Structural problems throw ProbeError
 * at once: a member list outside the known layouts, members that are not regular files, encrypted,
 * compressed or over their cap, a manifest that is not an object, or members that do not match
 * manifest.schema. Content problems are gathered into an errors list instead, so the report names
 * them all with valid set to false. These come from the model inspection, manifest validation,
 * digests, portrait, licence and compiled cache. The path and byte entry points share
 * _verify_package_bytes_inspected, which also returns the model inspection.
 */
#include "probe/package/package_verify.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/bounded.hpp"
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "probe/authoring/archive.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"
#include "probe/package/package_content.hpp"
#include "probe/package/package_layout.hpp"
#include "probe/zip/zip_reader.hpp"

namespace orvo::probe {
namespace {

constexpr std::string_view COMPILED_CACHE_MEMBER = "compiled.orcc";
constexpr std::string_view LEGACY_V1_WARNING =
    "legacy v1 transform has no explicit forward/height/context calibration; regenerate with the v2 manifest wizard";
constexpr std::string_view NO_HAND_SOCKET_WARNING = "optional hand socket is not authored";
constexpr std::string_view SOURCE_ONLY_WARNING =
    "source-only package needs the developer compiler; prepare a portable package for launcher-only import";

// std::equal over both ranges requires the same length and the same names in the same order, so a
// package with reordered members fails.
bool same_names(const std::vector<std::string>& names, std::span<const std::string_view> layout) {
    return std::equal(names.begin(), names.end(), layout.begin(), layout.end());
}

bool is_layout(const std::vector<std::string>& names) {
    // Tries the four known layouts: null selects the non-identity pair and PACKAGE_SCHEMA_V3 the
    // identity pair, each without and with compiled.orcc.
    for (const bool identity : {false, true}) {
        const JsonValue schema = identity ? JsonValue(PACKAGE_SCHEMA_V3) : JsonValue(nullptr);
        for (const bool portable : {false, true}) {
            if (same_names(names, package_members_for_schema(schema, portable))) return true;
        }
    }
    return false;
}

// The member of an object, or nullptr when the value is absent, not an object or lacks the key.
const JsonValue* member_of(const JsonValue* object, std::string_view key) {
    return object != nullptr && object->is_object() ? object->find(key) : nullptr;
}

// Copies the value, or gives JSON null when it is absent, so the report fields always keep their
// key.
JsonValue value_or_null(const JsonValue* value) {
    return value != nullptr ? *value : JsonValue(nullptr);
}

// Keys of an object sorted by code point (byte order of their UTF-8), or an empty array.
JsonValue sorted_keys(const JsonValue* object) {
    std::vector<std::string> keys;
    if (object != nullptr && object->is_object()) {
        for (const auto& member : object->as_object()) keys.push_back(member.key);
    }
    std::sort(keys.begin(), keys.end());
    auto array = JsonValue::array();
    for (auto& key : keys) array.push_back(JsonValue(std::move(key)));
    return array;
}

// Splits the recommended names, in their given order, into those present in active and those
// absent. Both outputs are reset first.
template <std::size_t N>
void split_states(const std::array<std::string_view, N>& recommended, const std::set<std::string>& active,
                  JsonValue& mapped, JsonValue& missing) {
    mapped = JsonValue::array();
    missing = JsonValue::array();
    for (const auto semantic : recommended) {
        (active.contains(std::string(semantic)) ? mapped : missing).push_back(JsonValue(semantic));
    }
}

}  // namespace

JsonValue _author_summary(const JsonValue& manifest, bool portable) {
    const auto* presentation = member_of(&manifest, "presentation");
    const auto* animations = member_of(&manifest, "animations");
    const auto* sockets = member_of(&manifest, "sockets");

    // Disabled names: the texts among animations.disabled_states; other elements (which the manifest
    // validator reports) name nothing.
    std::set<std::string> disabled;
    // Only an array contributes here, and a disabled name that has no matching state has no
    // effect.
    if (const auto* list = member_of(animations, "disabled_states"); list && list->is_array()) {
        for (const auto& item : list->as_array()) {
            if (item.is_string()) disabled.insert(item.as_string());
        }
    }
    std::set<std::string> active;
    // The active states are the keys of animations.states minus the disabled names. A states value
    // that is not an object leaves none active, so every recommended state counts as missing.
    if (const auto* states = member_of(animations, "states"); states && states->is_object()) {
        for (const auto& member : states->as_object()) {
            if (!disabled.contains(member.key)) active.insert(member.key);
        }
    }

    auto summary = JsonValue::object();
    summary.set("calibration_schema", value_or_null(member_of(&manifest, "schema")));
    summary.set("source_forward", value_or_null(member_of(presentation, "source_forward")));
    summary.set("target_height_m", value_or_null(member_of(presentation, "target_height_m")));
    summary.set("attachment_contexts", sorted_keys(member_of(presentation, "contexts")));
    summary.set("fallback_clip", value_or_null(member_of(animations, "fallback")));
    JsonValue mapped, missing, mapped_select, missing_select;
    split_states(RECOMMENDED_RACE_SEMANTICS, active, mapped, missing);
    split_states(RECOMMENDED_SELECT_SEMANTICS, active, mapped_select, missing_select);
    auto disabled_list = JsonValue::array();
    for (const auto& name : disabled) disabled_list.push_back(JsonValue(name));  // a set: sorted, unique
    // The counts are taken here because the arrays are moved into the summary just below.
    const auto missing_count = missing.as_array().size();
    const auto missing_select_count = missing_select.as_array().size();
    summary.set("mapped_recommended_states", std::move(mapped));
    summary.set("missing_recommended_states", std::move(missing));
    summary.set("disabled_states", std::move(disabled_list));
    summary.set("mapped_select_states", std::move(mapped_select));
    summary.set("missing_select_states", std::move(missing_select));
    summary.set("sockets", sorted_keys(sockets));

    auto warnings = JsonValue::array();
    const auto* schema = member_of(&manifest, "schema");
    if (schema != nullptr && schema->is_string() && schema->as_string() == PACKAGE_SCHEMA_V1) {
        warnings.push_back(JsonValue(LEGACY_V1_WARNING));
    }
    // Each count warning appears only when its count is nonzero. For example, 2 unmapped race
    // states give "2 recommended race animation states use fallback".
    if (missing_count != 0) {
        warnings.push_back(
            JsonValue(std::to_string(missing_count) + " recommended race animation states use fallback"));
    }
    if (missing_select_count != 0) {
        warnings.push_back(
            JsonValue(std::to_string(missing_select_count) + " recommended select animation states use fallback"));
    }
    // The hand warning needs sockets to be an object; an absent or non-object sockets value gives
    // no warning.
    if (sockets != nullptr && sockets->is_object() && !sockets->contains("hand")) {
        warnings.push_back(JsonValue(NO_HAND_SOCKET_WARNING));
    }
    if (!portable) warnings.push_back(JsonValue(SOURCE_ONLY_WARNING));
    summary.set("warnings", std::move(warnings));
    return summary;
}

JsonValue verify_package(const std::filesystem::path& package) {
    return _verify_package_bytes(_read_bounded(package, MAX_INPUT_BYTES, "character package"));
}

// Keeps only the report and drops the inspection.
JsonValue _verify_package_bytes(std::string_view bytes) {
    return std::move(_verify_package_bytes_inspected(bytes).report);
}

PackageVerification _verify_package_inspected(const std::filesystem::path& package) {
    return _verify_package_bytes_inspected(_read_bounded(package, MAX_INPUT_BYTES, "character package"));
}

PackageVerification _verify_package_bytes_inspected(std::string_view bytes) {
    std::unique_ptr<ZipReader> archive;
    std::vector<ZipEntryInfo> entries;
    try {
        archive = std::make_unique<ZipReader>(bytes);
        // Layouts hold at most five members; a longer directory is refused without describing it.
        if (archive->size() <= PORTABLE_PACKAGE_MEMBERS_V3.size()) entries = archive->entries();
    } catch (const ZipReaderError& error) {
        throw ProbeError("invalid character package: " + std::string(error.what()));
    }
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    if (entries.empty() || !is_layout(names)) {
        throw ProbeError("package members do not match a canonical source or portable layout");
    }
    // Every member is checked for kind, encryption, storage method and cap before any content is
    // read.
    for (const auto& entry : entries) {
        if (entry.is_directory() || _zip_member_is_symlink(entry)) {
            throw ProbeError("package member must be a regular file: " + entry.name);
        }
        if (entry.encrypted) throw ProbeError("encrypted package member is unsupported: " + entry.name);
        if (entry.compression_method != ZIP_METHOD_STORED) {
            throw ProbeError("package member must use deterministic stored encoding: " + entry.name);
        }
        // The cap is checked against the declared uncompressed size, so an oversized member is
        // refused without being read.
        if (entry.uncompressed_size > _package_member_cap(entry.name)) {
            throw ProbeError("package member exceeds its size cap: " + entry.name);
        }
    }
    // Members are stored (checked above), so each is viewed where it lies in `bytes` once its CRC-32 is
    // checked; one that fails the check is read out, which raises the reader's failure.
    std::deque<std::string> read_out;
    // Gives a view of a named member's stored bytes and reads the member out only when stored_view
    // gives nothing; a name that is not present gives an empty view. The deque keeps earlier
    // read-out strings in place as more are added, so views already returned stay valid.
    auto member = [&](std::string_view name) -> std::string_view {
        for (const auto& entry : entries) {
            if (entry.name != name) continue;
            if (auto view = archive->stored_view(entry)) return *view;
            return read_out.emplace_back(archive->read_declared(entry));  // ZipReaderError passes on
        }
        return {};
    };

    const auto manifest = json_loads_strict(member("manifest.json"), "manifest");
    _require_manifest_object(manifest);
    const auto* schema = manifest.find("schema");
    // Portability is decided by whether compiled.orcc is present. The names must then equal the
    // exact layout for the manifest's schema, not just any of the four accepted above.
    const bool portable = std::find(names.begin(), names.end(), COMPILED_CACHE_MEMBER) != names.end();
    if (!same_names(names, package_members_for_schema(value_or_null(schema), portable))) {
        throw ProbeError("package members do not match manifest.schema");
    }

    const auto model = member("model.glb");
    // The inspection is kept whole so that it can be returned alongside the report.
    GlbInspection model_inspection = _package_model_inspection(model);
    const JsonValue& model_report = model_inspection.report;
    auto errors = _report_errors(model_report);
    for (auto& line : _package_manifest_errors(manifest, model_report)) errors.push_back(std::move(line));
    // The model report already carries the model's digest.
    const auto* reported_sha256 = model_report.find("sha256");
    const std::string model_digest =
        reported_sha256 != nullptr && reported_sha256->is_string() ? reported_sha256->as_string() : _sha256(model);
    const auto* model_sha256 = manifest.find("model_sha256");
    // A missing, non-text or different model_sha256 all give the same single error line.
    if (model_sha256 == nullptr || !model_sha256->is_string() || model_sha256->as_string() != model_digest) {
        errors.emplace_back("manifest model_sha256 does not match model.glb");
    }

    JsonValue portrait_report = nullptr;
    if (_is_identity_schema(value_or_null(schema))) {
        const auto portrait = member("portrait.png");
        // A portrait that fails its check becomes an error line, and its digest is still compared
        // below.
        try {
            portrait_report = _package_portrait_report(portrait);
        } catch (const ProbeError& error) {
            errors.emplace_back(error.what());
        }
        const auto* identity = manifest.find("identity");
        // An identity that is present but not an object adds no digest line here; an absent
        // identity counts as a missing digest.
        if (identity == nullptr || identity->is_object()) {
            const auto* digest = identity != nullptr ? identity->find("portrait_sha256") : nullptr;
            if (digest == nullptr || !digest->is_string() || digest->as_string() != _sha256(portrait)) {
                errors.emplace_back("manifest portrait_sha256 does not match portrait.png");
            }
        }
    }
    // Blank licence text becomes an error line here, whereas the build throws for it.
    if (is_blank_bytes(member("LICENSE.txt"))) errors.emplace_back("LICENSE.txt is empty");
    // Only portable packages have their cache tested, and the test accepts both cache format
    // versions.
    if (portable && !_compiled_cache_valid(member(COMPILED_CACHE_MEMBER))) {
        errors.emplace_back("compiled.orcc is invalid");
    }

    auto report = JsonValue::object();
    // The format is the raw schema value, null when absent; bytes and sha256 describe the whole
    // package.
    report.set("format", value_or_null(schema));
    report.set("bytes", JsonValue::unsigned_integer(bytes.size()));
    report.set("sha256", _sha256(bytes));
    report.set("id", value_or_null(manifest.find("id")));
    report.set("model", model_report);
    report.set("portrait", std::move(portrait_report));
    // Valid is true exactly when no error line was gathered.
    report.set("valid", errors.empty());
    auto error_list = JsonValue::array();
    for (auto& line : errors) error_list.push_back(JsonValue(std::move(line)));
    report.set("errors", std::move(error_list));
    report.set("portable", portable);
    report.set("authoring", _author_summary(manifest, portable));
    // Moving the inspection in keeps the document the model report was built from, for callers
    // that need more than the report.
    return PackageVerification{std::move(report), std::move(model_inspection)};
}

}  // namespace orvo::probe
