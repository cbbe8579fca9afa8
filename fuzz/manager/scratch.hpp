// Scratch files for the targets whose readers take a path rather than bytes: each target gets a folder of its
// own inside one private temporary directory of the process, and each run's file is gone when the run ends.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/file_write.hpp"
#include "foundation/private_temp.hpp"

namespace orvo::fuzz {

// The folder `name` (a target's name), made on first use and removed with the process's temporary directory
// at exit.
inline std::filesystem::path scratch_folder(std::string_view name) {
    static const PrivateTempDir root("orvo-fuzz-");
    std::filesystem::path folder = root.path() / std::string(name);
    std::filesystem::create_directories(folder);
    return folder;
}

// One run's input under its name in a scratch folder, removed again when the run ends however it ends.
class ScratchFile {
   public:
    ScratchFile(std::filesystem::path path, std::string_view bytes) : path_(std::move(path)) {
        (void)write_scratch_file(path_, bytes);
    }
    ~ScratchFile() { ::unlink(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

   private:
    std::filesystem::path path_;
};

}  // namespace orvo::fuzz
