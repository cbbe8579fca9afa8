// Package verification on arbitrary bytes: the ZIP reader, the layout and member rules, the manifest,
// model, portrait, licence and compiled cache checks. A package is accepted only when its report is valid;
// every error line of the report must be one line. Each input is verified as given (its outcome is the
// target's) and again with its stored members' CRC-32 repaired (stored_crc_repair.hpp).
#include "fuzz_target.hpp"
#include "probe/errors.hpp"
#include "probe/package/package_verify.hpp"
#include "stored_crc_repair.hpp"

namespace {

orvo::fuzz::Outcome verify(std::string_view bytes) {
    orvo::JsonValue report;
    const auto outcome =
        orvo::fuzz::outcome_of<orvo::probe::ProbeError, orvo::probe::ZipReaderError, orvo::JsonSyntaxError>(
            [&] { report = orvo::probe::_verify_package_bytes(bytes); });
    if (outcome == orvo::fuzz::Outcome::refused) return outcome;
    for (const auto& line : report.find("errors")->as_array()) orvo::fuzz::require_one_line(line.as_string());
    return report.find("valid")->as_bool() ? orvo::fuzz::Outcome::accepted : orvo::fuzz::Outcome::refused;
}

}  // namespace

ORVO_FUZZ_TARGET() {
    const auto outcome = verify(bytes);
    if (const auto repaired = orvo::fuzz::zip_crc::with_stored_crcs_repaired(bytes)) (void)verify(*repaired);
    return outcome;
}
