// The sample character of examples/sample-walker compiles as committed: its model and manifest pass the
// compile policy and every compile step, and the cache holds its whole walk cycle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "compiler/compiler.hpp"
#include "foundation/json.hpp"
#include "support/cache_reader.hpp"
#include "support/paths.hpp"

namespace orvo::compiler {
namespace {

TEST(SampleCharacter, CompilesWithEveryJointAndMovingChannel) {
    const auto dir = orvo::test::source_dir() / "examples" / "sample-walker";
    const std::string manifest_bytes = orvo::test::read_file(dir / "manifest.json");
    const std::string model = orvo::test::read_file(dir / "model.glb");
    const std::string portrait = orvo::test::read_file(dir / "portrait.png");
    const std::string licence = orvo::test::read_file(dir / "LICENSE.txt");
    const SourceMember members[] = {
        {"manifest.json", manifest_bytes}, {"model.glb", model}, {"portrait.png", portrait}, {"LICENSE.txt", licence}};
    const SourceDigest digest = source_digest(members);

    const CompiledCache compiled =
        compile_character(model, json_loads_strict(manifest_bytes, "manifest"), digest, portrait);
    EXPECT_TRUE(cache_valid(compiled.bytes));
    EXPECT_THAT(test::walk_cache(compiled.bytes).problems, ::testing::IsEmpty());
    const JsonValue& report = compiled.report;
    EXPECT_EQ(report.find("joints")->as_int64(), 19);
    EXPECT_EQ(report.find("animations")->as_int64(), 1);
    // Translation and rotation of each of the 19 joints: the walk cycle kept all of its motion.
    EXPECT_EQ(report.find("motion_channels")->as_int64(), 38);
    EXPECT_THAT(report.find("static_animations")->as_array(), ::testing::IsEmpty());
    EXPECT_EQ(report.find("triangles")->as_int64(), 4672);
}

}  // namespace
}  // namespace orvo::compiler
