// The Workshop build draft as the build reads it: a bounded JSON file, every check in order, then the manifest
// it makes of a v5 character's active manifest and the portrait it encodes from its canvas. Every canvas the
// checks accept must encode to a portrait that the portrait check accepts.
#include "manager/workshop_draft.hpp"

#include "active_manifest.hpp"
#include "foundation/errors.hpp"
#include "fuzz_target.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/identity_media.hpp"
#include "probe/image/png.hpp"
#include "scratch.hpp"

ORVO_FUZZ_TARGET() {
    using namespace orvo::manager;
    static const std::filesystem::path folder = orvo::fuzz::scratch_folder(ORVO_FUZZ_NAME);
    std::string canvas;
    const auto outcome = orvo::fuzz::outcome_of<ManagerError, orvo::probe::ProbeError, orvo::JsonSyntaxError>([&] {
        const orvo::fuzz::ScratchFile file(folder / "workshop-draft.json", bytes);
        const WorkshopDraft draft = _validated_workshop_draft(
            _read_bounded_json_object(file.path(), MAX_WORKSHOP_DRAFT_BYTES, "Workshop build draft"));
        // A v5 manifest takes nothing from the model report: only a legacy v1 migration measures the model.
        (void)_workshop_manifest(orvo::fuzz::active_manifest(), orvo::JsonValue::object(), draft);
        canvas = draft.canvas_rgba;
    });
    if (outcome == orvo::fuzz::Outcome::refused) return outcome;
    try {
        (void)orvo::probe::inspect_portrait_png(_portrait_png_from_rgba(canvas));
    } catch (const orvo::ContractError& refusal) {
        orvo::fuzz::fault("the portrait encoded from an accepted canvas is refused", refusal.what());
    }
    return outcome;
}
