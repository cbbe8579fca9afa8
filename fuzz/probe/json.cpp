// The strict JSON reader: any bytes give a value or one of the reader's own failures, and whatever is
// accepted survives a canonical round trip unchanged.
#include "foundation/json.hpp"

#include <string>

#include "fuzz_target.hpp"

ORVO_FUZZ_TARGET() {
    return orvo::fuzz::outcome_of<orvo::probe::ProbeError, orvo::JsonSyntaxError>([&] {
        auto value = orvo::json_loads_strict(bytes, "fuzz");
        auto canonical = orvo::_json_bytes(value);
        auto again = orvo::_json_bytes(orvo::json_loads_strict(canonical, "fuzz"));
        if (again != canonical) orvo::fuzz::fault("canonical JSON does not round-trip", canonical);
        (void)orvo::report_json_text(value);
    });
}
