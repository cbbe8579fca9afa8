// The SPDX expression check on arbitrary text, and the two identifier tests on the same bytes. The check
// never throws: a problem is its one message line, and only a text within the length bound is accepted.
#include "probe/manifest/spdx.hpp"

#include "fuzz_target.hpp"

ORVO_FUZZ_TARGET() {
    (void)orvo::probe::_spdx_license_identifier(bytes);
    (void)orvo::probe::_spdx_addition_identifier(bytes);
    const auto problem = orvo::probe::validate_spdx_expression(orvo::JsonValue(bytes));
    if (!problem) {
        if (bytes.size() > orvo::probe::MAX_SPDX_EXPRESSION_BYTES) {
            orvo::fuzz::fault("an SPDX expression beyond the length bound was accepted", bytes);
        }
        return orvo::fuzz::Outcome::accepted;
    }
    orvo::fuzz::require_one_line(*problem);
    return orvo::fuzz::Outcome::refused;
}
