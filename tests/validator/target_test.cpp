/*
 * Checks how a validator target id is chosen. It maps system and machine names through their
 * aliases, reads the running platform, and looks ids up in the target table. It also classifies
 * the first bytes of an executable's header. Accepted headers map to a target id, and each refused
 * head raises one and the same ValidatorError message.
 */
#include "validator/target.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/paths.hpp"
#include "validator/errors.hpp"

namespace orvo::validator {
namespace {

using ::testing::HasSubstr;

TEST(TargetId, MapsSystemAndMachineNamesThroughAliases) {
    struct Case {
        const char* system;
        const char* machine;
        const char* target;
    };
    // Different spellings of one machine collapse to one id, such as AMD64 and x86_64 on Linux.
    for (const Case& c : {Case{"Linux", "x86_64", "linux-x86_64"}, Case{"Linux", "AMD64", "linux-x86_64"},
                          Case{"Windows", "AMD64", "windows-x86_64"}, Case{"Windows", "x86-64", "windows-x86_64"},
                          Case{"Darwin", "arm64", "darwin-arm64"}, Case{"Darwin", "aarch64", "darwin-arm64"}}) {
        EXPECT_EQ(_target_from_names(c.system, c.machine), c.target) << c.system << " " << c.machine;
    }
    // These pairs still form a well-spelled id (FreeBSD with amd64 becomes freebsd-x86_64), but
    // that id has no table entry, and the error quotes it.
    for (const auto& [system, machine, target] :
         {std::tuple{"Linux", "aarch64", "linux-arm64"}, std::tuple{"Darwin", "x86_64", "darwin-x86_64"},
          std::tuple{"FreeBSD", "amd64", "freebsd-x86_64"}}) {
        try {
            _target_from_names(system, machine);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << target;
        } catch (const ValidatorError& error) {
            EXPECT_EQ(error.what(), std::string("unsupported glTF Validator target: ") + target);
        }
    }
}

TEST(TargetId, RunningPlatformIsLinuxX8664) {
    // Holds only where the suite runs on Linux x86_64.
    EXPECT_EQ(target_id(), "linux-x86_64");
}

TEST(TargetTable, DistributionsAndExecutableNames) {
    EXPECT_EQ(find_target("linux-x86_64")->distribution, Distribution::official_release);
    EXPECT_EQ(find_target("windows-x86_64")->executable, "gltf_validator.exe");
    EXPECT_EQ(find_target("darwin-arm64")->distribution, Distribution::pinned_source_build);
    // A source-built target carries no official archive digest.
    EXPECT_FALSE(find_target("darwin-arm64")->official_archive_sha256.has_value());
    EXPECT_EQ(find_target("linux-arm64"), nullptr);
    // A name comes back even for ids that find_target lacks, as linux-arm64 shows.
    EXPECT_EQ(executable_name_for("windows-arm64"), "gltf_validator.exe");
    EXPECT_EQ(executable_name_for("linux-arm64"), "gltf_validator");
}

std::string bytes_with(std::size_t size, std::initializer_list<std::pair<std::size_t, std::string>> patches) {
    // A zero-filled buffer of the given size with each patch written at its offset, so a header
    // can be laid out field by field.
    std::string bytes(size, '\0');
    for (const auto& [at, patch] : patches) bytes.replace(at, patch.size(), patch);
    return bytes;
}

std::string le32(std::uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

TEST(BinaryTarget, DetectsTheSixKnownTargets) {
    // Split in two because E and F are hex digits: a single "\x7FELF" literal would swallow them
    // into the escape.
    const std::string elf =
        "\x7F"
        "ELF";
    struct Case {
        const char* name;
        std::string head;
        const char* target;
    };
    // Sizes are the least each format needs here: Mach-O 12 bytes, ELF 20 (two bytes at 18), PE
    // the 6-byte signature at the offset stored at byte 60. std::string with a length keeps the
    // embedded NUL bytes.
    const Case cases[] = {
        {"Mach-O x86_64", bytes_with(12, {{0, "\xCF\xFA\xED\xFE"}, {4, le32(0x01000007)}}), "darwin-x86_64"},
        {"Mach-O arm64", bytes_with(12, {{0, "\xCF\xFA\xED\xFE"}, {4, le32(0x0100000C)}}), "darwin-arm64"},
        {"ELF LE x86_64", bytes_with(20, {{0, elf}, {4, "\x02\x01"}, {18, std::string("\x3E\x00", 2)}}),
         "linux-x86_64"},
        {"ELF BE x86_64", bytes_with(20, {{0, elf}, {4, "\x02\x02"}, {18, std::string("\x00\x3E", 2)}}),
         "linux-x86_64"},
        {"ELF LE arm64", bytes_with(20, {{0, elf}, {4, "\x02\x01"}, {18, std::string("\xB7\x00", 2)}}), "linux-arm64"},
        {"PE amd64", bytes_with(128, {{0, "MZ"}, {60, le32(64)}, {64, std::string("PE\0\0\x64\x86", 6)}}),
         "windows-x86_64"},
        {"PE arm64", bytes_with(128, {{0, "MZ"}, {60, le32(64)}, {64, std::string("PE\0\0\x64\xAA", 6)}}),
         "windows-arm64"},
        {"PE header ending at the last byte read",
         bytes_with(70, {{0, "MZ"}, {60, le32(64)}, {64, std::string("PE\0\0\x64\x86", 6)}}), "windows-x86_64"},
    };
    for (const Case& c : cases) EXPECT_EQ(_binary_target_of(c.head), c.target) << c.name;
}

TEST(BinaryTarget, RefusesEverythingElseAsUnknown) {
    const std::string elf =
        "\x7F"
        "ELF";
    struct Case {
        const char* name;
        std::string head;
    };
    // "PE offset beyond the bytes read" needs 4091 + 6 = 4097 bytes of a 4096-byte head; "ELF BE
    // read as LE" marks big-endian but stores the two bytes at 18 in little-endian order.
    const Case cases[] = {
        {"empty", ""},
        {"script", "#!/bin/sh\necho hi\n"},
        {"Mach-O fat", bytes_with(64, {{0, "\xCA\xFE\xBA\xBE"}, {4, le32(0x0100000C)}})},
        {"Mach-O other CPU", bytes_with(12, {{0, "\xCF\xFA\xED\xFE"}, {4, le32(7)}})},
        {"Mach-O too short", bytes_with(11, {{0, "\xCF\xFA\xED\xFE"}, {4, le32(0x0100000C)}})},
        {"ELF 32-bit", bytes_with(20, {{0, elf}, {4, "\x01\x01"}, {18, std::string("\x3E\x00", 2)}})},
        {"ELF bad byte order", bytes_with(20, {{0, elf}, {4, "\x02\x03"}, {18, std::string("\x3E\x00", 2)}})},
        {"ELF BE read as LE", bytes_with(20, {{0, elf}, {4, "\x02\x02"}, {18, std::string("\x3E\x00", 2)}})},
        {"ELF too short", bytes_with(19, {{0, elf}, {4, "\x02\x01"}})},
        {"ELF other machine", bytes_with(20, {{0, elf}, {4, "\x02\x01"}, {18, std::string("\x28\x00", 2)}})},
        {"PE offset beyond the bytes read", bytes_with(4096, {{0, "MZ"}, {60, le32(4091)}})},
        {"PE offset huge", bytes_with(128, {{0, "MZ"}, {60, le32(0xFFFFFFFF)}})},
        {"PE bad signature", bytes_with(128, {{0, "MZ"}, {60, le32(64)}, {64, std::string("PX\0\0\x64\x86", 6)}})},
        {"PE too short", bytes_with(63, {{0, "MZ"}})},
    };
    for (const Case& c : cases) {
        try {
            _binary_target_of(c.head);
            ADD_FAILURE() << c.name;
        } catch (const ValidatorError& error) {
            // Every refusal shares one message, whatever the cause.
            EXPECT_STREQ(error.what(), "glTF Validator executable has an unknown binary format") << c.name;
        }
    }
}

TEST(BinaryTarget, ReadsOnlyTheFirst4096BytesOfAFile) {
    test::TempDir dir;
    // A PE header beyond the first 4096 bytes is not seen.
    std::string pe = bytes_with(8192, {{0, "MZ"}, {60, le32(4096)}, {4096, std::string("PE\0\0\x64\x86", 6)}});
    test::write_file(dir / "far.exe", pe);
    EXPECT_THROW(_binary_target(dir / "far.exe"), ValidatorError);
    // The real thing: this test program itself.
    EXPECT_EQ(_binary_target("/proc/self/exe"), "linux-x86_64");
    // A missing file surfaces as a filesystem error, not as a ValidatorError.
    EXPECT_THROW(_binary_target(dir / "missing"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace orvo::validator
