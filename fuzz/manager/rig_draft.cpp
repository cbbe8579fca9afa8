// The rig draft as a rig revision reads it: a bounded JSON file, checked whole, then applied to the active
// manifest of a v5 character, which carries joint constraints over and stores the disabled semantics.
#include "manager/rig_draft.hpp"

#include "active_manifest.hpp"
#include "foundation/errors.hpp"
#include "fuzz_target.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "scratch.hpp"

ORVO_FUZZ_TARGET() {
    using namespace orvo::manager;
    static const std::filesystem::path folder = orvo::fuzz::scratch_folder(ORVO_FUZZ_NAME);
    return orvo::fuzz::outcome_of<ManagerError, orvo::probe::ProbeError, orvo::JsonSyntaxError>([&] {
        const orvo::fuzz::ScratchFile file(folder / "rig-draft.json", bytes);
        const RigDraft draft =
            _validated_rig_draft(_read_bounded_json_object(file.path(), MAX_RIG_DRAFT_BYTES, "rig draft"));
        const orvo::JsonValue& active = orvo::fuzz::active_manifest();
        orvo::JsonValue revised = active;
        _apply_rig_draft(revised, active, draft);
        orvo::JsonValue result = orvo::JsonValue::object();
        add_rig_result_keys(result, draft);
    });
}
