// The authoring archive survey on arbitrary bytes, nested archives included. An archive is accepted when
// it is surveyed without blockers; every blocker must be one line.
#include "probe/authoring/archive.hpp"

#include "fuzz_target.hpp"
#include "probe/errors.hpp"

ORVO_FUZZ_TARGET() {
    orvo::JsonValue report;
    const auto outcome = orvo::fuzz::outcome_of<orvo::probe::ProbeError>(
        [&] { report = orvo::probe::inspect_archive_bytes(bytes, "fuzz.zip"); });
    if (outcome == orvo::fuzz::Outcome::refused) return outcome;
    const auto& blockers = report.find("blockers")->as_array();
    for (const auto& line : blockers) orvo::fuzz::require_one_line(line.as_string());
    return blockers.empty() ? orvo::fuzz::Outcome::accepted : orvo::fuzz::Outcome::refused;
}
