/*
 * Defines the capped diagnostics list: append keeps at most MAX_GLTF_DIAGNOSTICS lines and counts
 * the rest, and finish reports that count as one extra line.
 */
#include "probe/diagnostics.hpp"

#include "probe/constants.hpp"

namespace orvo::probe {

void _BoundedDiagnostics::append(std::string line) {
    if (lines_.size() < MAX_GLTF_DIAGNOSTICS) {
        lines_.push_back(std::move(line));
    } else {
        ++suppressed_;
    }
}

std::vector<std::string> _BoundedDiagnostics::finish() const {
    auto lines = lines_;
    if (suppressed_ != 0) lines.push_back(std::to_string(suppressed_) + " additional GLB diagnostics were suppressed");
    return lines;
}

}  // namespace orvo::probe
