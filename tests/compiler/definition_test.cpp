#include "compiler/definition.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "compiler/accessor_reader.hpp"
#include "probe/digest.hpp"
#include "probe/glb_container.hpp"
#include "probe/glb_report.hpp"
#include "probe/json.hpp"
#include "support/cache_reader.hpp"
#include "support/fixture_model.hpp"
#include "support/manifest_fixtures.hpp"
#include "support/png_builder.hpp"

namespace orvo::compiler {
namespace {

using orvo::test::erase_at;
using orvo::test::set_at;
using probe::JsonValue;

// Section kinds of a cache in table order.
std::vector<std::uint32_t> kinds(const test::CacheWalk& walk) {
    std::vector<std::uint32_t> out;
    for (const auto& section : walk.sections) out.push_back(section.kind);
    return out;
}

std::vector<std::uint32_t> fixed_kinds() {
    std::vector<std::uint32_t> out;
    for (std::uint32_t kind = 1; kind <= 18; ++kind) out.push_back(kind);
    return out;
}

TEST(Definition, EverySchemaGivesACompleteCache) {
    struct Case {
        int version;
        std::vector<std::uint32_t> optional_kinds;
    };
    const Case cases[] = {
        {1, {}}, {2, {}}, {3, {19, 20, 24}}, {4, {19, 20, 24, 21, 22}}, {5, {19, 20, 24, 21, 22, 25, 26, 27}},
    };
    std::string shared_sections;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const CompiledCache compiled = test::compile_fixture(c.version);
        EXPECT_EQ(test::compile_fixture(c.version).bytes, compiled.bytes);
        const test::CacheWalk walk = test::walk_cache(compiled.bytes);
        EXPECT_THAT(walk.problems, testing::IsEmpty());
        std::vector<std::uint32_t> expected = fixed_kinds();
        expected.insert(expected.end(), c.optional_kinds.begin(), c.optional_kinds.end());
        expected.push_back(23);
        EXPECT_EQ(kinds(walk), expected);
        EXPECT_EQ(walk.section_count, expected.size());

        // The model's sections do not depend on the manifest's schema.
        std::string model_sections;
        for (std::uint32_t kind = 2; kind <= 13; ++kind) model_sections += std::string(walk.find(kind)->bytes);
        if (shared_sections.empty()) shared_sections = model_sections;
        EXPECT_EQ(model_sections, shared_sections);
    }
}

}  // namespace
}  // namespace orvo::compiler
