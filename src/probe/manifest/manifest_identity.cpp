// The manifest's identity block (schemas v3 to v5): portrait, minimap colour and the names shown
// outside the race.
#include "foundation/digest.hpp"
#include "probe/manifest/manifest.hpp"
#include "probe/manifest/manifest_checks.hpp"

namespace orvo::probe::manifest_detail {
namespace {

// Validates the identity block: outside the identity schemas its mere presence is an error, and
// inside them it must be an object whose portrait file, portrait digest, minimap colour and three
// optional names are each judged on their own. Every fault adds one line to check and the checks
// go on in a fixed order, so one bad member does not hide faults in the others. Only a missing or
// non-object block stops early.
constexpr std::array<std::string_view, 6> IDENTITY_MEMBERS = {"portrait_file", "portrait_sha256", "minimap_rgb",
                                                              "short_name",    "narration_name",  "sort_label"};
// Optional names that default to display_name, checked in this order.
constexpr std::array<std::string_view, 3> IDENTITY_NAMES = {"short_name", "narration_name", "sort_label"};
constexpr std::size_t MINIMAP_CHANNELS = 3;
constexpr std::int64_t MAX_CHANNEL_VALUE = 255;

// True only for an array of exactly three integers, each in 0 to 255: [255, 128, 0] passes, while
// [256, 0, 0], [1, 2] or a null pointer fail.
bool is_rgb_bytes(const JsonValue* value) {
    if (value == nullptr || !value->is_array() || value->as_array().size() != MINIMAP_CHANNELS) return false;
    for (const auto& channel : value->as_array()) {
        if (!integer_in_range(channel, 0, MAX_CHANNEL_VALUE)) return false;
    }
    return true;
}

}  // namespace

void check_identity(ManifestCheck& check) {
    const JsonValue* identity = check.field("identity");
    if (!check.schema_in(IDENTITY_SCHEMAS)) {
        if (is_present(identity)) check.add("manifest.identity requires orvo-character-source-v3, v4, or v5");
        return;
    }
    // Reached only under an identity schema, so here absence is an error and not a default.
    if (identity == nullptr || !identity->is_object()) {
        check.add("manifest.identity object is required for v3/v4/v5");
        return;
    }
    report_unknown_members(check, *identity, IDENTITY_MEMBERS, "manifest.identity");
    if (!is_text_equal(identity->find("portrait_file"), PORTRAIT_FILE)) {
        check.add("manifest.identity.portrait_file must be 'portrait.png'");
    }
    const JsonValue* digest = identity->find("portrait_sha256");
    if (!is_text(digest) || !is_sha256_hex(digest->as_string())) {
        check.add("manifest.identity.portrait_sha256 must be lowercase SHA-256");
    }
    if (!is_rgb_bytes(identity->find("minimap_rgb")))
        check.add("manifest.identity.minimap_rgb must contain three bytes");
    for (auto name : IDENTITY_NAMES) {
        // An absent name inherits display_name, and with it any fault of display_name.
        const JsonValue* value = identity->find(name);
        if (value == nullptr) value = check.field("display_name");
        if (!is_bounded_name(value, MAX_DISPLAY_NAME_BYTES)) {
            check.add("manifest.identity." + std::string(name) + " " + display_name_rule() + " when present");
        }
    }
}

}  // namespace orvo::probe::manifest_detail
