/*
 * Checks a parsed "adapter.json" against its field rules and returns the accepted values as
 * strings. checked_object fixes the key set of each object, then text, digest, url and
 * require_file each read one key and throw AdapterOutputError with that field's label.
 * check_manifest_core walks the root, the schema and the adapter, source, conversion and model
 * objects in that order, so the first failing field decides the message. check_license_metadata is
 * a separate call, made only when the root has a "license" key, and it is told whether the archive
 * holds the licence member.
 */
#include "adapter/manifest_fields.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <variant>
#include <vector>

#include "adapter/errors.hpp"
#include "adapter/source_adapter.hpp"
#include "adapter/url.hpp"
#include "foundation/digest.hpp"
#include "foundation/text.hpp"
#include "probe/manifest/spdx.hpp"

namespace orvo::adapter {
namespace {

using Keys = std::initializer_list<std::string_view>;

// The object under `label` with exactly the required keys and any of the optional ones; missing keys
// are reported before unknown ones, each list sorted.
const JsonValue& checked_object(const JsonValue* value, std::string_view label, Keys required, Keys optional = {}) {
    const std::string name(label);
    // An absent nested object arrives here as null, because callers pass manifest.find(...), so a
    // missing object and a non-object get the same refusal.
    if (value == nullptr || !value->is_object()) throw AdapterOutputError(name + " must be an object");
    std::vector<std::string> missing;
    for (auto key : required) {
        // Only the presence of a key is checked here, not its type. Callers check the type of each
        // value afterwards.
        if (!value->contains(key)) missing.emplace_back(key);
    }
    std::sort(missing.begin(), missing.end());
    // Missing keys win: an object that lacks "version" and has an extra key reports only "is
    // missing: version".
    if (!missing.empty()) throw AdapterOutputError(name + " is missing: " + join_lines(missing, ", "));
    std::vector<std::string> unknown;
    for (const auto& member : value->as_object()) {
        auto known = [&member](Keys keys) { return std::find(keys.begin(), keys.end(), member.key) != keys.end(); };
        if (!known(required) && !known(optional)) unknown.push_back(member.key);
    }
    std::sort(unknown.begin(), unknown.end());
    // The names come from outside: a line break in one must not break the refusal's one line.
    for (auto& key : unknown) key = printable_text(key);
    if (!unknown.empty()) throw AdapterOutputError(name + " has unsupported fields: " + join_lines(unknown, ", "));
    return *value;
}

// Not blank, NFC, bounded printable text.
bool is_good_text(const JsonValue* value, std::size_t max_bytes) {
    // A missing key and a non-string value both fail here, so callers give one message for absent,
    // mistyped and badly formed text.
    if (value == nullptr || !value->is_string()) return false;
    const std::string& text = value->as_string();
    return !is_blank_text(text) && _bounded_printable_text(text, max_bytes) && is_nfc(text);
}

std::string text(const JsonValue& object, std::string_view key, std::string_view label, std::size_t max_bytes) {
    const JsonValue* value = object.find(key);
    if (!is_good_text(value, max_bytes)) {
        throw AdapterOutputError(std::string(label) + " must be bounded, printable, NFC-normalized text");
    }
    return value->as_string();
}

std::string digest(const JsonValue& object, std::string_view key, std::string_view message) {
    const JsonValue* value = object.find(key);
    if (value == nullptr || !value->is_string() || !is_sha256_hex(value->as_string())) {
        throw AdapterOutputError(std::string(message));
    }
    return value->as_string();
}

std::string url(const JsonValue& object, std::string_view key, std::string_view label) {
    // The URL must first pass the text rules with MAX_URL_BYTES as its bound. Only then is it
    // split and held to the HTTP(S) rule.
    std::string value = text(object, key, label, MAX_URL_BYTES);
    auto split = split_url(value);
    if (const auto* reason = std::get_if<std::string>(&split)) {
        throw AdapterOutputError(std::string(label) + " is not a valid URL: " + *reason);
    }
    if (!is_plain_http_url(std::get<UrlParts>(split))) {
        throw AdapterOutputError(std::string(label) + " must be an HTTP(S) URL without credentials or a fragment");
    }
    return value;
}

void require_file(const JsonValue& object, std::string_view expected, const std::string& message) {
    const JsonValue* value = object.find("file");
    // The comparison is exact and case-sensitive: "Model.glb" is refused.
    if (value == nullptr || !value->is_string() || value->as_string() != expected) throw AdapterOutputError(message);
}

}  // namespace

ManifestCore check_manifest_core(const JsonValue& manifest) {
    checked_object(&manifest, "adapter manifest", {"schema", "adapter", "source", "conversion", "model"}, {"license"});
    const JsonValue* schema = manifest.find("schema");
    // The dereference relies on checked_object, which has already required "schema".
    if (!schema->is_string() || schema->as_string() != SCHEMA) {
        throw AdapterOutputError("adapter manifest schema must be " + orvo::quoted(SCHEMA));
    }
    ManifestCore core;
    const JsonValue& adapter =
        checked_object(manifest.find("adapter"), "adapter identity", {"name", "version"}, {"homepage"});
    core.adapter_name = text(adapter, "name", "adapter name", MAX_NAME_BYTES);
    core.adapter_version = text(adapter, "version", "adapter version", MAX_VERSION_BYTES);
    // Without "homepage" the field stays empty, which is how AdapterOutputFacts marks it as
    // absent.
    if (adapter.contains("homepage")) core.adapter_homepage = url(adapter, "homepage", "adapter homepage");

    const JsonValue& source = checked_object(manifest.find("source"), "source identity", {"format", "sha256"});
    core.source_format = text(source, "format", "source format", MAX_FORMAT_BYTES);
    core.source_sha256 = digest(source, "sha256", "source sha256 must be lowercase hexadecimal");

    const JsonValue& conversion =
        checked_object(manifest.find("conversion"), "conversion identity", {"profile", "settings_sha256"});
    core.conversion_profile = text(conversion, "profile", "conversion profile", MAX_PROFILE_BYTES);
    core.conversion_settings_sha256 =
        digest(conversion, "settings_sha256", "conversion settings_sha256 must be lowercase hexadecimal");

    const JsonValue& model = checked_object(manifest.find("model"), "model identity", {"file", "sha256"});
    require_file(model, MEMBERS[1], "model.file must be " + orvo::quoted(MEMBERS[1]));
    core.model_sha256 = digest(model, "sha256", "model sha256 must be lowercase hexadecimal");
    return core;
}

LicenseMetadata check_license_metadata(const JsonValue& license, bool member_present) {
    // All five keys are required; the licence object has no optional ones.
    checked_object(&license, "license identity", {"file", "sha256", "spdx", "attribution", "source_url"});
    require_file(license, LICENSE_MEMBER, "license.file must be " + orvo::quoted(LICENSE_MEMBER));
    // The member check comes after the "file" check, so a wrong file name is reported even when
    // the member is missing.
    if (!member_present) throw AdapterOutputError("license metadata requires LICENSE.txt");
    LicenseMetadata metadata;
    metadata.sha256 = digest(license, "sha256", "license sha256 must be lowercase hexadecimal");
    metadata.spdx = text(license, "spdx", "license SPDX", probe::MAX_SPDX_EXPRESSION_BYTES);
    // The validator returns a reason only on failure. That reason becomes part of the refusal.
    if (auto reason = probe::validate_spdx_expression(JsonValue(metadata.spdx))) {
        throw AdapterOutputError("invalid license SPDX: " + *reason);
    }
    metadata.attribution = text(license, "attribution", "license attribution", MAX_ATTRIBUTION_BYTES);
    metadata.source_url = url(license, "source_url", "license source URL");
    return metadata;
}

}  // namespace orvo::adapter
