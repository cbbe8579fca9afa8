// The removal journal on arbitrary bytes, in a quarantine that holds nothing else, the way recovery finds a
// quarantine a crash left behind. Whatever the reader accepts must be recoverable: the journal's own writer
// gives it back in a form that reads as the same journal, and recovery, with the first journalled file moved
// in, restores (armed) or deletes (retired) that file and leaves nothing pending.
#include <sys/stat.h>

#include "foundation/errors.hpp"
#include "fuzz_target.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/journal.hpp"
#include "manager/recovery.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;
using orvo::fuzz::fault;
using orvo::manager::RemovalJournal;

// The character directory, resolved as recovery requires, and its one quarantine.
const fs::path& characters() {
    static const fs::path directory = fs::canonical(orvo::fuzz::scratch_folder(ORVO_FUZZ_NAME));
    return directory;
}

fs::path quarantine() {
    fs::path path = characters() / ".remove-fuzzing";
    fs::create_directory(path);  // recovery removes it after each accepted journal
    return path;
}

RemovalJournal read_journal(std::string_view bytes) {
    const fs::path folder = quarantine();
    const orvo::fuzz::ScratchFile journal(folder / orvo::manager::REMOVAL_JOURNAL_NAME, bytes);
    return orvo::manager::_read_removal_journal(folder);
}

void require_same(const RemovalJournal& a, const RemovalJournal& b, std::string_view bytes) {
    if (a.operation != b.operation || a.phase != b.phase || a.files != b.files) {
        fault("the writer's form of an accepted journal reads differently", bytes);
    }
}

void require_recovered(std::string_view bytes, const RemovalJournal& journal) {
    const fs::path folder = quarantine();
    const orvo::fuzz::ScratchFile copy(folder / orvo::manager::REMOVAL_JOURNAL_NAME, bytes);
    const std::string& first = journal.files.front();
    // A name longer than the system allows cannot be held; the others can.
    bool held = true;
    try {
        (void)orvo::write_scratch_file(folder / first, "retired");
    } catch (const std::system_error&) {
        held = false;
    }
    const orvo::manager::RecoveryResult result = orvo::manager::_recover_removal_quarantines(characters());
    const bool armed = journal.phase == orvo::manager::PHASE_ARMED;
    const std::vector<std::string> moved = held ? std::vector<std::string>{first} : std::vector<std::string>{};
    if (!result.pending.empty()) fault("the quarantine of an accepted journal is pending", bytes);
    if ((armed ? result.restored : result.retired) != moved || !(armed ? result.retired : result.restored).empty()) {
        fault("recovery of an accepted journal moved the wrong files", bytes);
    }
    if (armed && held) ::unlink((characters() / first).c_str());
}

}  // namespace

ORVO_FUZZ_TARGET() {
    RemovalJournal journal;
    const auto outcome =
        orvo::fuzz::outcome_of<orvo::manager::ManagerError, orvo::probe::ProbeError, orvo::JsonSyntaxError>(
            [&] { journal = read_journal(bytes); });
    if (outcome == orvo::fuzz::Outcome::refused) return outcome;

    const std::string rewritten = orvo::manager::_removal_journal(journal.operation, journal.phase, journal.files);
    // The writer escapes every non-ASCII character, so its form of an accepted journal may outgrow the bound.
    if (rewritten.size() <= orvo::manager::MAX_REPORT_BYTES) {
        try {
            require_same(read_journal(rewritten), journal, bytes);
        } catch (const orvo::ContractError& refusal) {
            fault("the writer's form of an accepted journal is refused", refusal.what());
        }
    }
    require_recovered(bytes, journal);
    return outcome;
}
