// Bounded file reads and the capped diagnostics list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::probe {

// Reads a whole file of at most max_bytes. ProbeError "{label} exceeds {max} bytes" when the metadata
// or the bytes read exceed it; file-system failures propagate as std::filesystem::filesystem_error.
std::string _read_bounded(const std::filesystem::path& path, std::uint64_t max_bytes, std::string_view label);

// Diagnostic lines capped at MAX_GLTF_DIAGNOSTICS, with a counter of suppressed lines.
class _BoundedDiagnostics {
public:
    void append(std::string line);
    // The held lines plus, when lines were dropped, "{count} additional GLB diagnostics were suppressed".
    std::vector<std::string> finish() const;
    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty() && suppressed_ == 0; }

private:
    std::vector<std::string> lines_;
    std::uint64_t suppressed_ = 0;
};

// Joins message lines with "; ".
std::string join_lines(const std::vector<std::string>& lines, std::string_view separator = "; ");

}  // namespace orvo::probe
