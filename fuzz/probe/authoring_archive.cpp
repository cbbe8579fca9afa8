// The authoring archive survey on arbitrary bytes, nested archives included. An archive is accepted when
// it is surveyed without blockers; every blocker must be one line. Each input is surveyed as given (its
// outcome is the target's) and again with its stored members' CRC-32 repaired (stored_crc_repair.hpp),
// so that mutated nested archives and COLLADA documents get past their CRC-32.
#include "fuzz_target.hpp"
#include "probe/authoring/archive.hpp"
#include "probe/errors.hpp"
#include "stored_crc_repair.hpp"

namespace {

orvo::fuzz::Outcome survey(std::string_view bytes) {
    orvo::JsonValue report;
    const auto outcome = orvo::fuzz::outcome_of<orvo::probe::ProbeError>(
        [&] { report = orvo::probe::inspect_archive_bytes(bytes, "fuzz.zip"); });
    if (outcome == orvo::fuzz::Outcome::refused) return outcome;
    const auto& blockers = report.find("blockers")->as_array();
    for (const auto& line : blockers) orvo::fuzz::require_one_line(line.as_string());
    return blockers.empty() ? orvo::fuzz::Outcome::accepted : orvo::fuzz::Outcome::refused;
}

}  // namespace

ORVO_FUZZ_TARGET() {
    const auto outcome = survey(bytes);
    if (const auto repaired = orvo::fuzz::zip_crc::with_stored_crcs_repaired(bytes)) (void)survey(*repaired);
    return outcome;
}
