// The COLLADA inspection on arbitrary bytes.
#include "fuzz_target.hpp"
#include "probe/authoring/dae.hpp"
#include "probe/errors.hpp"

ORVO_FUZZ_TARGET() {
    return orvo::fuzz::outcome_of<orvo::probe::ProbeError>([&] { (void)orvo::probe::inspect_dae(bytes); });
}
