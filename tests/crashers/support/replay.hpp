// Replaying bytes through a fuzz target the way the sanitizers see best.
#pragma once

#include <string>

#include "fuzz_target.hpp"

namespace orvo::fuzz {

// The bytes in an allocation of exactly their size, so that AddressSanitizer sees a read past the end.
Outcome run_exactly(Target target, const std::string& bytes);

// Every proper prefix of `whole` (the empty one included) must be refused in order, each in a fresh
// allocation of its own size. Adds a test failure naming the first prefix length that was accepted.
void expect_every_prefix_refused(Target target, const std::string& whole);

}  // namespace orvo::fuzz
