// The capped diagnostics list of the GLB inspection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::probe {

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

}  // namespace orvo::probe
