// A running total of record bytes, refused as soon as it passes the cache's 1 GiB cap.
//
// The records of a hostile model (many animation channels sharing one long sampler, say) could
// otherwise grow far beyond what the finished file may hold before the final size check sees them.
// Every payload byte ends up in the file, so crossing the cap early means the file would cross it too.
#pragma once

#include <cstdint>

#include "compiler/cache_format.hpp"
#include "compiler/errors.hpp"

namespace orvo::compiler {

class PayloadBudget {
   public:
    // Counts `count` records of `stride` bytes about to be built.
    void reserve(std::uint64_t count, std::uint64_t stride) {
        if (count > ORCC_FILE_MAX || count * stride > ORCC_FILE_MAX - used_) {
            throw _cache_cap_exceeded();
        }
        used_ += count * stride;
    }

   private:
    std::uint64_t used_ = 0;
};

}  // namespace orvo::compiler
