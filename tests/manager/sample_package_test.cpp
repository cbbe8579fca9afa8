// examples/sample-walker.orvochar is what the README's main job installs. It is the project's own package
// builder's output for the files of examples/sample-walker; rebuild it with
//   ORVO_UPDATE_SAMPLE_PACKAGE=1 build/tests/manager/manager_sample_package_test
#include "manager/support/sample_package.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "probe/package/package_verify.hpp"
#include "support/paths.hpp"

namespace orvo::test {
namespace {

TEST(SamplePackage, CommittedPackageIsTheBuildersOutput) {
    TempDir temp;
    build_sample_package(temp / "sample.orvochar");
    const auto committed = source_dir() / "examples" / "sample-walker.orvochar";
    if (std::getenv("ORVO_UPDATE_SAMPLE_PACKAGE") != nullptr) {
        std::filesystem::copy_file(temp / "sample.orvochar", committed,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_EQ(read_file(committed), read_file(temp / "sample.orvochar"))
        << "rebuild it: ORVO_UPDATE_SAMPLE_PACKAGE=1 manager_sample_package_test";
    auto report = probe::verify_package(committed);
    EXPECT_TRUE(report.find("valid")->as_bool());
}

}  // namespace
}  // namespace orvo::test
