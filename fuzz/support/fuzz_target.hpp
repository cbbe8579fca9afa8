// One fuzz target: a function from arbitrary bytes to "accepted" or "refused".
//
// A fuzz build (ORVO_BUILD_FUZZ) makes each target a libFuzzer program; the test build links every target
// into the crasher table test, which replays each kept input and requires an orderly refusal. Either way a
// crash, a sanitizer report, an exception that is not the reader's own refusal, or a refusal that is not
// one message line is a finding.
//
// A target file reads:
//     ORVO_FUZZ_TARGET() {
//         return orvo::fuzz::outcome_of<orvo::probe::ProbeError>([&] { inspect(bytes); });
//     }
// Its name (the program's, the seed folder's, the crasher folder's) is given once, by fuzz/CMakeLists.txt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "foundation/errors.hpp"

namespace orvo::fuzz {

enum class Outcome : std::uint8_t { accepted, refused };
using Target = Outcome (*)(std::string_view bytes);

// A fault the target itself detected (a round trip that does not hold, a refusal of the wrong kind):
// printed and aborted, so that libFuzzer keeps the input and the tests fail loudly.
[[noreturn]] void fault(std::string_view what, std::string_view detail);

// Every refusal is one non-empty message line.
void require_one_line(std::string_view message);

// Runs `check`; a ContractError of one of the Refusals types is an orderly refusal, any other is a fault.
template <class... Refusals, class Check>
Outcome outcome_of(Check&& check) {
    try {
        std::forward<Check>(check)();
        return Outcome::accepted;
    } catch (const ContractError& refusal) {
        if (!(... || (dynamic_cast<const Refusals*>(&refusal) != nullptr))) {
            fault(std::string("refusal of an unexpected kind ") + typeid(refusal).name(), refusal.what());
        }
        require_one_line(refusal.what());
        return Outcome::refused;
    }
}

// The crasher table test's view of the registered targets.
bool register_target(const char* name, Target target);
Target find_target(std::string_view name);

}  // namespace orvo::fuzz

#if defined(ORVO_FUZZ_LIBFUZZER)
#define ORVO_FUZZ_ENTRY_POINT()                                                           \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {   \
        (void)orvo_fuzz_run(std::string_view(reinterpret_cast<const char*>(data), size)); \
        return 0;                                                                         \
    }
#else
#define ORVO_FUZZ_ENTRY_POINT()                               \
    [[maybe_unused]] static const bool orvo_fuzz_registered = \
        ::orvo::fuzz::register_target(ORVO_FUZZ_NAME, orvo_fuzz_run);
#endif

#define ORVO_FUZZ_TARGET()                                              \
    static ::orvo::fuzz::Outcome orvo_fuzz_run(std::string_view bytes); \
    ORVO_FUZZ_ENTRY_POINT()                                             \
    static ::orvo::fuzz::Outcome orvo_fuzz_run(std::string_view bytes)
