// Pinned identity of the LOD helper this project ships, "helpers/orvo-character-lod".
//
// The build reads the definitions `inline constexpr std::string_view NAME = "value";` of this file
// (helper/fetch_simplifier.cmake, helper/install_pinned.cmake): it checks the npm archive of the
// simplifier before using anything inside it, and the helper it has just made against
// PINNED_HELPER_SHA256. Keep every value a plain string literal in that form.
//
// Re-pinning: the helper's launcher is reproducible for one toolchain (compiler, binutils, C library
// headers, node path), exactly as the validator's. When that toolchain changes on purpose, the build
// stops with the new digest; review it, replace PINNED_HELPER_SHA256 and commit.
#pragma once

#include <string_view>

namespace orvo::lod {

// The npm release of the simplification library the helper runs (its version "1.2" in outputs).
inline constexpr std::string_view MESHOPTIMIZER_NPM_VERSION = "1.2.0";
// SHA-256 of the published archive meshoptimizer-1.2.0.tgz.
inline constexpr std::string_view MESHOPTIMIZER_ARCHIVE_SHA256 =
    "33cbc8461420e2e8fac055be41d19e7a8c2e0322527690e3165e327758e86187";
// SHA-256 of package/meshopt_simplifier.js inside it, the only file of the archive the helper uses.
inline constexpr std::string_view MESHOPTIMIZER_SIMPLIFIER_SHA256 =
    "c77634874ca565e1445bbb140c1a626ae8f4c71d7fa69e332806955fb1337824";
// SHA-256 of the helper executable built for linux-x86_64.
inline constexpr std::string_view PINNED_HELPER_SHA256 =
    "6007676b388051c5261cf6a857275c337b43e012405d07815ef75e4f2f40aa19";

}  // namespace orvo::lod
