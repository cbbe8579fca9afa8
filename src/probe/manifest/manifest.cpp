// The order of the manifest checks and the core fields: top level, licence, gameplay and sockets.
// The identity, rig, secondary-motion, animation and presentation blocks live in files of their own.
#include "probe/manifest/manifest.hpp"

#include <algorithm>

#include "foundation/text.hpp"
#include "probe/constants.hpp"
#include "probe/manifest/manifest_checks.hpp"
#include "probe/manifest/spdx.hpp"
#include "probe/patterns.hpp"

namespace orvo::probe {
namespace {

using namespace manifest_detail;

// Any top-level key outside these fifteen yields one "contains unknown field" line, whatever the
// schema.
constexpr std::array<std::string_view, 15> TOP_LEVEL_FIELDS = {
    "schema",  "id",       "display_name", "renderer_profile", "license", "animations",   "gameplay",    "presentation",
    "sockets", "identity", "rig",          "secondary_motion", "model",   "model_sha256", "license_file"};

// Unknown members come first, then schema, id, display_name and renderer_profile, each adding at
// most one line. When the manifest is not an object, report_unknown_members adds nothing and
// field() gives null, so all four tests fail and all four lines are added.
void check_top_level(ManifestCheck& check) {
    report_unknown_members(check, check.manifest, TOP_LEVEL_FIELDS, "manifest");

    if (!is_listed_text(check.field("schema"), PACKAGE_SCHEMAS)) {
        // The allowed schemas are copied into strings and sorted, so the message lists them in
        // code-point order whatever the order of PACKAGE_SCHEMAS.
        std::vector<std::string> schemas(PACKAGE_SCHEMAS.begin(), PACKAGE_SCHEMAS.end());
        check.add("manifest.schema must be one of: " + joined(sorted(std::move(schemas))));
    }
    const JsonValue* id = check.field("id");
    // The is_text test comes first, so a number or null id is refused without as_string being
    // called on it.
    if (!is_text(id) || !matches_id(id->as_string())) {
        check.add("manifest.id must be a " + std::to_string(MIN_ID_CHARACTERS) + "-" +
                  std::to_string(MAX_ID_CHARACTERS) + " character lowercase slug");
    }
    if (!is_bounded_name(check.field("display_name"), MAX_DISPLAY_NAME_BYTES)) {
        check.add("manifest.display_name " + display_name_rule());
    }
    if (!is_text_equal(check.field("renderer_profile"), RENDERER_PROFILE)) {
        check.add("manifest.renderer_profile must be " + orvo::quoted(RENDERER_PROFILE));
    }
}

// A license member's name paired with the byte bound it must meet.
struct LicenseField {
    std::string_view name;
    std::size_t max_bytes;
};
constexpr std::array<LicenseField, 3> LICENSE_FIELDS = {{{"spdx", MAX_LICENSE_SPDX_BYTES},
                                                         {"attribution", MAX_LICENSE_ATTRIBUTION_BYTES},
                                                         {"source_url", MAX_LICENSE_SOURCE_URL_BYTES}}};
constexpr std::array<std::string_view, 3> LICENSE_MEMBERS = {"spdx", "attribution", "source_url"};

void check_license(ManifestCheck& check) {
    const JsonValue* license = check.field("license");
    if (license == nullptr || !license->is_object()) {
        check.add("manifest.license object is required");
        return;
    }
    report_unknown_members(check, *license, LICENSE_MEMBERS, "manifest.license");
    for (const auto& field : LICENSE_FIELDS) {
        if (!is_nonblank_text(license->find(field.name))) {
            check.add("manifest.license." + std::string(field.name) + " is required");
        }
    }
    for (const auto& field : LICENSE_FIELDS) {
        const JsonValue* value = license->find(field.name);
        if (is_text(value) && !_bounded_printable_text(value->as_string(), field.max_bytes)) {
            check.add("manifest.license." + std::string(field.name) + " exceeds its bounded printable profile");
        }
    }
    const JsonValue* spdx = license->find("spdx");
    if (is_nonblank_text(spdx) && _bounded_printable_text(spdx->as_string(), MAX_LICENSE_SPDX_BYTES)) {
        if (auto problem = validate_spdx_expression(*spdx)) {
            check.add("manifest.license.spdx is not a structurally valid SPDX expression: " + *problem);
        }
    }
}

constexpr std::array<std::string_view, 2> GAMEPLAY_MEMBERS = {"donor", "vehicles"};

// The donor and the vehicles are judged independently, so a wrong donor still lets the vehicle
// checks run.
void check_gameplay(ManifestCheck& check) {
    const JsonValue* gameplay = check.field("gameplay");
    if (gameplay == nullptr || !gameplay->is_object()) {
        check.add("manifest.gameplay object is required");
        return;
    }
    report_unknown_members(check, *gameplay, GAMEPLAY_MEMBERS, "manifest.gameplay");
    if (!is_listed_text(gameplay->find("donor"), GAMEPLAY_DONORS)) {
        std::vector<std::string> donors(GAMEPLAY_DONORS.begin(), GAMEPLAY_DONORS.end());
        check.add("manifest.gameplay.donor must name a built-in racer: " + joined(sorted(std::move(donors))));
    }
    const JsonValue* vehicles = gameplay->find("vehicles");
    // The later checks need a list of texts, so an absent, non-array or empty list stops here with
    // one line.
    if (vehicles == nullptr || !vehicles->is_array() || vehicles->as_array().empty()) {
        check.add("manifest.gameplay.vehicles must be a non-empty array");
        return;
    }
    const auto& items = vehicles->as_array();
    // is_listed_text refuses non-texts, so once this passes every item is a string, as as_string
    // below requires.
    if (!std::ranges::all_of(items, [](const JsonValue& item) { return is_listed_text(&item, VEHICLE_NAMES); })) {
        check.add("manifest.gameplay.vehicles contains an unsupported vehicle");
        return;
    }
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.as_string());
    // Sorting puts equal names side by side for adjacent_find. For example, ["b","a","b"] sorts to
    // ["a","b","b"] and gives a single duplicate line however many repeats there are.
    names = sorted(std::move(names));
    if (std::ranges::adjacent_find(names) != names.end()) {
        check.add("manifest.gameplay.vehicles must not contain duplicates");
    }
}

// Missing required sockets share one line. Each member with a non-semantic key or a blank or
// non-text value then adds the same line, so three bad members give three identical lines. The
// count bound is checked last.
void check_sockets(ManifestCheck& check) {
    const JsonValue* sockets = check.field("sockets");
    if (sockets == nullptr || !sockets->is_object()) {
        check.add("manifest.sockets object is required");
        return;
    }
    report_missing_members(check, *sockets, REQUIRED_PRESENTATION_SOCKETS, "manifest.sockets");
    for (const auto& member : sockets->as_object()) {
        if (!matches_semantic(member.key) || !is_nonblank_text(&member.value)) {
            check.add("manifest.sockets must map non-empty semantic names to node names");
        }
    }
    if (sockets->as_object().size() > MAX_SOCKETS) {
        check.add("manifest.sockets exceeds " + std::to_string(MAX_SOCKETS) + " mappings");
    }
}

}  // namespace

// Everything appends to the one vector held by reference in ManifestCheck. The result order is
// Unicode lines, then top level, identity, rig, secondary motion, license, animations, gameplay,
// presentation and sockets.
std::vector<std::string> validate_manifest(const JsonValue& manifest, const JsonValue& report) {
    std::vector<std::string> errors = _manifest_unicode_errors(manifest, "manifest");
    const JsonValue* schema = manifest.find("schema");
    // The schema text is kept even when it is not a listed schema. A non-text schema leaves it
    // empty, which makes every schema_is and schema_in test false.
    ManifestCheck check{manifest, is_text(schema) ? std::optional<std::string_view>(schema->as_string()) : std::nullopt,
                        errors};
    check_top_level(check);
    check_identity(check);
    check_rig(check);
    check_secondary_motion(check);
    check_license(check);
    check_animations(check, report);
    check_gameplay(check);
    check_presentation(check);
    check_sockets(check);
    return errors;
}

}  // namespace orvo::probe
