// The GLB inspection on arbitrary bytes, as a plain glTF model and with the character checks.
#include "fuzz_target.hpp"
#include "probe/errors.hpp"
#include "probe/glb/glb_report.hpp"

ORVO_FUZZ_TARGET() {
    auto outcome = orvo::fuzz::Outcome::accepted;
    for (bool character : {false, true}) {
        if (orvo::fuzz::outcome_of<orvo::probe::ProbeError>(
                [&] { orvo::probe::inspect_glb_bytes(bytes, character); }) == orvo::fuzz::Outcome::refused) {
            outcome = orvo::fuzz::Outcome::refused;
        }
    }
    return outcome;
}
