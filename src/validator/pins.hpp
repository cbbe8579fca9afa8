// Pinned identity of the glTF Validator builds the tool accepts.
//
// The build reads the definitions `inline constexpr std::string_view NAME = "value";` of this file
// (launcher/install_pinned.cmake): it checks the launcher it has just made against
// PINNED_BUILD_SHA256_LINUX_X86_64 and writes OFFICIAL_ARCHIVE_SHA256_LINUX_X86_64, VALIDATOR_VERSION and
// VALIDATOR_COMMIT into the build manifest. Keep every value a plain string literal in that form.
//
// Re-pinning: the linux-x86_64 launcher is reproducible for one toolchain (compiler, binutils, C library
// headers, node's path and version: it embeds a code cache that node made). When that toolchain changes on
// purpose, the build stops with the new digest; run scripts/repin-validator.sh BUILD_DIR, review the change
// to this file and commit it.
#pragma once

#include <string_view>

namespace orvo::validator {

// The only validator version accepted, and the upstream source commit its tag names.
inline constexpr std::string_view VALIDATOR_VERSION = "2.0.0-dev.3.10";
inline constexpr std::string_view VALIDATOR_COMMIT = "bcd52cc4ba5f333b2999a58f67cc05ddf28b4fb1";

// linux-x86_64: the launcher this project builds around the validator's published JavaScript build.
inline constexpr std::string_view PINNED_BUILD_SHA256_LINUX_X86_64 =
    "62666a521ca8603cb45a845b64ee5a8aeec8153aa6c49723b7e17e9c794649f8";
// SHA-256 of the published npm archive gltf-validator-2.0.0-dev.3.10.tgz that the launcher's bundle
// comes from (110015 bytes; the build checks it before using anything inside).
inline constexpr std::string_view OFFICIAL_ARCHIVE_SHA256_LINUX_X86_64 =
    "4e03dbdc3bc0d1342afd5d2d7ae341a7e3474502ccb872b02dbbaddaee0fdec6";

// Placeholders: no build is shipped for these targets yet. An all-zero digest is the SHA-256 of no
// known file, so an official windows-x86_64 executable can never match it; a darwin-arm64 manifest
// must name these exact values. Replace them with the real digests when such a build is made.
inline constexpr std::string_view PINNED_BUILD_SHA256_WINDOWS_X86_64 =
    "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::string_view OFFICIAL_ARCHIVE_SHA256_WINDOWS_X86_64 =
    "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::string_view PINNED_BUILD_SHA256_DARWIN_ARM64 =
    "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::string_view SOURCE_ARCHIVE_SHA256 =
    "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::string_view DART_VERSION = "2.19.6";
inline constexpr std::string_view DART_MACOS_ARM64_ARCHIVE_SHA256 =
    "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::string_view PUBSPEC_LOCK_SHA256 =
    "0000000000000000000000000000000000000000000000000000000000000000";

}  // namespace orvo::validator
