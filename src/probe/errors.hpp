// Failure types of the asset validation subsystem (ProbeError itself is declared with the foundation's
// readers, which raise it).
#pragma once

#include <string>

#include "foundation/errors.hpp"

namespace orvo::probe {

// A damaged ZIP archive: a member whose data fails its CRC-32, a local header that disagrees with the
// central directory, a truncated or corrupt stream. Not a ProbeError: the front end reports the
// reader's own wording, and a caller that surveys archives turns it into its own refusal.
class ZipReaderError : public ContractError {
   public:
    explicit ZipReaderError(const std::string& message) : ContractError(message) {}
};

// An archive refused at open because two central directory records carry the same name; a caller with a
// rule of its own for duplicates tells it apart from other damage.
class ZipDuplicateNameError : public ZipReaderError {
   public:
    explicit ZipDuplicateNameError(const std::string& message) : ZipReaderError(message) {}
};

}  // namespace orvo::probe
