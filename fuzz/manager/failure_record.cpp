// The failed-import record reader on arbitrary record bytes, as the listing, retry, export and forget read a
// record file. Whatever it accepts, written again by the recorder's serialiser, is accepted again as the same
// record.
#include "manager/failure_record.hpp"

#include "foundation/digest.hpp"
#include "foundation/errors.hpp"
#include "foundation/json.hpp"
#include "fuzz_target.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "scratch.hpp"

namespace {

using orvo::manager::FailureRecord;

// The listing reads a record under whatever name it finds; a retry under "{record_id}.json". The file is named
// after the id the bytes carry when they carry one, so that the checks after the name's are reached; when they
// do not, a fixed id's name, which the reader then finds wrong.
std::string record_name(std::string_view bytes) {
    std::string id(64, '0');
    try {
        const orvo::JsonValue value = orvo::json_loads_strict(bytes, "fuzz");
        const orvo::JsonValue* carried = value.is_object() ? value.find("record_id") : nullptr;
        if (carried != nullptr && carried->is_string() && orvo::is_sha256_hex(carried->as_string())) {
            id = carried->as_string();
        }
    } catch (const orvo::ContractError&) {
    }
    return orvo::manager::failure_record_name(id);
}

FailureRecord read_record(std::string_view bytes) {
    static const std::filesystem::path folder = orvo::fuzz::scratch_folder(ORVO_FUZZ_NAME);
    const orvo::fuzz::ScratchFile record(folder / record_name(bytes), bytes);
    return orvo::manager::_read_failure_record(record.path());
}

}  // namespace

ORVO_FUZZ_TARGET() {
    FailureRecord record;
    const auto outcome =
        orvo::fuzz::outcome_of<orvo::manager::ManagerError, orvo::probe::ProbeError, orvo::JsonSyntaxError>(
            [&] { record = read_record(bytes); });
    if (outcome == orvo::fuzz::Outcome::refused) return outcome;

    // The report form is indented: an accepted compact record may outgrow the bound the serialiser keeps.
    const std::string rewritten = orvo::report_json_text(record.to_json());
    if (rewritten.size() > orvo::manager::MAX_REPORT_BYTES) return outcome;
    if (orvo::manager::serialise_failure_record(record) != rewritten) {
        orvo::fuzz::fault("the serialiser does not write the report form", rewritten);
    }
    FailureRecord again;
    try {
        again = read_record(rewritten);
    } catch (const orvo::ContractError& refusal) {
        orvo::fuzz::fault("the serialised form of an accepted record is refused", refusal.what());
    }
    if (again.to_json() != record.to_json()) {
        orvo::fuzz::fault("the serialised form of an accepted record reads differently", rewritten);
    }
    return outcome;
}
