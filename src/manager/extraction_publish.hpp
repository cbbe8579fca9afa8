// Publishing the files of an extraction all or none, outside the character directory, so that a kill at
// any instant never leaves a partial file or a partial set that blocks the retry.
//
// Every file is first staged and synced beside its destination (".{name}.{pid}.tmp"). The files before
// the last are then published as second links of their staging files, and the last one, the commit mark,
// by an exclusive rename of its staging file; nothing ever replaces an existing entry. Until the mark is
// published, its staging name says that the run has not committed; a run killed before that leaves every
// file it published linked to its staging name, and the next extraction to the same destinations
// withdraws them (same file, same digest) before it looks at the destinations.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::manager {

struct ExtractionFile {
    std::filesystem::path destination;
    std::string_view bytes;
    std::string sha256;  // of the bytes, hex
};

// Publishes the files in order, the last one as the commit mark. When any publication fails, the files
// this run published are removed, last first, each only while it is still the very file written with the
// same digest, and the failure propagates: an entry found at a destination gives `taken(destination)`.
// All destinations must lie in one directory.
void publish_extraction(const std::vector<ExtractionFile>& files,
                        const std::function<void(const std::filesystem::path&)>& taken);

// What a killed extraction to these destinations (all in one directory; `mark` the commit mark's) left:
// for every staging name of a process that is gone, the files it published without committing are
// withdrawn (only while each is still the very file published, holding the digest the mark's staging
// file records under `digest_keys`, matched by position to `files`), then its staging names are removed,
// the mark's last. Best effort: what cannot be judged is left alone.
void withdraw_abandoned_extraction(const std::vector<std::filesystem::path>& files, const std::filesystem::path& mark,
                                   const std::vector<std::string_view>& digest_keys);

}  // namespace orvo::manager
