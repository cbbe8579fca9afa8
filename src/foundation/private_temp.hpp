// Fresh private temporary directories of the system, named for their operation and removed with their
// contents however the operation ends.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvo {

class PrivateTempDir {
   public:
    // Creates "{system temporary directory}/{prefix}XXXXXX" with permissions 0700.
    explicit PrivateTempDir(std::string_view prefix);
    // Removes the directory and its contents; a failure is ignored (the operation's own result stands).
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Removes the directory and its contents now; an operating-system failure propagates.
    void remove();

   private:
    std::filesystem::path path_;
};

}  // namespace orvo
