/*
 * Copies bytes into heap arrays of exactly their size before a fuzz target reads them, and sweeps
 * every proper prefix through that path.
 */
#include "crashers/support/replay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace orvo::fuzz {

Outcome run_exactly(Target target, const std::string& bytes) {
    auto copy = std::make_unique<char[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return target(std::string_view(copy.get(), bytes.size()));
}

void expect_every_prefix_refused(Target target, const std::string& whole) {
    ASSERT_NE(target, nullptr);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        if (run_exactly(target, whole.substr(0, length)) != Outcome::refused) {
            ADD_FAILURE() << "the prefix of " << length << " of " << whole.size() << " bytes was accepted";
            // Stops at the first accepted prefix, so one failure is reported per sweep.
            return;
        }
    }
}

}  // namespace orvo::fuzz
