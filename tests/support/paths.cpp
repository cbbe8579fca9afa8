/*
 * Resolves the test folders from environment variables, falling back to paths fixed at build time,
 * and provides a self-removing temporary folder and whole-file read and write helpers.
 */
#include "support/paths.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orvo::test {
namespace {

// The environment wins (a test run by hand can point elsewhere); the build's own paths are the default.
std::filesystem::path from_env(const char* name, const char* built_in) {
    const char* value = std::getenv(name);
    // An unset or empty variable both fall back to the compiled-in path.
    if (value == nullptr || *value == '\0') return built_in;
    return value;
}

}  // namespace

std::filesystem::path corpus_dir() {
    return from_env("ORVO_CORPUS", ORVO_TEST_CORPUS_DIR);
}
std::filesystem::path binary_dir() {
    return from_env("ORVO_BINARY_DIR", ORVO_TEST_BINARY_DIR);
}
std::filesystem::path source_dir() {
    return from_env("ORVO_SOURCE_DIR", ORVO_TEST_SOURCE_DIR);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvo-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable
    // std::string and path_ is set from it only after success.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    // Binary mode keeps the bytes unchanged, and the whole file is read into one string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked after writing, so both a failed open and a failed write throw.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace orvo::test
