// Moving an entry to a new name without ever replacing what is there.
#pragma once

#include <filesystem>

namespace orvo {

// Renames `from` to `to` (both in one file system) only while no entry named `to` exists, a dangling link
// included: renameat2 with RENAME_NOREPLACE, or link() and then unlink() where the file system lacks it (a
// file only). Returns false and changes nothing when the name is taken; other failures propagate as
// operating-system errors. The file keeps its identity. Directories are not synced here.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace orvo
