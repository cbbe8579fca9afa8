// Where tests find the real-file corpus and the build's own outputs.
#pragma once

#include <filesystem>
#include <string>

namespace orvo::test {

// The folder of real third-party files (GLB, COLLADA, PNG, ZIP with their licences).
std::filesystem::path corpus_dir();
// The build folder (for executables the build makes).
std::filesystem::path binary_dir();
// The source tree.
std::filesystem::path source_dir();

// A fresh private temporary folder, removed when the object goes away.
class TempDir {
   public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

   private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace orvo::test
