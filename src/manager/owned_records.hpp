// Reading the installed state the way the listing and clean see it: every owned provenance record of the
// directory, and each id's installed cache, read once however many records name the id.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// An id's installed cache as read.
struct CacheView {
    std::filesystem::path path;  // the enabled or the disabled name
    bool enabled = true;
    bool valid = false;  // passes the cache integrity test
    std::string digest;  // the header's cache source digest, when valid
};

// What each id's cache is, read once per id and kept.
class InstalledCaches {
   public:
    explicit InstalledCaches(std::filesystem::path resolved_directory);

    // Whether the id's cache state could be read at all: false for both caches, an entry that is not a regular
    // file (looked at without following links, opened without blocking, so a pipe swapped in is refused) and a
    // cache that cannot be read.
    bool readable(const std::string& id) { return lookup(id).has_value(); }
    // The id's cache; nothing when it is not installed. Requires readable(id).
    const std::optional<CacheView>& installed(const std::string& id) { return *lookup(id); }

   private:
    const std::optional<std::optional<CacheView>>& lookup(const std::string& id);

    std::filesystem::path directory_;
    std::map<std::string, std::optional<std::optional<CacheView>>, std::less<>> views_;
};

// Calls `visit` with the file name and content of every owned provenance record directly in the directory
// ("{id}.{source_sha256}.json" of the install schema naming its own source), in name order. A launcher
// result file or any other JSON that merely carries the install schema is never one. Any failure while
// reading or visiting one record (unreadable, invalid JSON, a mistyped member, a cache state error) skips it.
void for_each_owned_record(const std::filesystem::path& resolved_directory,
                           const std::function<void(const std::string& name, const JsonValue& record)>& visit);

}  // namespace orvo::manager
