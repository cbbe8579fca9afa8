/*
 * Tests for finding and checking the validator installation. `_resolve_installation` takes an
 * explicit executable/manifest pair, the raw ORVO_GLTF_VALIDATOR value, the running tool's path
 * and a macOS flag, and picks the first source that applies. `verify_installation` then checks, in
 * a fixed order, the target name, the executable file and its binary format, the manifest's size,
 * syntax and exact key set, and each manifest value against the pins, returning the parsed
 * manifest on success. The tests match exact error texts, so any reworded message or reordered
 * check shows up here.
 */
#include "validator/installation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/json.hpp"
#include "support/paths.hpp"
#include "validator/digest.hpp"
#include "validator/errors.hpp"
#include "validator/pins.hpp"
#include "validator/support/validator_fixtures.hpp"

namespace orvo::validator {
namespace {

namespace fs = std::filesystem;

// Returns the `what()` text of a `ValidatorError` thrown by the action; other exception types
// propagate and fail the test. The sentinel text makes a missing throw show up as a readable
// mismatch.
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const ValidatorError& error) {
        return error.what();
    }
    return "(no ValidatorError)";
}

// ---- resolution ----

TEST(ResolveInstallation, ExplicitPathsComeTogetherAndAbsolute) {
    // Supplying only one of the two explicit paths is refused, in either order.
    EXPECT_EQ(message_of([] { _resolve_installation(fs::path("/a/v"), std::nullopt, nullptr, std::nullopt, false); }),
              "validator executable and manifest must be supplied together");
    EXPECT_EQ(message_of([] { _resolve_installation(std::nullopt, fs::path("/a/m"), nullptr, std::nullopt, false); }),
              "validator executable and manifest must be supplied together");
    // Both paths are supplied here, so the check reached is absoluteness; a relative executable is
    // refused.
    EXPECT_EQ(message_of([] { _resolve_installation(fs::path("v"), fs::path("/a/m"), nullptr, std::nullopt, false); }),
              "explicit validator paths must be absolute");
    // The explicit pair wins even though an environment value is also given.
    auto explicit_paths = _resolve_installation(fs::path("/a/v"), fs::path("/b/m.json"), "/env/v", std::nullopt, false);
    EXPECT_EQ(explicit_paths.executable, "/a/v");
    EXPECT_EQ(explicit_paths.manifest, "/b/m.json");
}

TEST(ResolveInstallation, EnvironmentVariableThenPackagedToolThenNothing) {
    test::TempDir dir;
    fs::create_directories(dir / "tool" / "validators");
    test::write_file(dir / "tool" / "orvo-character", "");
    const fs::path tool = dir / "tool" / "orvo-character";

    // The environment value becomes the executable as is, and the manifest is that same path with
    // ".manifest.json" appended.
    auto from_env = _resolve_installation(std::nullopt, std::nullopt, "/opt/v/gltf_validator", tool, false);
    EXPECT_EQ(from_env.executable, "/opt/v/gltf_validator");
    EXPECT_EQ(from_env.manifest, "/opt/v/gltf_validator.manifest.json");

    // Empty counts as unset; a relative value fails even when the file exists.
    auto packaged = _resolve_installation(std::nullopt, std::nullopt, "", tool, false);
    // With no usable environment value, the packaged layout is used: the "validators" folder
    // beside the tool, under the canonical form of the temporary directory.
    EXPECT_EQ(packaged.executable, fs::canonical(dir.path()) / "tool" / "validators" / "gltf_validator");
    EXPECT_EQ(packaged.manifest, fs::canonical(dir.path()) / "tool" / "validators" / "gltf_validator.manifest.json");
    // A non-empty relative value does not fall back to the packaged tool; it is refused outright.
    EXPECT_EQ(message_of([&] { _resolve_installation(std::nullopt, std::nullopt, "orvo-character", tool, false); }),
              "ORVO_GLTF_VALIDATOR must be an absolute path");

    const std::string development =
        "the source importer requires ORVO_GLTF_VALIDATOR to name the absolute pinned validator executable";
    // With neither a variable nor a tool path, resolution fails with the development message.
    EXPECT_EQ(message_of([] { _resolve_installation(std::nullopt, std::nullopt, nullptr, std::nullopt, false); }),
              development);
    fs::create_directories(dir / "bare");
    test::write_file(dir / "bare" / "orvo-character", "");
    // A tool with no "validators" folder beside it is not a packaged install, so resolution fails
    // the same way.
    EXPECT_EQ(message_of([&] {
                  _resolve_installation(std::nullopt, std::nullopt, nullptr, dir / "bare" / "orvo-character", false);
              }),
              development);
}

TEST(ResolveInstallation, PackagedToolStartedThroughALinkLooksBesideTheLinkTarget) {
    test::TempDir dir;
    fs::create_directories(dir / "tool" / "validators");
    test::write_file(dir / "tool" / "orvo-character", "");
    fs::create_directories(dir / "bin" / "validators");  // beside the link: must not be used
    fs::create_symlink(dir / "tool" / "orvo-character", dir / "bin" / "orvo");
    auto resolved = _resolve_installation(std::nullopt, std::nullopt, nullptr, dir / "bin" / "orvo", false);
    EXPECT_EQ(resolved.executable, fs::canonical(dir / "tool") / "validators" / "gltf_validator");
    // The tool directory is the canonical folder of the link target, not the folder holding the
    // link.
    EXPECT_EQ(_packaged_tool_directory_of(dir / "bin" / "orvo"), fs::canonical(dir / "tool"));
}

TEST(ResolveInstallation, MacosBundleManifestOnlyWhenTheSiblingIsMissing) {
    test::TempDir dir;
    const fs::path contents = dir / "Tool.app" / "Contents";
    fs::create_directories(contents / "MacOS" / "deep");
    fs::create_directories(contents / "Resources" / "ThirdParty");
    const fs::path executable = contents / "MacOS" / "deep" / "gltf_validator";
    test::write_file(executable, "");
    const std::string env = executable.string();

    // No bundle manifest yet: the missing sibling is returned (and later reported).
    auto without = _resolve_installation(std::nullopt, std::nullopt, env.c_str(), std::nullopt, true);
    // The macOS flag is set, but no bundle manifest exists, so the sibling path is returned even
    // though that file is missing.
    EXPECT_EQ(without.manifest, contents / "MacOS" / "deep" / "gltf_validator.manifest.json");

    test::write_file(contents / "Resources" / "ThirdParty" / "GltfValidator-MANIFEST.json", "{}");
    auto bundled = _resolve_installation(std::nullopt, std::nullopt, env.c_str(), std::nullopt, true);
    // The executable sits two levels below Contents, in MacOS/deep, yet the manifest under the
    // Contents/Resources/ThirdParty folder is still found.
    EXPECT_EQ(bundled.manifest, fs::canonical(contents) / "Resources" / "ThirdParty" / "GltfValidator-MANIFEST.json");
    // Off macOS the bundle is never consulted.
    EXPECT_EQ(_resolve_installation(std::nullopt, std::nullopt, env.c_str(), std::nullopt, false).manifest,
              without.manifest);

    // Once a sibling manifest exists, it wins over the bundle manifest even with the macOS flag
    // set.
    test::write_file(contents / "MacOS" / "deep" / "gltf_validator.manifest.json", "{}");
    EXPECT_EQ(_resolve_installation(std::nullopt, std::nullopt, env.c_str(), std::nullopt, true).manifest,
              without.manifest);
}

TEST(ResolveInstallation, PublicFormReadsTheEnvironmentAndThisProcess) {
    // `tool_is_frozen` is false here, so only the environment variable can supply a location.
    EXPECT_FALSE(tool_is_frozen());  // a test program is not the packaged tool
    test::ScopedEnvironment env("ORVO_GLTF_VALIDATOR", "/x/gltf_validator");
    EXPECT_EQ(resolve_installation().manifest, "/x/gltf_validator.manifest.json");
    // Unsetting the variable leaves no source, so the public form raises the development message.
    env.set("ORVO_GLTF_VALIDATOR", std::nullopt);
    EXPECT_EQ(message_of([] { resolve_installation(); }),
              "the source importer requires ORVO_GLTF_VALIDATOR to name the absolute pinned validator executable");
}

// ---- verification ----

// A private copy of the shipped installation that a test may damage.
class VerifyInstallation : public ::testing::Test {
   protected:
    // Copies the shipped validator so a test can damage its own copy, and sets the execute bits on
    // it. The manifest written beside it comes from the shipped build manifest.
    void SetUp() override {
        fs::copy_file(test::shipped_validator(), executable);
        fs::permissions(executable, fs::perms::owner_all);
        manifest_object = test::shipped_build_manifest();
        write_manifest(manifest_object);
    }

    void write_manifest(const JsonValue& value) { test::write_file(manifest, report_json_text(value)); }

    // Returns a copy with one key replaced, so every case starts from the untouched shipped
    // manifest.
    JsonValue with(std::string_view key, JsonValue value) const {
        JsonValue copy = manifest_object;
        copy.set(key, std::move(value));
        return copy;
    }

    std::string verify_message(const std::optional<std::string>& target = std::nullopt) {
        return message_of([&] { verify_installation(executable, manifest, target); });
    }

    // `dir` must be declared before `executable` and `manifest`: members initialise in declaration
    // order, and those two paths are built from it.
    test::TempDir dir;
    fs::path executable = dir / "gltf_validator";
    fs::path manifest = dir / "gltf_validator.manifest.json";
    JsonValue manifest_object;
};

TEST_F(VerifyInstallation, AcceptsTheShippedBuildAndReturnsItsManifest) {
    // On success, the parsed manifest is returned, equal to the object that was written.
    EXPECT_EQ(verify_installation(executable, manifest), manifest_object);
    EXPECT_EQ(verify_installation(test::shipped_validator(), test::shipped_manifest(), "linux-x86_64"),
              manifest_object);
    // The shipped manifest names the linux-x86_64 pin, so these fixture tests assume that build.
    EXPECT_EQ(manifest_object.find("executable_sha256")->as_string(), PINNED_BUILD_SHA256_LINUX_X86_64);
}

TEST_F(VerifyInstallation, OneChangedByteOfTheLauncherIsRefused) {
    std::string bytes = test::read_file(executable);
    // Flips the lowest bit of the middle byte, so the file's size is unchanged and only its digest
    // differs.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    test::write_file(executable, bytes);
    // "expected" is the digest of the file as it now is, and "found" is the value the manifest
    // states, so the file is checked against its manifest first.
    EXPECT_EQ(verify_message(), "glTF Validator manifest executable_sha256 mismatch: expected '" + sha256_bytes(bytes) +
                                    "', found '" + std::string(PINNED_BUILD_SHA256_LINUX_X86_64) + "'");
    // A manifest rewritten to state the tampered file's digest still fails against the pin.
    write_manifest(with("executable_sha256", sha256_bytes(bytes)));
    // The second layer: the manifest now agrees with the file, but the digest is also compared
    // with the compiled-in pin.
    EXPECT_EQ(verify_message(), "official glTF Validator executable bytes differ from the pin");
}

TEST_F(VerifyInstallation, ExecutableChecksInOrder) {
    // An unknown target name is refused before the file is looked at. A known target whose format
    // differs from this file fails on architecture.
    EXPECT_EQ(verify_message("linux-arm64"), "unsupported expected validator target: linux-arm64");
    EXPECT_EQ(verify_message("darwin-arm64"), "glTF Validator executable architecture is wrong");

    fs::permissions(executable, fs::perms::owner_read | fs::perms::owner_write);
    // With the execute bits cleared, the file is refused as not executable.
    EXPECT_EQ(verify_message(), "glTF Validator executable is not executable");
    fs::permissions(executable, fs::perms::owner_all);

    test::write_file(dir / "script", "#!/bin/sh\nexit 0\n");
    fs::permissions(dir / "script", fs::perms::owner_all);
    // A shebang script is executable but is no known binary format.
    EXPECT_EQ(message_of([&] { verify_installation(dir / "script", manifest); }),
              "glTF Validator executable has an unknown binary format");

    // Patches the two-byte little-endian machine field at offset 18: low byte 183, high byte 0.
    std::string arm64 = test::read_file(executable);
    arm64[18] = static_cast<char>(183);  // e_machine: AArch64
    arm64[19] = 0;
    test::write_file(dir / "arm64", arm64);
    fs::permissions(dir / "arm64", fs::perms::owner_all);
    EXPECT_EQ(message_of([&] { verify_installation(dir / "arm64", manifest); }),
              "glTF Validator executable architecture is wrong");

    fs::create_symlink(executable, dir / "link");
    fs::create_directory(dir / "folder");
    // A symlink (even to the valid executable), a directory and a missing path all fail the same
    // regular-file check.
    for (const char* name : {"link", "folder", "missing"}) {
        EXPECT_EQ(message_of([&] { verify_installation(dir / name, manifest); }),
                  "glTF Validator executable must be a regular file")
            << name;
    }
}

TEST_F(VerifyInstallation, ManifestFileSizeAndSyntax) {
    const std::string regular = "glTF Validator manifest must be a regular file";
    EXPECT_EQ(message_of([&] { verify_installation(executable, dir / "missing.json"); }), regular);
    fs::create_symlink(manifest, dir / "link.json");
    EXPECT_EQ(message_of([&] { verify_installation(executable, dir / "link.json"); }), regular);

    const std::string text = report_json_text(manifest_object);
    // Trailing spaces pad the manifest to exactly 65536 bytes, which is still accepted; one byte
    // more is refused.
    test::write_file(manifest, text + std::string(65536 - text.size(), ' '));
    EXPECT_EQ(verify_installation(executable, manifest), manifest_object);  // exactly 65536 bytes
    test::write_file(manifest, text + std::string(65537 - text.size(), ' '));
    EXPECT_EQ(verify_message(), "glTF Validator manifest size is invalid");
    // An empty file fails on size before any parsing.
    test::write_file(manifest, "");
    EXPECT_EQ(verify_message(), "glTF Validator manifest size is invalid");
    test::write_file(manifest, "{\"schema\": ");
    EXPECT_EQ(verify_message(), "glTF Validator manifest is not strict UTF-8 JSON");
    test::write_file(manifest, "[]");
    EXPECT_EQ(verify_message(), "glTF Validator manifest root must be an object");
}

TEST_F(VerifyInstallation, KeySetMustBeExactlyTheFourteenKeys) {
    JsonValue changed = manifest_object;
    // `schema` is also changed, but the key-set check comes first, so its value is never reached.
    changed.erase("commit");
    changed.set("zeta", 1);
    changed.set("extra", true);
    changed.set("schema", "not even compared");
    write_manifest(changed);
    // Both lists are sorted, so "extra" comes before "zeta" even though "zeta" was added first.
    EXPECT_EQ(verify_message(), "glTF Validator manifest keys differ (missing=['commit'], extra=['extra', 'zeta'])");
    changed = manifest_object;
    changed.set("it's", 1);
    write_manifest(changed);
    // A key that contains a single quote is printed inside double quotes instead.
    EXPECT_EQ(verify_message(), "glTF Validator manifest keys differ (missing=[], extra=[\"it's\"])");
}

TEST_F(VerifyInstallation, EachValueMismatchNamesItsKeyAndBothValues) {
    const std::string size = manifest_object.find("executable_bytes")->integer_decimal();
    const std::string pin(PINNED_BUILD_SHA256_LINUX_X86_64);
    const std::string archive(OFFICIAL_ARCHIVE_SHA256_LINUX_X86_64);
    // A value of digest length that matches none of the pins.
    const std::string other(64, 'a');
    struct Case {
        const char* key;
        JsonValue value;
        std::string message;
    };
    const Case cases[] = {
        {"schema", "orvo-gltf-validator-build-v2",
         "schema mismatch: expected 'orvo-gltf-validator-build-v1', found 'orvo-gltf-validator-build-v2'"},
        {"version", "2.0.0-dev.3.9", "version mismatch: expected '2.0.0-dev.3.10', found '2.0.0-dev.3.9'"},
        {"commit", other, "commit mismatch: expected '" + std::string(VALIDATOR_COMMIT) + "', found '" + other + "'"},
        {"target", "darwin-arm64", "target mismatch: expected 'linux-x86_64', found 'darwin-arm64'"},
        {"executable", "gltf_validator.exe",
         "executable mismatch: expected 'gltf_validator', found 'gltf_validator.exe'"},
        {"executable_bytes", 1, "executable_bytes mismatch: expected " + size + ", found 1"},
        {"executable_bytes", std::stod(size), "executable_bytes mismatch: expected " + size + ", found " + size + ".0"},
        {"executable_bytes", size, "executable_bytes mismatch: expected " + size + ", found '" + size + "'"},
        {"executable_sha256", other, "executable_sha256 mismatch: expected '" + pin + "', found '" + other + "'"},
        {"build_executable_sha256", other,
         "build_executable_sha256 mismatch: expected '" + pin + "', found '" + other + "'"},
        {"distribution", "pinned-source-build",
         "distribution mismatch: expected 'official-release', found 'pinned-source-build'"},
        {"archive_sha256", nullptr, "archive_sha256 mismatch: expected '" + archive + "', found null"},
        {"source_archive_sha256", other, "source_archive_sha256 mismatch: expected null, found '" + other + "'"},
        {"dart_version", "2.19.6", "dart_version mismatch: expected null, found '2.19.6'"},
        {"dart_sdk_archive_sha256", JsonValue::array(), "dart_sdk_archive_sha256 mismatch: expected null, found []"},
        {"pubspec_lock_sha256", false, "pubspec_lock_sha256 mismatch: expected null, found false"},
    };
    for (const Case& c : cases) {
        write_manifest(with(c.key, c.value));
        EXPECT_EQ(verify_message(), "glTF Validator manifest " + c.message) << c.key;
    }
    // The first difference in the fixed order is the one reported.
    JsonValue two = with("pubspec_lock_sha256", "x");
    two.set("version", "x");
    write_manifest(two);
    EXPECT_EQ(verify_message(), "glTF Validator manifest version mismatch: expected '2.0.0-dev.3.10', found 'x'");
}

// Installations of the two other targets: only their format is checked, so headers are enough.
JsonValue manifest_for(const fs::path& executable, const std::string& target, bool official) {
    JsonValue value = JsonValue::object();
    const std::string bytes = test::read_file(executable);
    value.set("schema", "orvo-gltf-validator-build-v1");
    value.set("version", VALIDATOR_VERSION);
    value.set("commit", VALIDATOR_COMMIT);
    value.set("target", target);
    value.set("executable", executable.filename().string());
    value.set("executable_bytes", static_cast<std::int64_t>(bytes.size()));
    value.set("executable_sha256", sha256_bytes(bytes));
    value.set("build_executable_sha256",
              official ? PINNED_BUILD_SHA256_WINDOWS_X86_64 : PINNED_BUILD_SHA256_DARWIN_ARM64);
    value.set("distribution", official ? "official-release" : "pinned-source-build");
    value.set("archive_sha256", official ? JsonValue(OFFICIAL_ARCHIVE_SHA256_WINDOWS_X86_64) : JsonValue());
    value.set("source_archive_sha256", official ? JsonValue() : JsonValue(SOURCE_ARCHIVE_SHA256));
    value.set("dart_version", official ? JsonValue() : JsonValue(DART_VERSION));
    value.set("dart_sdk_archive_sha256", official ? JsonValue() : JsonValue(DART_MACOS_ARM64_ARCHIVE_SHA256));
    value.set("pubspec_lock_sha256", official ? JsonValue() : JsonValue(PUBSPEC_LOCK_SHA256));
    return value;
}

// A source build may hold any bytes its manifest describes, while an official build's file digest
// must equal the pin.
TEST(VerifyOtherTargets, SourceBuildIsBoundByItsManifestOfficialBuildByThePin) {
    test::TempDir dir;
    std::string macho(64, '\0');
    // Only the leading header bytes are set; the rest are zeros, followed by arbitrary content.
    macho.replace(0, 8, std::string("\xCF\xFA\xED\xFE\x0C\x00\x00\x01", 8));
    test::write_file(dir / "gltf_validator", macho + "any bytes of this build");
    fs::permissions(dir / "gltf_validator", fs::perms::owner_all);
    const JsonValue darwin = manifest_for(dir / "gltf_validator", "darwin-arm64", false);
    test::write_file(dir / "gltf_validator.manifest.json", report_json_text(darwin));
    // Accepted even though the file's digest equals no pin.
    EXPECT_EQ(report_json_text(
                  verify_installation(dir / "gltf_validator", dir / "gltf_validator.manifest.json", "darwin-arm64")),
              report_json_text(darwin));

    std::string pe(128, '\0');
    pe.replace(0, 2, "MZ");
    // The four bytes at offset 60 hold 64, the offset where the signature and the two bytes after
    // it are written.
    pe.replace(60, 4, std::string("\x40\x00\x00\x00", 4));
    pe.replace(64, 6, std::string("PE\0\0\x64\x86", 6));
    test::write_file(dir / "gltf_validator.exe", pe);
    fs::permissions(dir / "gltf_validator.exe", fs::perms::owner_all);
    test::write_file(dir / "gltf_validator.exe.manifest.json",
                     report_json_text(manifest_for(dir / "gltf_validator.exe", "windows-x86_64", true)));
    // The format check passes, but this official build's bytes are not the pinned bytes.
    EXPECT_EQ(message_of([&] {
                  verify_installation(dir / "gltf_validator.exe", dir / "gltf_validator.exe.manifest.json",
                                      "windows-x86_64");
              }),
              "official glTF Validator executable bytes differ from the pin");
}

TEST(Digests, BytesAndChunkedFileAgree) {
    // A fixed known digest of the three bytes "abc".
    EXPECT_EQ(sha256_bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Larger than one 1 MiB chunk.
    const fs::path model = test::corpus_dir() / "glb" / "babylon" / "emoji_heart.glb";
    // Guards the test's premise that the file spans more than one 1 MiB read chunk.
    ASSERT_GT(fs::file_size(model), 1048576u);
    EXPECT_EQ(sha256_file(model), sha256_bytes(test::read_file(model)));
    test::TempDir dir;
    test::write_file(dir / "empty", "");
    // An empty file hashes like empty bytes.
    EXPECT_EQ(sha256_file(dir / "empty"), sha256_bytes(""));
    // A missing file raises a filesystem error, not a `ValidatorError`.
    EXPECT_THROW(sha256_file(dir / "missing"), fs::filesystem_error);
}

}  // namespace
}  // namespace orvo::validator
