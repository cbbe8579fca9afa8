// The launcher's Workshop build draft: one saved edit of a character's names, portrait, minimap colour,
// gameplay profile and rig, checked whole before any source is read, and the manifest it makes of the
// active source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"
#include "manager/identity_media.hpp"
#include "manager/rig_draft.hpp"

namespace orvo::manager {

inline constexpr std::uint64_t MAX_WORKSHOP_DRAFT_BYTES = 262144;
inline constexpr std::string_view WORKSHOP_DRAFT_SCHEMA = "orvo-workshop-build-v1";
// The byte bound of each of the four names, the manifest's own bound for them.
inline constexpr std::size_t MAX_WORKSHOP_NAME_BYTES = 96;

// A name the user typed: non-blank text in NFC, valid UTF-8, at most `limit` bytes, printable. Each refusal
// names the field by `label`, so the user learns which field to fix before any source is read.
std::string _workshop_identity_name(const JsonValue& value, std::string_view label, std::size_t limit);

struct WorkshopDraft {
    std::string base_cache_source_digest;
    std::string display_name;
    std::string short_name;
    std::string narration_name;
    std::string sort_label;
    std::string donor;
    JsonValue vehicles;  // in the draft's order
    MinimapRgb minimap_rgb{};
    std::string canvas_rgba;  // 6,400 bytes
    RigDraft rig;
};

// Every check of a draft object, in order, with its own message.
WorkshopDraft _validated_workshop_draft(const JsonValue& draft);

struct WorkshopManifest {
    JsonValue manifest;
    std::string migration;
};

// The revised manifest: the active manifest upgraded to the identity schemas with the draft's colour, then
// the draft's names, profile and rig, at schema v4 (v5 for a motion contract or a v5 active source).
WorkshopManifest _workshop_manifest(const JsonValue& active_manifest, const JsonValue& model_report,
                                    const WorkshopDraft& draft);

}  // namespace orvo::manager
