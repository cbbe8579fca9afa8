// The adapter output package inspection on arbitrary bytes; an accepted package's facts are written out.
//
// Every member of a package carries a CRC and the manifest a digest of the model, which random changes
// rarely keep whole. So an input that opens like a JSON object ("{", which no ZIP does) is taken as the
// bytes of "adapter.json" and packed, stored, with a fixed model and licence: the manifest's own checks
// are then reached as often as the archive's. Any other input is inspected as given (its outcome is the
// target's) and again with its stored members' CRC-32 repaired, so that changes past the checksums count.
#include "adapter/errors.hpp"
#include "adapter/source_adapter.hpp"
#include "foundation/digest.hpp"
#include "fuzz_target.hpp"
#include "probe/zip/zip_writer.hpp"
#include "stored_crc_repair.hpp"

namespace {

// Any bytes serve: the inspection binds the model by its digest and does not read it.
constexpr std::string_view kModel = "glTF model";
constexpr std::string_view kLicense = "licence text\n";

std::string package_of(std::string_view manifest) {
    return orvo::probe::zip_archive_bytes({orvo::probe::_zip_entry("adapter.json", std::string(manifest)),
                                           orvo::probe::_zip_entry("model.glb", std::string(kModel)),
                                           orvo::probe::_zip_entry("LICENSE.txt", std::string(kLicense))});
}

orvo::fuzz::Outcome inspect(std::string_view package) {
    return orvo::fuzz::outcome_of<orvo::adapter::AdapterOutputError>([&] {
        const orvo::adapter::AdapterOutputFacts facts = orvo::adapter::inspect_bytes(package);
        if (facts.model_sha256 != orvo::_sha256(facts.model_payload)) {
            orvo::fuzz::fault("accepted model does not match its digest", facts.model_sha256);
        }
        (void)facts.to_json();
    });
}

}  // namespace

ORVO_FUZZ_TARGET() {
    if (bytes.starts_with('{')) return inspect(package_of(bytes));
    const auto outcome = inspect(bytes);
    if (const auto repaired = orvo::fuzz::zip_crc::with_stored_crcs_repaired(bytes)) (void)inspect(*repaired);
    return outcome;
}
