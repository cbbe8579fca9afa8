/*
 * Checks the pieces of the compiled cache one by one. The string table stores each text once,
 * records pack as little-endian with float rounding, and _assemble and _layout place a fixed
 * 928-byte header, a section table and 16-byte-aligned payloads into one file. Tests read header
 * fields back with le32 at hand-computed offsets. cache_valid and the probe library's header check
 * must agree on which files are valid. The last test gives a minimal but complete set of sections
 * to the independent walk_cache reader, to show that the layout is readable outside the compiler.
 */
#include "compiler/cache_format.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "compiler/compiler.hpp"
#include "compiler/errors.hpp"
#include "compiler/identifiers.hpp"
#include "compiler/records.hpp"
#include "foundation/digest.hpp"
#include "probe/package/cache_header.hpp"
#include "support/cache_reader.hpp"
#include "support/refusal.hpp"

namespace orvo::compiler {
namespace {

using test::literal;
using test::refusal;

// Starts from the highest byte and shifts each lower byte in after it, so the byte at `at` ends up
// least significant. The caller must keep at + 3 within bytes.
std::uint32_t le32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Every byte is set to fill, so the digest shows up in the header as a run of one repeated byte,
// for example 32 bytes of 0xAB at offset 20.
SourceDigest digest_of(std::uint8_t fill) {
    SourceDigest digest;
    digest.fill(fill);
    return digest;
}

TEST(StringTable, StoresEachTextOnceInOrderOfFirstUse) {
    StringTable strings;
    // Offset 0 is the empty text, stored as the single leading NUL.
    EXPECT_EQ(strings.add(""), 0u);
    EXPECT_EQ(strings.bytes(), std::string(1, '\0'));
    EXPECT_EQ(strings.add("hips"), 1u);
    // "hips" and its NUL occupy offsets 1..5, so the next new text starts at 6.
    EXPECT_EQ(strings.add("h\xc3\xa9"), 6u);
    EXPECT_EQ(strings.add("hips"), 1u);
    // A JSON string resolves to the same entry as the identical raw text.
    EXPECT_EQ(strings.add(JsonValue("h\xc3\xa9")), 6u);
    EXPECT_EQ(strings.bytes(), literal("\0hips\0h\xc3\xa9\0"));
}

TEST(StringTable, RefusesWhatTheEngineCannotHold) {
    // The bound counts UTF-8 bytes: 1365 three-byte characters and one ASCII byte are 4096 bytes.
    std::string at_bound;
    // 1365 three-byte characters make 4095 bytes, and the trailing "x" brings the total to the
    // 4096-byte limit.
    for (int i = 0; i < 1365; ++i) at_bound += "\xe2\x82\xac";
    at_bound += "x";
    ASSERT_EQ(at_bound.size(), 4096u);
    StringTable strings;
    EXPECT_EQ(refusal([&] { strings.add(at_bound); }), "accepted");
    EXPECT_EQ(refusal([&] { strings.add(at_bound + "y"); }), "a compiled string exceeds 4096 UTF-8 bytes");
    // The explicit length keeps the embedded NUL inside the string_view.
    EXPECT_EQ(refusal([&] { strings.add(std::string_view("a\0b", 3)); }), "strings must not contain NUL bytes");
    EXPECT_EQ(refusal([&] { strings.add(JsonValue(7)); }), "compiled strings must be text");
    EXPECT_EQ(refusal([&] { strings.add(JsonValue()); }), "compiled strings must be text");
    // A lone 0xFF byte never occurs in valid UTF-8.
    EXPECT_EQ(refusal([&] { strings.add("\xff"); }), "compiled strings must be valid UTF-8");
}

TEST(Records, PackLittleEndianWithSinglePrecisionRounding) {
    VertexRecord vertex;
    // 1 + 2^-24 lies exactly halfway between 1.0 and 1 + 2^-23.
    vertex.position = {0.1, -2.0, 1.0 + std::ldexp(1.0, -24)};  // the last is a tie: rounds to even (1.0)
    vertex.normal = {0.0, 1.0, 0.0};
    vertex.tangent = {1.0, 0.0, 0.0, -1.0};
    // 1 + 3·2^-24 lies halfway between 1 + 2^-23 (odd mantissa) and 1 + 2^-22 (even mantissa).
    vertex.texcoord = {1.0 + 3 * std::ldexp(1.0, -24), 0.5};  // a tie above an odd mantissa rounds up
    vertex.joints = {1, 2, 300, 65535};
    vertex.weights = {1.0, 0.0, 0.0, 0.0};
    const std::string bytes = _pack_records(std::vector{vertex, vertex});
    // A 72-byte vertex breaks down as position 12, normal 12, tangent 16, texcoord 8, four 16-bit
    // joints 8 and weights 16. The tangent's w therefore sits at 36 and the joints start at 48.
    ASSERT_EQ(bytes.size(), 2 * 72u);
    EXPECT_EQ(le32(bytes, 0), 0x3DCCCCCDu);   // 0.1f
    EXPECT_EQ(le32(bytes, 4), 0xC0000000u);   // -2.0f
    EXPECT_EQ(le32(bytes, 8), 0x3F800000u);   // 1.0f
    EXPECT_EQ(le32(bytes, 36), 0xBF800000u);  // handedness -1.0f
    // The tie rounds up to 1 + 2^-22, which is mantissa 2, or 0x3F800002.
    EXPECT_EQ(le32(bytes, 40), 0x3F800002u);
    // Joints pack as 16-bit halves: joint 1 in the low half, joint 2 in the high half.
    EXPECT_EQ(le32(bytes, 48), 0x00020001u);  // joints 1, 2
    // 300 is 0x012C in the low half and 65535 is 0xFFFF in the high half.
    EXPECT_EQ(le32(bytes, 52), 0xFFFF012Cu);  // joints 300, 65535
    // Two identical vertices pack to identical bytes, so no state carries from one record to the
    // next.
    EXPECT_EQ(bytes.substr(0, 72), bytes.substr(72));

    MaterialRecord material;
    const std::string packed = _pack_records(std::vector{material});
    EXPECT_EQ(le32(packed, 8), 0xFFFFFFFFu);   // base colour texture -1
    EXPECT_EQ(le32(packed, 76), 0u);           // reserved
    EXPECT_EQ(le32(packed, 72), 0x3F000000u);  // alpha cutoff 0.5

    // 4e38 is above the largest float and is refused rather than turned into infinity.
    EXPECT_EQ(refusal([] { to_f32(4e38); }), "compiled value is outside FLOAT range");
    // 3.4028235e38 rounds to the largest finite float, 0x7F7FFFFF.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(to_f32(3.4028235e38)), 0x7F7FFFFFu);
}

TEST(Assemble, LaysOutHeaderTableAndAlignedPayloads) {
    // The third section declares count 1 and stride 20. The other three carry their payload sizes
    // as 4, 0 and 0 bytes.
    const std::vector<Section> sections = {byte_section(1, literal("\0ab\0")), Section{3, 0, 4, ""},
                                           Section{2, 1, 20, std::string(20, 'x')}, Section{9, 0, 16, ""}};
    // The header is 64 bytes of fields plus 27 table entries of 32 bytes each, which is 928 bytes,
    // so payloads start at 928.
    const std::string file = _assemble(sections, digest_of(0xAB));
    EXPECT_EQ(file.substr(0, 4), "ORCC");
    EXPECT_EQ(le32(file, 4), 2u);
    EXPECT_EQ(le32(file, 8), 928u);
    EXPECT_EQ(le32(file, 12), file.size());
    EXPECT_EQ(file.substr(20, 32), std::string(32, '\xAB'));
    EXPECT_EQ(le32(file, 56), 4u);
    // Payloads at 928, then the empty one at the next boundary (944), shared with the one after it.
    const std::size_t offsets[] = {928, 944, 944, 976};
    // Each table entry is 32 bytes long, starting at 64, with the payload offset 8 bytes in. The
    // 4-byte payload at 928 pushes the next one to the 16-byte boundary at 944, and the 20-byte
    // payload ending at 964 pushes the last one to 976.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(le32(file, 64 + 32 * i + 8), offsets[i]) << i;
    EXPECT_EQ(le32(file, 64 + 32 * 2 + 24), 1u);   // count
    EXPECT_EQ(le32(file, 64 + 32 * 2 + 28), 20u);  // stride
    // An empty last section still starts on a boundary, and the file ends there.
    EXPECT_EQ(file.size(), 976u);
    // The bytes from 932 up to 944 are the alignment padding and must be zero.
    EXPECT_EQ(file.substr(932, 12), std::string(12, '\0'));
}

TEST(Assemble, ChecksumCoversThePayloadAreaOnly) {
    const std::vector<Section> sections = {byte_section(1, literal("\0name\0")),
                                           Section{2, 1, 8, std::string("abcdefgh")}};
    const std::string file = _assemble(sections, digest_of(1));
    EXPECT_TRUE(cache_valid(file));
    // The checksum at offset 52 is the CRC-32 of everything from 928 to the end of the file.
    EXPECT_EQ(le32(file, 52), crc32(std::string_view(file).substr(928)));

    std::string other_digest = _assemble(sections, digest_of(2));
    // Changing only the digest at 20..51 leaves the checksum and every byte from 52 on unchanged,
    // so the digest lies outside the checksummed area.
    EXPECT_EQ(le32(other_digest, 52), le32(file, 52));
    EXPECT_EQ(other_digest.substr(52), file.substr(52));
    // The flipped bytes are the first payload byte, a padding byte after the 6-byte string table
    // at 928..933, and the last byte of the 8-byte payload at 944.
    for (std::size_t at : {std::size_t{928}, std::size_t{935}, file.size() - 1}) {
        std::string changed = file;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_FALSE(cache_valid(changed)) << at;
    }
}

TEST(Assemble, RefusesMoreSlotsOrBytesThanTheFormatHolds) {
    // Twenty-eight sections need a 29th-row header, but the 928-byte header holds exactly 27 table
    // entries.
    const std::vector<Section> too_many(28, Section{1, 0, 1, ""});
    EXPECT_EQ(refusal([&] { _assemble(too_many, digest_of(0)); }), "compiled cache has too many sections");
    const std::vector<Section> full(27, Section{1, 0, 1, ""});
    EXPECT_EQ(refusal([&] { _assemble(full, digest_of(0)); }), "accepted");

    // Exactly 1 GiB is allowed, one byte more is not (laid out without allocating the payloads).
    const std::uint64_t gib = 1073741824;
    // _layout takes payload sizes only. Here 16 bytes sit at 928, and the second payload starts at
    // 944 and ends exactly at 1 GiB.
    EXPECT_EQ(_layout({16, gib - 928 - 16}).length, gib);
    EXPECT_EQ(refusal([&] { _layout({16, gib - 928 - 15}); }), "compiled cache exceeds the 1 GiB hard cap");
    // A 3-byte payload is padded up to 944, so it reaches the same end as the 16-byte one.
    EXPECT_EQ(_layout({3, gib - 944}).length, gib);  // the padding counts
    EXPECT_EQ(refusal([&] { _layout({3, gib - 943}); }), "compiled cache exceeds the 1 GiB hard cap");
    // The largest uint64 size must be refused without the sum wrapping around.
    EXPECT_EQ(refusal([&] { _layout({~std::uint64_t{0}}); }), "compiled cache exceeds the 1 GiB hard cap");
}

// A header written field by field, for the integrity test.
std::string header(std::string_view magic, std::uint32_t version, std::uint32_t header_size, std::uint64_t file_size,
                   std::uint32_t checksum, std::size_t length) {
    // Every field that is not written stays zero, including the digest, the section count and the
    // table.
    std::string bytes(length, '\0');
    std::memcpy(bytes.data(), magic.data(), 4);
    // Writes the low `width` bytes of value in little-endian order at offset at.
    auto put = [&](std::size_t at, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(4, version, 4);
    put(8, header_size, 4);
    // The file size is the only 8-byte field, at 12..19.
    put(12, file_size, 8);
    put(52, checksum, 4);
    return bytes;
}

TEST(CacheHeader, CurrentAndPortableTestsReadTheSameFields) {
    using probe::CacheVersions;
    struct Case {
        const char* name;
        std::string bytes;
        bool library;   // the library's test: version 2 only
        bool portable;  // the portable-package test: versions 1 and 2
    };
    // The declared size is 940, so 12 zero payload bytes follow the header. The checksum is left
    // at 0 and does not match them.
    const std::string payload_v2 = header("ORCC", 2, 928, 940, 0, 940);
    std::string with_crc = payload_v2;
    const std::uint32_t crc = crc32(std::string_view(with_crc).substr(928));
    // Stores the payload's CRC-32 at offset 52, in little-endian order.
    for (int i = 0; i < 4; ++i) with_crc[52 + static_cast<std::size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    const Case cases[] = {
        {"empty payload, checksum of nothing", header("ORCC", 2, 928, 928, 0, 928), true, true},
        {"payload with its checksum", with_crc, true, true},
        {"payload with a wrong checksum", payload_v2, false, false},
        {"wrong magic", header("ORCD", 2, 928, 928, 0, 928), false, false},
        {"version 3", header("ORCC", 3, 928, 928, 0, 928), false, false},
        {"size field one short", header("ORCC", 2, 928, 927, 0, 928), false, false},
        {"version 2 with the old header size", header("ORCC", 2, 832, 928, 0, 928), false, false},
        {"version 1", header("ORCC", 1, 832, 832, 0, 832), false, true},
        {"version 1 with the new header size", header("ORCC", 1, 928, 928, 0, 928), false, false},
        {"shorter than the old header", header("ORCC", 1, 832, 831, 0, 831), false, false},
    };
    for (const auto& c : cases) {
        // The library's current-only check and cache_valid must give the same verdict. The
        // portable check accepts the same files plus a well-formed version 1.
        EXPECT_EQ(probe::cache_header_valid(c.bytes, CacheVersions::current_only), c.library) << c.name;
        EXPECT_EQ(cache_valid(c.bytes), c.library) << c.name;
        EXPECT_EQ(probe::cache_header_valid(c.bytes, CacheVersions::current_or_v1), c.portable) << c.name;
    }
}

TEST(Assemble, IndependentReaderAcceptsTheMinimalLayout) {
    std::vector<Section> sections;
    // The string table holds the one name the records need: the fallback semantic at offset 1.
    sections.push_back(byte_section(1, std::string("\0fallback\0", 10)));
    for (std::uint32_t kind = 2; kind <= 18; ++kind) {
        // The array is indexed by kind, so entries 0 and 1 are never read. Kinds 2..18 each get an
        // empty section with their record stride.
        const std::uint32_t strides[] = {0, 0, 72, 4, 32, 80, 40, 1, 48, 16, 68, 16, 24, 52, 64, 16, 8, 48, 64};
        sections.push_back(Section{kind, 0, strides[kind], ""});
    }
    // sections[k] holds kind k + 1, since the string table is kind 1. These lines replace the
    // empty placeholders in slots 4, 13, 14 and 17 with one record each.
    sections[4] = single_record_section(SECTION_MATERIALS, MaterialRecord{});
    CharacterRecord character;
    // A character record with a zero vehicle mask is not used here; the mask is set to 1.
    character.vehicle_mask = 1;
    sections[13] = single_record_section(SECTION_CHARACTER, character);
    SemanticRecord fallback;
    fallback.semantic = 1;
    sections[14] = single_record_section(SECTION_SEMANTICS, fallback);
    sections[17] = single_record_section(SECTION_CALIBRATION, CalibrationRecord{});
    // The provenance record is appended after kind 18, which makes 19 sections in total.
    sections.push_back(single_record_section(SECTION_PROVENANCE, ProvenanceRecord{}));
    const test::CacheWalk walk = test::walk_cache(_assemble(sections, digest_of(7)));
    EXPECT_THAT(walk.problems, testing::IsEmpty());
    EXPECT_EQ(walk.section_count, 19u);
}

}  // namespace
}  // namespace orvo::compiler
