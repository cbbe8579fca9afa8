// The validator's report as the tool reads it: the module's strict JSON reader, then the report contract.
// Whatever is accepted can be written back out as report text.
#include "foundation/json.hpp"
#include "fuzz_target.hpp"
#include "validator/constants.hpp"
#include "validator/errors.hpp"
#include "validator/report_contract.hpp"
#include "validator/strict_json.hpp"

ORVO_FUZZ_TARGET() {
    return orvo::fuzz::outcome_of<orvo::validator::ValidatorError>([&] {
        const orvo::JsonValue report = orvo::validator::_json_loads_strict(bytes, orvo::validator::REPORT_LABEL);
        orvo::validator::_validate_report(report);
        (void)orvo::report_json_text(report);
    });
}
