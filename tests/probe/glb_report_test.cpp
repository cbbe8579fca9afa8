#include "probe/glb_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "probe/errors.hpp"
#include "probe/json.hpp"
#include "support/glb_builder.hpp"
#include "support/paths.hpp"

namespace orvo::probe {
namespace {

using test::character_glb;
using test::GlbBuilder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> warnings_of(const JsonValue& report) {
    std::vector<std::string> lines;
    for (const auto& line : report.find("warnings")->as_array()) lines.push_back(line.as_string());
    return lines;
}

TEST(InspectGlb, CharacterModelIsReadyWithEveryKey) {
    const std::string bytes = character_glb().build();
    const JsonValue report = inspect_glb_bytes(bytes, true);
    EXPECT_THAT(report_errors(report), IsEmpty());
    EXPECT_THAT(warnings_of(report), IsEmpty());
    EXPECT_TRUE(report.find("character_ready")->as_bool());
    std::cout << report_json_text(report);
}

}  // namespace
}  // namespace orvo::probe
