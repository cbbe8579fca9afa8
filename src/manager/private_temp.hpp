// Fresh private temporary directories, named for their operation and removed however it ends.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvo::manager {

class PrivateTempDir {
   public:
    // Creates "{system temp}/{prefix}XXXXXX" with permissions 0700.
    explicit PrivateTempDir(std::string_view prefix);
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

   private:
    std::filesystem::path path_;
};

}  // namespace orvo::manager
