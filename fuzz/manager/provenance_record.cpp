// An install provenance record as the listings read it: the bytes are the record file of an installed
// character, and the revision listing of its id (which lists the installed characters first) must show it or
// skip it, never fail otherwise. Refused when the record is skipped, so that no revision of the id is listed.
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "fuzz_target.hpp"
#include "manager/errors.hpp"
#include "manager/revision_listing.hpp"
#include "probe/patterns.hpp"
#include "scratch.hpp"

namespace {

struct Owner {
    std::string id = "sample-walker";
    std::string source_sha256 = std::string(64, '0');
};

// The listing finds a record only under "{id}.{source_sha256}.json" of the id and digest it carries: the file is
// named so when the bytes carry them, else after a fixed id and digest, under which the record is not owned.
Owner owner_of(std::string_view bytes) {
    Owner owner;
    try {
        const orvo::JsonValue record = orvo::json_loads_strict(bytes, "fuzz");
        const orvo::JsonValue* id = record.is_object() ? record.find("id") : nullptr;
        const orvo::JsonValue* digest = record.is_object() ? record.find("source_sha256") : nullptr;
        if (id != nullptr && id->is_string() && orvo::probe::matches_id(id->as_string()) && digest != nullptr &&
            digest->is_string() && orvo::is_sha256_hex(digest->as_string())) {
            owner = {id->as_string(), digest->as_string()};
        }
    } catch (const orvo::ContractError&) {
    }
    return owner;
}

}  // namespace

ORVO_FUZZ_TARGET() {
    static const std::filesystem::path directory = orvo::fuzz::scratch_folder(ORVO_FUZZ_NAME);
    const Owner owner = owner_of(bytes);
    // The id's cache need not be valid for its records to be listed, only present.
    const orvo::fuzz::ScratchFile cache(directory / (owner.id + ".orcc"), "not a cache");
    const orvo::fuzz::ScratchFile record(directory / (owner.id + "." + owner.source_sha256 + ".json"), bytes);
    return orvo::fuzz::outcome_of<orvo::manager::ManagerError>(
        [&] { (void)orvo::manager::list_revisions(owner.id, directory); });
}
