/*
 * Validates a Workshop draft JSON object into a WorkshopDraft and turns that draft into a revised
 * manifest. Validation first checks the member set against the schema, then checks each field in a
 * fixed order, so the first failing field decides the message. One name table drives both
 * directions: it reads the four names into the struct through member pointers, and it writes three
 * of them into the manifest's identity object.
 */
#include "manager/workshop_draft.hpp"

#include <array>

#include "foundation/digest.hpp"
#include "foundation/text.hpp"
#include "manager/errors.hpp"
#include "manager/gameplay_profile.hpp"
#include "manager/identity_migration.hpp"
#include "manager/launcher_fields.hpp"

namespace orvo::manager {
namespace {

// The exact member set a draft must have; it is passed with the schema flag to
// _draft_member_problems.
constexpr std::array<std::string_view, 11> WORKSHOP_DRAFT_MEMBERS = {"schema",         "base_cache_source_digest",
                                                                     "display_name",   "short_name",
                                                                     "narration_name", "sort_label",
                                                                     "donor",          "vehicles",
                                                                     "minimap_rgb",    "portrait_rgba_hex",
                                                                     "rig_draft"};

struct NameField {
    std::string_view key;
    std::string_view label;
    // Pointer to the WorkshopDraft string that the checked name is stored in, so one loop can read
    // and write all four names.
    std::string WorkshopDraft::*target;
};

// Checked in this order; the identity's three names are written in the same order.
constexpr NameField WORKSHOP_NAMES[] = {
    {"display_name", "display name", &WorkshopDraft::display_name},
    {"short_name", "short name", &WorkshopDraft::short_name},
    {"narration_name", "narration name", &WorkshopDraft::narration_name},
    {"sort_label", "sort label", &WorkshopDraft::sort_label},
};

}  // namespace

std::string _workshop_identity_name(const JsonValue& value, std::string_view label, std::size_t limit) {
    const std::string name(label);
    if (!value.is_string() || is_blank_text(value.as_string())) {
        throw ManagerError(name + " must be non-empty printable UTF-8");
    }
    const std::string& text = value.as_string();
    const bool valid_utf8 = is_valid_utf8(text);
    // The NFC check runs only on valid UTF-8, so invalid bytes get the UTF-8 message rather than a
    // normalization one.
    if (valid_utf8 && !is_nfc(text)) throw ManagerError(name + " must use NFC-normalized Unicode");
    if (!valid_utf8) throw ManagerError(name + " is not valid UTF-8");
    if (!_bounded_printable_text(text, limit)) throw ManagerError(name + " must be bounded printable UTF-8");
    return text;
}

WorkshopDraft _validated_workshop_draft(const JsonValue& draft) {
    const JsonValue* schema = draft.find("schema");
    // A missing or non-string schema is not an error at this point; the result is only handed on
    // as a flag.
    const bool supported = schema != nullptr && schema->is_string() && schema->as_string() == WORKSHOP_DRAFT_SCHEMA;
    if (auto problems = _draft_member_problems(draft, WORKSHOP_DRAFT_MEMBERS, supported)) {
        throw ManagerError("invalid Workshop build draft (" + *problems + ")");
    }
    WorkshopDraft result;
    // Every find below dereferences its result, relying on the member check above having required
    // each listed member.
    const JsonValue& base = *draft.find("base_cache_source_digest");
    if (!base.is_string() || !is_sha256_hex(base.as_string())) {
        throw ManagerError("Workshop draft base digest is invalid");
    }
    result.base_cache_source_digest = base.as_string();
    for (const NameField& field : WORKSHOP_NAMES) {
        result.*field.target = _workshop_identity_name(*draft.find(field.key), field.label, MAX_WORKSHOP_NAME_BYTES);
    }
    result.donor = _checked_donor(*draft.find("donor"));
    result.vehicles = _checked_vehicles(*draft.find("vehicles"));
    result.minimap_rgb = _checked_minimap_rgb(*draft.find("minimap_rgb"));
    const JsonValue& canvas = *draft.find("portrait_rgba_hex");
    std::optional<std::string> bytes;
    // A non-string canvas leaves bytes empty, so it gets the same message as a malformed hex
    // string; 12,800 hex characters decode to the 6,400 bytes the struct holds.
    if (canvas.is_string()) bytes = _rgba_canvas_bytes(canvas.as_string());
    if (!bytes) throw ManagerError("portrait RGBA must be exactly 12,800 lowercase hex characters");
    result.canvas_rgba = std::move(*bytes);
    const JsonValue& rig = *draft.find("rig_draft");
    if (!rig.is_object()) throw ManagerError("rig_draft must be an object");
    result.rig = _validated_rig_draft(rig);
    return result;
}

WorkshopManifest _workshop_manifest(const JsonValue& active_manifest, const JsonValue& model_report,
                                    const WorkshopDraft& draft) {
    IdentityUpgrade upgrade = _upgrade_identity_manifest(active_manifest, model_report, draft.minimap_rgb);
    JsonValue& manifest = upgrade.manifest;
    // display_name lives at the manifest's top level, which is why the loop below skips it and
    // sets the other three names inside identity.
    manifest.set("display_name", draft.display_name);
    JsonValue* identity = manifest.find("identity");
    if (identity == nullptr || !identity->is_object())
        throw ManagerError("identity migration did not produce an object");
    for (const NameField& field : WORKSHOP_NAMES) {
        if (field.key != "display_name") identity->set(field.key, draft.*field.target);
    }
    // Profile and rig are applied after the names; the rig step also reads the unmodified active
    // manifest.
    _apply_profile(manifest, draft.donor, draft.vehicles);
    _apply_rig_draft(manifest, active_manifest, draft.rig);
    return {std::move(manifest), std::move(upgrade.migration)};
}

}  // namespace orvo::manager
