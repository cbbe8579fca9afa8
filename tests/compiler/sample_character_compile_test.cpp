// The sample character of examples/sample-walker compiles as committed: its model and manifest pass the
// compile policy and every compile step, and the cache holds its whole walk cycle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compiler.hpp"
#include "foundation/json.hpp"
#include "support/cache_reader.hpp"
#include "support/paths.hpp"

namespace orvo::compiler {
namespace {

CompiledCache compile_sample() {
    const auto dir = orvo::test::source_dir() / "examples" / "sample-walker";
    const std::string manifest_bytes = orvo::test::read_file(dir / "manifest.json");
    const std::string model = orvo::test::read_file(dir / "model.glb");
    const std::string portrait = orvo::test::read_file(dir / "portrait.png");
    const std::string licence = orvo::test::read_file(dir / "LICENSE.txt");
    const SourceMember members[] = {
        {"manifest.json", manifest_bytes}, {"model.glb", model}, {"portrait.png", portrait}, {"LICENSE.txt", licence}};
    const SourceDigest digest = source_digest(members);
    return compile_character(model, json_loads_strict(manifest_bytes, "manifest"), digest, portrait);
}

std::vector<std::string> keys_of(const JsonValue& object) {
    std::vector<std::string> keys;
    for (const auto& member : object.as_object()) keys.push_back(member.key);
    return keys;
}

TEST(SampleCharacter, CompilesWithEveryJointAndMovingChannel) {
    const CompiledCache compiled = compile_sample();
    EXPECT_TRUE(cache_valid(compiled.bytes));
    EXPECT_THAT(test::walk_cache(compiled.bytes).problems, ::testing::IsEmpty());
    const JsonValue& report = compiled.report.to_json();
    EXPECT_EQ(report.find("joints")->as_int64(), 19);
    EXPECT_EQ(report.find("animations")->as_int64(), 1);
    // Translation and rotation of each of the 19 joints: the walk cycle kept all of its motion.
    EXPECT_EQ(report.find("motion_channels")->as_int64(), 38);
    EXPECT_THAT(report.find("static_animations")->as_array(), ::testing::IsEmpty());
    EXPECT_EQ(report.find("triangles")->as_int64(), 4672);
}

// The report the library prints and stores for the sample, recorded member by member in the order the
// compiler builds it: every key, kind and value must stay as it is (install records and the launcher's
// candidate index depend on them).
TEST(SampleCharacter, ReportEqualsTheRecordedReportKeyForKey) {
    const auto golden = orvo::test::source_dir() / "tests" / "compiler" / "golden" / "sample-walker.report.json";
    const JsonValue expected = json_loads_strict(orvo::test::read_file(golden), "recorded report");
    const JsonValue actual = compile_sample().report.to_json();
    ASSERT_EQ(keys_of(actual), keys_of(expected));
    for (const auto& member : expected.as_object()) {
        EXPECT_TRUE(*actual.find(member.key) == member.value)
            << member.key << ": " << _json_bytes(*actual.find(member.key)) << " recorded " << _json_bytes(member.value);
    }
    EXPECT_EQ(report_json_text(actual), report_json_text(expected));
}

}  // namespace
}  // namespace orvo::compiler
