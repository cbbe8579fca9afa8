// The adapter output package inspection on arbitrary bytes; an accepted package's facts are written out.
#include "adapter/errors.hpp"
#include "adapter/source_adapter.hpp"
#include "foundation/digest.hpp"
#include "fuzz_target.hpp"

ORVO_FUZZ_TARGET() {
    return orvo::fuzz::outcome_of<orvo::adapter::AdapterOutputError>([&] {
        const orvo::adapter::AdapterOutputFacts facts = orvo::adapter::inspect_bytes(bytes);
        if (facts.model_sha256 != orvo::_sha256(facts.model_payload)) {
            orvo::fuzz::fault("accepted model does not match its digest", facts.model_sha256);
        }
        (void)facts.to_json();
    });
}
