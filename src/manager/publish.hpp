// Publishing a file under a content address so that the name only ever holds complete bytes.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvo::manager {

// Publishes `bytes` at `path` exclusively: staged under ".{name}.{pid}.tmp" in the same directory, synced,
// then renamed into place without ever replacing an existing entry, and the directory synced. When an entry already
// exists its bytes must equal `bytes`, otherwise "content-addressed source path contains different bytes" and nothing
// is written. A run killed midway leaves at most an inert staging file, never a partial file at `path`.
void publish_content_addressed(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvo::manager
