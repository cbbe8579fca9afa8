// Failure types of the asset validation subsystem.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "foundation/errors.hpp"

namespace orvo::probe {

// A damaged ZIP archive: a member whose data fails its CRC-32, a local header that disagrees with the
// central directory, a truncated or corrupt stream. Not a ProbeError: the front end reports the
// reader's own wording, and a caller that surveys archives turns it into its own refusal.
class ZipReaderError : public std::runtime_error {
   public:
    explicit ZipReaderError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace orvo::probe
