// Every truncated prefix of a well-formed input gets an orderly refusal from its reader, each prefix in an
// allocation of its own so that a read past the end is caught. One row per reader of framed bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "crashers/support/replay.hpp"
#include "fuzz_target.hpp"
#include "support/paths.hpp"

namespace orvo::fuzz {
namespace {

struct Sweep {
    const char* target;
    std::function<std::string()> whole;  // a well-formed input the target accepts
};

const Sweep kSweeps[] = {
    {"inspect_glb", [] { return test::read_file(test::source_dir() / "fuzz/corpus/inspect_glb/character.glb"); }},
    {"glb_container", [] { return test::read_file(test::source_dir() / "fuzz/corpus/glb_container/character.glb"); }},
    {"zip_package", [] { return test::read_file(test::source_dir() / "fuzz/corpus/zip_package/source-v1.zip"); }},
    {"cache_header", [] { return test::read_file(test::source_dir() / "fuzz/corpus/cache_header/fixture-v1.orcc"); }},
    {"adapter_package",
     [] { return test::read_file(test::source_dir() / "fuzz/corpus/adapter_package/character.orvosource"); }},
    // A journal as a removal writes it, without its trailing line feed: JSON ends at the closing brace.
    {"removal_journal",
     [] {
         std::string journal = test::read_file(test::source_dir() / "fuzz/corpus/removal_journal/remove-armed.json");
         journal.pop_back();
         return journal;
     }},
};

TEST(PrefixSweep, EveryTruncatedPrefixIsRefused) {
    for (const auto& sweep : kSweeps) {
        SCOPED_TRACE(sweep.target);
        Target target = find_target(sweep.target);
        ASSERT_NE(target, nullptr);
        const std::string whole = sweep.whole();
        ASSERT_EQ(run_exactly(target, whole), Outcome::accepted) << "the whole input must be accepted";
        expect_every_prefix_refused(target, whole);
    }
}

}  // namespace
}  // namespace orvo::fuzz
