/*
 * Keeps the process-wide table of named targets that the crasher table test looks up, plus the
 * failure checks every target uses: fault prints and aborts, and require_one_line faults on an
 * empty or multi-line message.
 */
#include "fuzz_target.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace orvo::fuzz {

namespace {

// A function-local static, so registrations made from other files' static initialisers find the
// map built whatever the initialisation order. std::less<> lets find take a string_view directly.
std::map<std::string, Target, std::less<>>& registry() {
    static std::map<std::string, Target, std::less<>> targets;
    return targets;
}

}  // namespace

void fault(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "fuzz fault: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void require_one_line(std::string_view message) {
    if (message.empty()) fault("empty refusal message", "");
    if (message.find_first_of("\r\n") != std::string_view::npos) fault("refusal of more than one line", message);
}

bool register_target(const char* name, Target target) {
    // emplace leaves an existing entry alone, so a second target under the same name aborts
    // instead of replacing the first.
    if (!registry().emplace(name, target).second) fault("fuzz target registered twice", name);
    return true;
}

Target find_target(std::string_view name) {
    auto found = registry().find(name);
    return found == registry().end() ? nullptr : found->second;
}

}  // namespace orvo::fuzz
