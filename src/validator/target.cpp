/*
 * Maps platform names and executable headers onto target ids, and looks ids up in a fixed table of
 * three supported targets. target_id takes the names from uname and normalises them through
 * _target_from_names. _binary_target reads at most BINARY_PROBE_BYTES of an executable and tries
 * the Mach-O, ELF and PE parsers in that order. Each parser returns nothing when the head is not
 * its format. Format detection can yield ids that find_target does not know, such as "linux-arm64"
 * or "windows-arm64".
 */
#include "validator/target.hpp"

#include <sys/utsname.h>

#include <cstdint>

#include "foundation/file_read.hpp"
#include "validator/constants.hpp"
#include "validator/errors.hpp"
#include "validator/pins.hpp"

namespace orvo::validator {
namespace {

// This order is the order supported_targets returns; only the two official releases carry an
// archive digest.
constexpr std::array<TargetInfo, 3> TARGETS = {{
    {"linux-x86_64", Distribution::official_release, "gltf_validator", PINNED_BUILD_SHA256_LINUX_X86_64,
     OFFICIAL_ARCHIVE_SHA256_LINUX_X86_64},
    {"windows-x86_64", Distribution::official_release, "gltf_validator.exe", PINNED_BUILD_SHA256_WINDOWS_X86_64,
     OFFICIAL_ARCHIVE_SHA256_WINDOWS_X86_64},
    {"darwin-arm64", Distribution::pinned_source_build, "gltf_validator", PINNED_BUILD_SHA256_DARWIN_ARM64,
     std::nullopt},
}};

// Only the bytes A to Z change, independent of locale; other bytes, including non-ASCII UTF-8,
// pass through unchanged.
std::string lowercase_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Explicit little-endian and big-endian readers over the probed head; callers check the length.
std::uint32_t u32_le(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Byte i is shifted left by 8*i, so the bytes 01 00 00 00 read as 1.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

std::uint16_t u16_ordered(std::string_view bytes, std::size_t at, bool little_endian) {
    auto b0 = static_cast<unsigned char>(bytes[at]);
    auto b1 = static_cast<unsigned char>(bytes[at + 1]);
    // Example: the bytes 3E 00 read as 62 little-endian and as 0x3E00 big-endian.
    return static_cast<std::uint16_t>(little_endian ? (b0 | (b1 << 8)) : ((b0 << 8) | b1));
}

// Mach-O: 64-bit little-endian magic, CPU type at offset 4.
constexpr std::string_view MACHO_MAGIC_64 = "\xCF\xFA\xED\xFE";
constexpr std::size_t MACHO_MIN_BYTES = 12;
constexpr std::uint32_t MACHO_CPU_X86_64 = 0x01000007;
constexpr std::uint32_t MACHO_CPU_ARM64 = 0x0100000C;
// ELF: class at 4 (2 = 64-bit), data at 5 (1 little-endian, 2 big-endian), machine at 18.
constexpr std::string_view ELF_MAGIC =
    "\x7F"
    "ELF";
// Twenty bytes reach the end of the two-byte machine field at offset 18.
constexpr std::size_t ELF_MIN_BYTES = 20;
constexpr unsigned char ELF_CLASS_64 = 2;
constexpr std::uint16_t ELF_MACHINE_X86_64 = 62;
constexpr std::uint16_t ELF_MACHINE_AARCH64 = 183;
// PE: "MZ", the PE header offset at 60, "PE\0\0" there and the machine 4 bytes after it.
constexpr std::size_t PE_MIN_BYTES = 64;
constexpr std::size_t PE_OFFSET_FIELD = 60;
constexpr std::size_t PE_SIGNATURE_AND_MACHINE_BYTES = 6;
constexpr std::uint16_t PE_MACHINE_AMD64 = 0x8664;
constexpr std::uint16_t PE_MACHINE_ARM64 = 0xAA64;

std::optional<std::string> macho_target(std::string_view head) {
    if (head.size() < MACHO_MIN_BYTES || head.substr(0, 4) != MACHO_MAGIC_64) return std::nullopt;
    switch (u32_le(head, 4)) {
        case MACHO_CPU_X86_64: return "darwin-x86_64";
        case MACHO_CPU_ARM64: return "darwin-arm64";
        default: return std::nullopt;
    }
}

std::optional<std::string> elf_target(std::string_view head) {
    if (head.size() < ELF_MIN_BYTES || head.substr(0, 4) != ELF_MAGIC) return std::nullopt;
    if (static_cast<unsigned char>(head[4]) != ELF_CLASS_64) return std::nullopt;
    const auto order = static_cast<unsigned char>(head[5]);
    // Any other data byte is not a valid byte order, so the head is not taken as ELF.
    if (order != 1 && order != 2) return std::nullopt;
    // Order 1 selects little-endian, so a little-endian x86-64 ELF stores 62 as the bytes 3E 00.
    switch (u16_ordered(head, 18, order == 1)) {
        case ELF_MACHINE_X86_64: return "linux-x86_64";
        case ELF_MACHINE_AARCH64: return "linux-arm64";
        default: return std::nullopt;
    }
}

std::optional<std::string> pe_target(std::string_view head) {
    // Sixty-four bytes cover the four-byte offset field at 60, read next.
    if (head.size() < PE_MIN_BYTES || head.substr(0, 2) != "MZ") return std::nullopt;
    const std::uint32_t offset = u32_le(head, PE_OFFSET_FIELD);
    // Compare by subtraction from the known size: the offset is untrusted.
    if (head.size() < PE_SIGNATURE_AND_MACHINE_BYTES || offset > head.size() - PE_SIGNATURE_AND_MACHINE_BYTES) {
        return std::nullopt;
    }
    // substr cannot throw here, because offset is at most the size minus six.
    if (head.substr(offset, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
    switch (u16_ordered(head, offset + 4, true)) {
        case PE_MACHINE_AMD64: return "windows-x86_64";
        case PE_MACHINE_ARM64: return "windows-arm64";
        default: return std::nullopt;
    }
}

}  // namespace

const std::array<TargetInfo, 3>& supported_targets() {
    return TARGETS;
}

const TargetInfo* find_target(std::string_view id) {
    for (const auto& target : TARGETS) {
        if (target.id == id) return &target;
    }
    return nullptr;
}

std::string_view distribution_name(Distribution distribution) {
    return distribution == Distribution::official_release ? "official-release" : "pinned-source-build";
}

std::string_view executable_name_for(std::string_view target_id) {
    // Only the prefix is tested, so an id outside the table, such as "windows-arm64", also gets
    // the .exe name.
    return target_id.starts_with("windows-") ? "gltf_validator.exe" : "gltf_validator";
}

std::string _target_from_names(std::string_view system, std::string_view machine) {
    std::string machine_name = lowercase_ascii(machine);
    // Example: the names "Linux" and "AMD64" become "linux-x86_64", and "Darwin" with "aarch64"
    // becomes "darwin-arm64".
    if (machine_name == "amd64" || machine_name == "x86-64") machine_name = "x86_64";
    if (machine_name == "aarch64") machine_name = "arm64";
    std::string target = lowercase_ascii(system) + "-" + machine_name;
    // The combined id must be in the table, so a platform such as "linux-arm64" is refused here,
    // although binary detection can name it.
    if (find_target(target) == nullptr) throw ValidatorError("unsupported glTF Validator target: " + target);
    return target;
}

std::string target_id() {
    struct utsname names {};
    if (::uname(&names) != 0) throw ValidatorError("unsupported glTF Validator target: unknown");
    return _target_from_names(names.sysname, names.machine);
}

std::string _binary_target_of(std::string_view head) {
    // The three formats begin with different magic bytes, so at most one parser can match; the
    // order only decides which is tried first.
    if (auto target = macho_target(head)) return *target;
    if (auto target = elf_target(head)) return *target;
    if (auto target = pe_target(head)) return *target;
    throw ValidatorError("glTF Validator executable has an unknown binary format");
}

std::string _binary_target(const std::filesystem::path& executable) {
    const FileDescriptor file = open_for_reading(executable, Links::follow);
    std::string head(BINARY_PROBE_BYTES, '\0');
    // The string is shrunk to the bytes actually read, so a short file yields a short head, which
    // the parsers' minimum-size checks refuse when it is too small.
    head.resize(read_up_to(file, executable, head.data(), head.size()));
    return _binary_target_of(head);
}

}  // namespace orvo::validator
