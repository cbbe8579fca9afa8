/*
 * Reviews and extracts model files produced by third-party adapters. inspect_adapter_output takes
 * the facts from adapter::inspect_path, validates and inspects the model, and returns a review
 * with its counts. write_adapter_output_index writes that review as a schema line and one
 * tab-separated line at the launcher's fixed index path. extract_reviewed_adapter_output needs the
 * artifact and model digests of an earlier review to still match. It then withdraws any abandoned
 * extraction to the same names, refuses existing destinations, and publishes the model, an
 * optional licence and a provenance sidecar with their digests.
 */
#include "manager/adapter_output.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "adapter/source_adapter.hpp"
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/extraction_publish.hpp"
#include "manager/launcher_index.hpp"
#include "manager/validation_boundary.hpp"
#include "probe/glb/glb_report.hpp"
#include "validator/validation.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view ADAPTER_OUTPUT_INDEX_SCHEMA = "orvo-character-adapter-output-index-v1";
constexpr std::string_view REVIEW_CONTEXT = "third-party adapter output model";
constexpr std::string_view EXTRACTION_CONTEXT = "reviewed adapter output model";
// Compared after lowercasing, so ".GLB" is accepted.
constexpr std::string_view MODEL_SUFFIX = ".glb";
constexpr std::string_view LICENSE_SUFFIX = ".LICENSE.txt";
constexpr std::string_view PROVENANCE_SUFFIX = ".orvosource.json";
// The sidecar keys whose digests a later run checks before it withdraws an abandoned extraction.
constexpr std::string_view MODEL_DIGEST_KEY = "model_sha256";
constexpr std::string_view LICENSE_DIGEST_KEY = "license_sha256";

// The counts the review shows, under their review keys, from the inspection report's keys.
constexpr std::pair<std::string_view, std::string_view> MODEL_COUNTS[] = {
    {"vertices", "vertex_count"},    {"triangles", "triangle_count"}, {"joints", "max_joints"},
    {"materials", "material_count"}, {"textures", "texture_count"},
};

// Lowercases ASCII letters only; every other byte is left as it is.
std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// Expects the key to be present in the review as a string.
const std::string& text_of(const JsonValue& review, std::string_view key) {
    return review.find(key)->as_string();
}

// Expects the key to be present as an integer and returns its decimal text.
std::string number_of(const JsonValue& review, std::string_view key) {
    return review.find(key)->integer_decimal();
}

// The index's second line, 21 fields in their fixed order.
std::string index_fields(const JsonValue& review) {
    std::vector<std::string> fields = {text_of(review, "artifact_sha256"), text_of(review, "model_sha256"),
                                       text_of(review, "source_sha256"), number_of(review, "artifact_bytes"),
                                       number_of(review, "model_bytes")};
    // The five counts, in MODEL_COUNTS order.
    for (const auto& [key, report_key] : MODEL_COUNTS) fields.push_back(number_of(review, key));
    // A licence flag of "1" or "0", then its digest or "-" when there is no licence.
    const bool license = review.find("license_present")->as_bool();
    fields.emplace_back(license ? "1" : "0");
    fields.push_back(license ? text_of(review, "license_sha256") : "-");
    // These text fields go through _hex_or_dash before joining.
    for (auto key : {"adapter_name", "adapter_version", "adapter_homepage", "source_format", "conversion_profile"}) {
        fields.push_back(_hex_or_dash(text_of(review, key)));
    }
    fields.push_back(text_of(review, "conversion_settings_sha256"));
    for (auto key : {"license_spdx", "license_attribution", "license_source_url"}) {
        fields.push_back(_hex_or_dash(text_of(review, key)));
    }
    // The fields are joined with tabs, giving the one line written under the schema line.
    return join_lines(fields, "\t");
}

// Refuses a malformed reviewed digest before any input is read.
void require_reviewed_digest(const std::string& digest, std::string_view label) {
    if (!is_sha256_hex(digest)) throw ManagerError(std::string(label) + " digest is invalid");
}

// Thrown directly here and also handed to publish_extraction as its callback.
[[noreturn]] void destination_exists(const fs::path& path) {
    throw ManagerError("adapter extraction destination already exists: " + path.filename().string());
}

}  // namespace

JsonValue inspect_adapter_output(const fs::path& input_path) {
    const adapter::AdapterOutputFacts facts = adapter::inspect_path(input_path);
    // The model must pass both the validator and the character inspection before a review is
    // returned.
    const JsonValue validation = _validate_character_glb(facts.model_payload, REVIEW_CONTEXT);
    const JsonValue model = probe::inspect_glb_bytes(facts.model_payload, true);
    if (auto errors = probe::report_errors(model); !errors.empty()) {
        throw ManagerError("adapter output GLB is not character-ready: " + join_lines(errors));
    }
    JsonValue review = facts.to_json();
    review.set("validation", validator::_validation_summary(validation));
    // Counts are copied under review keys, e.g. the report's "vertex_count" becomes "vertices".
    for (const auto& [key, report_key] : MODEL_COUNTS) review.set(key, *model.find(report_key));
    return review;
}

JsonValue write_adapter_output_index(const fs::path& input_path, const fs::path& directory,
                                     const fs::path& index_path) {
    // The directory is prepared first, and the index may only be the launcher's exact file inside
    // it.
    const fs::path resolved = _prepare_directory(directory);
    const fs::path destination =
        _launcher_index_path(resolved, index_path, ADAPTER_OUTPUT_INDEX_NAME,
                             "adapter output index must use the launcher's exact file inside the character directory");
    JsonValue review = inspect_adapter_output(input_path);
    // Written atomically: the schema line, then the field line, each ending in a newline.
    _write_atomic(destination, std::string(ADAPTER_OUTPUT_INDEX_SCHEMA) + "\n" + index_fields(review) + "\n");
    review.set("index_file", std::string(ADAPTER_OUTPUT_INDEX_NAME));
    review.set("authenticated", false);
    return review;
}

AdapterOutputPaths _adapter_output_paths(const fs::path& model_output, bool license_present) {
    // The suffix check ignores ASCII case.
    if (lowercase(model_output.extension().string()) != MODEL_SUFFIX) {
        throw ManagerError("adapter model output must use a .glb suffix");
    }
    // A bare file name is placed in the current directory.
    const fs::path parent = model_output.parent_path().empty() ? fs::path(".") : model_output.parent_path();
    struct stat status {};
    // lstat does not follow links, so a parent that is a symlink is refused before
    // canonicalisation.
    if (::lstat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        throw ManagerError("adapter output directory must be a real existing directory");
    }
    std::error_code error;
    const fs::path directory = fs::canonical(parent, error);
    if (error) throw ManagerError("adapter output directory must be a real existing directory");
    // Sidecar names come from the stem, e.g. "Hero.glb" gives "Hero.LICENSE.txt" and
    // "Hero.orvosource.json" in the same canonical directory.
    const std::string stem = model_output.stem().string();
    AdapterOutputPaths paths;
    paths.model = directory / model_output.filename();
    if (license_present) paths.license = directory / (stem + std::string(LICENSE_SUFFIX));
    paths.provenance = directory / (stem + std::string(PROVENANCE_SUFFIX));
    return paths;
}

JsonValue extract_reviewed_adapter_output(const fs::path& input_path, const fs::path& output_path,
                                          const std::string& expected_artifact_sha256,
                                          const std::string& expected_model_sha256) {
    require_reviewed_digest(expected_artifact_sha256, "reviewed artifact");
    require_reviewed_digest(expected_model_sha256, "reviewed model");
    // The input is read again and compared with the reviewed digests, so bytes changed since the
    // review are refused.
    const adapter::AdapterOutputFacts facts = adapter::inspect_path(input_path);
    if (facts.artifact_sha256 != expected_artifact_sha256) {
        throw ManagerError("the adapter output changed after review; inspect the new bytes before extracting");
    }
    if (facts.model_sha256 != expected_model_sha256) {
        throw ManagerError("the adapter model identity changed after review; inspect it again");
    }
    // The model is validated again at extraction time.
    const JsonValue validation = _validate_character_glb(facts.model_payload, EXTRACTION_CONTEXT);

    const AdapterOutputPaths paths = _adapter_output_paths(output_path, facts.license_present);
    // A killed extraction to these very names may have left files it published without committing; they
    // are withdrawn before the destinations are judged, whether this package has a licence or not.
    const fs::path license_name =
        paths.model.parent_path() / (output_path.stem().string() + std::string(LICENSE_SUFFIX));
    withdraw_abandoned_extraction({paths.model, license_name}, paths.provenance,
                                  {MODEL_DIGEST_KEY, LICENSE_DIGEST_KEY});
    // Any existing entry, a symlink included, at a destination refuses the extraction; the licence
    // path is checked only when the package has one.
    for (const fs::path* path : {&paths.model, &paths.provenance, paths.license ? &*paths.license : nullptr}) {
        struct stat status {};
        if (path != nullptr && ::lstat(path->c_str(), &status) == 0) destination_exists(*path);
    }

    // The sidecar records the facts, an integrity-only flag and the validation summary; its own
    // digest is taken from its final bytes.
    JsonValue sidecar = facts.to_json();
    sidecar.set("integrity_only_not_signed", true);
    sidecar.set("validation", validator::_validation_summary(validation));
    const std::string sidecar_bytes = report_utf8_json_text(sidecar);

    // Published in the order model, licence, provenance.
    std::vector<ExtractionFile> files = {{paths.model, facts.model_payload, facts.model_sha256}};
    if (paths.license) files.push_back({*paths.license, *facts.license_payload, facts.license_sha256});
    files.push_back({paths.provenance, sidecar_bytes, _sha256(sidecar_bytes)});
    publish_extraction(files, destination_exists);

    // The result is the sidecar plus the action and output paths; license_output is an empty
    // string when there is no licence.
    JsonValue result = std::move(sidecar);
    result.set("action", "extract-reviewed-adapter-output");
    result.set("model_output", paths.model.string());
    result.set("license_output", paths.license ? paths.license->string() : std::string());
    result.set("provenance_output", paths.provenance.string());
    return result;
}

}  // namespace orvo::manager
