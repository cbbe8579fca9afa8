// Forcing a directory's entries to stable storage, so that a rename or a new name survives a crash.
#pragma once

#include <filesystem>

namespace orvo {

// Syncs the directory (fsync on a descriptor of it). An operating-system failure propagates: a rename
// counts as done only once its directory is synced.
void sync_directory(const std::filesystem::path& directory);

// The directory that holds `path`'s entry ("." for a bare name).
std::filesystem::path directory_of(const std::filesystem::path& path);

// Called after every successful directory sync with the directory synced. Only the test suite installs
// one, to see that and when publications sync their directory; the tool never does.
using DirectorySyncObserver = void (*)(const std::filesystem::path& directory);
void set_directory_sync_observer(DirectorySyncObserver observer);

}  // namespace orvo
