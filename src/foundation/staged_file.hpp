// Publishing a file so that its final name only ever holds complete, synced bytes.
//
// The bytes are first written to a staging file in the destination's own directory and synced; only then
// does a rename give them the final name, and the directory is synced after it. A process killed at any
// moment leaves at most an inert staging file beside the destination, never a partial file under the
// final name that would block or corrupt a retry.
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/file_identity.hpp"

namespace orvo {

// The staging name of atomic replacement: "." + final name + "." + process id + ".tmp", beside it.
std::filesystem::path staging_path_beside(const std::filesystem::path& destination);

// What an exclusive publication found at the final name.
enum class Publication : bool { published, name_taken };

// A complete, synced file under a staging name, waiting to be published. The staging file is removed
// when the object goes away unless a rename consumed it (only while it is still the file staged here).
class StagedFile {
   public:
    // Stages under staging_path_beside(destination), removing first an entry of that name left by a
    // killed run of the same process id.
    StagedFile(const std::filesystem::path& destination, std::string_view bytes);
    // Stages under `staging` (in the destination's directory), created exclusively: an existing entry
    // fails with EEXIST and is left alone.
    StagedFile(const std::filesystem::path& staging, const std::filesystem::path& destination, std::string_view bytes);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Renames the staging file over the destination (an existing file, or a link, at the final name is
    // replaced, never followed), then syncs the directory.
    void replace();
    // Gives the bytes the final name without ever replacing an entry there: renameat2 with
    // RENAME_NOREPLACE, or link() where the file system lacks it; then syncs the directory. An existing
    // entry gives name_taken, for the caller to turn into its own message; nothing is changed then.
    Publication publish_new();
    // Gives the bytes the final name as a second link, never over an existing entry, and syncs the
    // directory; the staging name stays until the object goes away. A process killed in between leaves
    // the staging name beside the published file: the mark by which a later run knows that file as
    // the one a dead run published and may withdraw. name_taken when an entry has the name. On a file
    // system without hard links it publishes as publish_new() does, without the mark.
    Publication publish_linked();

    const std::filesystem::path& staging() const { return staging_; }
    // The staged file's identity; a rename or link keeps it, so it is also the published file's.
    const FileIdentity& identity() const { return identity_; }

   private:
    // Removes the staging file if it is still the one staged here.
    void discard() noexcept;

    std::filesystem::path staging_;
    std::filesystem::path destination_;
    FileIdentity identity_;
    bool pending_ = true;
};

// Atomic replacement through staging_path_beside(destination): readers see the old or the new file.
void replace_file_atomically(const std::filesystem::path& destination, std::string_view bytes);

// Exclusive publication through staging_path_beside(destination); name_taken when the name exists.
Publication publish_new_file(const std::filesystem::path& destination, std::string_view bytes);

}  // namespace orvo
