/*
 * Tests parse_glb, which splits a binary glTF container into its parsed JSON document and an
 * optional view of the BIN chunk, and throws ProbeError with a fixed message on any container
 * fault. The helpers build containers by hand. put_le32 writes little-endian words, and container
 * lays out the 12-byte header (magic, version, total length) followed by each chunk's length, type
 * and payload. Because container adds no padding, misaligned chunk sizes can be tested. refusal
 * turns the outcome into a message string. The cases are hand-made faults, the reference
 * validator's sample files, and an input just over the size bound.
 */
#include "probe/glb/glb_container.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "probe/errors.hpp"
#include "support/paths.hpp"

namespace orvo::probe {
namespace {

// One chunk to emit; its length word is taken from the payload size, never stored separately.
struct Chunk {
    std::uint32_t type;
    std::string payload;
};

void put_le32(std::string& out, std::uint32_t value) {
    // Least significant byte first: 0x12345678 is written as the bytes 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Raw container bytes with chunks exactly as given (no padding added), for container-level cases.
std::string container(const std::vector<Chunk>& chunks, std::uint32_t version = 2) {
    std::string body;
    for (const auto& chunk : chunks) {
        put_le32(body, static_cast<std::uint32_t>(chunk.payload.size()));
        put_le32(body, chunk.type);
        body += chunk.payload;
    }
    std::string out = "glTF";
    put_le32(out, version);
    // The total length counts the 12-byte header too. With kPaddedJson as the only chunk it is 12
    // + 8 + 28 = 48, the figure the refusal messages below quote.
    put_le32(out, static_cast<std::uint32_t>(12 + body.size()));
    return out + body;
}

// Chunk type words for the JSON and BIN chunks; any other value is an unknown chunk.
constexpr std::uint32_t JSON = 0x4E4F534A;
constexpr std::uint32_t BIN = 0x004E4942;
const std::string kJson = R"({"asset":{"version":"2.0"}})";  // 27 bytes
// 28 bytes, a multiple of four, so this chunk passes the size alignment check, unlike kJson plus "
// \n" (30 bytes) below.
const std::string kPaddedJson = kJson + " ";

std::string refusal(std::string_view bytes) {
    try {
        parse_glb(bytes);
    } catch (const ProbeError& error) {
        return error.what();
    }
    return "accepted";
}

TEST(ParseGlb, SplitsJsonAndBinaryWithoutCopying) {
    // The middle chunk has an unknown type and is skipped; the BIN chunk after it is still found.
    const std::string bytes = container({{JSON, kPaddedJson}, {0x12345678, "skip"}, {BIN, "abcd"}});
    const ParsedGlb parsed = parse_glb(bytes);
    EXPECT_EQ(parsed.document.find("asset")->find("version")->as_string(), "2.0");
    ASSERT_TRUE(parsed.binary.has_value());
    EXPECT_EQ(*parsed.binary, "abcd");
    // Pointer equality proves the binary is a view into bytes, so the input must outlive parsed.
    EXPECT_EQ(parsed.binary->data(), bytes.data() + bytes.size() - 4);  // a view into the input
}

TEST(ParseGlb, JsonPaddingOfSpacesAndNulsIsIgnoredAndBinaryIsOptional) {
    for (std::string padding : {std::string(" \t\r"), std::string(1, '\0') + std::string(4, '\0')}) {
        std::string json = kJson + padding;
        // Rounds up to a multiple of four with spaces: 27 + 3 = 30 becomes 32, and 27 + 5 = 32
        // stays 32.
        json.resize((json.size() + 3) / 4 * 4, ' ');
        const ParsedGlb parsed = parse_glb(container({{JSON, json}}));
        EXPECT_TRUE(parsed.document.is_object());
        EXPECT_FALSE(parsed.binary.has_value());
    }
}

TEST(ParseGlb, RefusesBrokenContainers) {
    std::string length_short = container({{JSON, kPaddedJson}});
    // Byte 8 is the low byte of the total length, so the header now declares 47 of the 48 bytes.
    length_short[8] = static_cast<char>(length_short[8] - 1);
    std::string bad_magic = container({{JSON, kPaddedJson}});
    bad_magic[0] = 'G';
    // Four trailing bytes. trailing_fixed raises the declared total by 4 to cover them, so they
    // are read as a chunk header and found short of its 8 bytes.
    const std::string trailing_header = container({{JSON, kPaddedJson}}) + "1234";
    std::string trailing_fixed = trailing_header;
    trailing_fixed[8] = static_cast<char>(trailing_fixed[8] + 4);

    // 19 bytes is below the 20 needed for the header and one chunk header. Empty BIN chunks still
    // count toward the multiple-BIN refusal, and a non-object root or a repeated key is refused
    // after the JSON parses.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(19, 'x'), "GLB is shorter than its header and JSON chunk"},
        {bad_magic, "GLB magic is not 'glTF'"},
        {container({{JSON, kPaddedJson}}, 1), "unsupported GLB version 1; expected 2"},
        {length_short, "GLB declares 47 bytes but contains 48"},
        {trailing_fixed, "truncated GLB chunk header"},
        {container({{JSON, kJson + "  \n"}, {BIN, "ab"}}), "invalid GLB chunk size"},
        {container({{BIN, "abcd"}, {JSON, kPaddedJson}}), "first GLB chunk is not JSON"},
        {container({{JSON, kPaddedJson}, {JSON, kPaddedJson}}), "GLB contains multiple JSON chunks"},
        {container({{JSON, kPaddedJson}, {BIN, ""}, {BIN, ""}}), "GLB contains multiple BIN chunks"},
        {container({{JSON, "[1] "}}), "GLB JSON root must be an object"},
        {container({{JSON, "{\"a\":1,\"a\":2}   "}}), "GLB JSON contains duplicate key 'a'"},
    };
    // Messages are compared whole; streaming the expected message names the failing case.
    for (const auto& [bytes, message] : cases) EXPECT_EQ(refusal(bytes), message) << message;
    // A JSON syntax error carries parser detail after the prefix, so only the prefix is fixed.
    EXPECT_THAT(refusal(container({{JSON, "{,} "}})), ::testing::StartsWith("invalid GLB JSON: "));
}

TEST(ParseGlb, ChunkLengthRunningPastTheEndIsInvalid) {
    std::string bytes = container({{JSON, kPaddedJson}});
    // Byte 12 is the low byte of the JSON chunk length.
    bytes[12] = static_cast<char>(32);  // JSON chunk claims 32 bytes, 28 remain
    EXPECT_EQ(refusal(bytes), "invalid GLB chunk size");
    bytes[12] = static_cast<char>(0xFC);
    // 0xFFFFFFFC is a multiple of four, so alignment passes and only the range check can refuse
    // it.
    bytes[15] = static_cast<char>(0xFF);  // a length near 2^32 must not wrap around the offset
    EXPECT_EQ(refusal(bytes), "invalid GLB chunk size");
}

// The reference validator's own container test files, with the container verdict each must get.
TEST(ParseGlb, RealContainerTestFiles) {
    const auto folder = orvo::test::corpus_dir() / "gltf-invalid" / "glb";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bom.glb", "invalid GLB JSON: "},
        {"chunk_too_big.glb", "GLB declares 13 bytes but contains 48"},
        {"empty_file.glb", "GLB is shorter than its header and JSON chunk"},
        {"empty_json_chunk.glb", "invalid GLB JSON: "},
        {"empty_json_object.glb", "accepted"},
        {"extra_data.glb", "GLB declares 48 bytes but contains 49"},
        {"invalid_json_chunk.glb", "invalid GLB JSON: "},
        {"invalid_magic.glb", "GLB is shorter than its header and JSON chunk"},
        {"json_and_two_buffers.glb", "GLB contains multiple BIN chunks"},
        {"length_mismatch.glb", "GLB declares 49 bytes but contains 48"},
        {"misplaced_bin_chunk.glb", "accepted"},  // a BIN chunk may follow other chunks
        {"only_bin_chunk.glb", "first GLB chunk is not JSON"},
        {"truncated_chunk_data.glb", "GLB declares 48 bytes but contains 47"},
        {"two_bin_chunks.glb", "first GLB chunk is not JSON"},
        {"two_empty_json_chunks.glb", "GLB contains multiple JSON chunks"},
        {"two_images.glb", "accepted"},
        {"two_valid_json_chunks.glb", "GLB contains multiple JSON chunks"},
        {"unaligned_chunk.glb", "invalid GLB chunk size"},
        {"unknown_chunk.glb", "first GLB chunk is not JSON"},
        {"valid.glb", "accepted"},
        {"valid_buffer.glb", "accepted"},
        {"zero_chunk_header.glb", "first GLB chunk is not JSON"},
    };
    for (const auto& [name, message] : cases) {
        // Expectations are prefixes; "accepted" and the empty-detail "invalid GLB JSON: " lines
        // match the same way.
        EXPECT_THAT(refusal(orvo::test::read_file(folder / name)), ::testing::StartsWith(message)) << name;
    }
}

TEST(ParseGlb, InputAboveTheModelBoundIsRefusedBeforeReading) {
    // A mapped region one byte above the bound; its pages are never touched, so none is allocated.
    const std::size_t size = std::size_t{536870912} + 1;
    // MAP_NORESERVE keeps the oversized mapping from needing backing memory, and the test fails
    // early if the mapping cannot be made.
    void* region = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    // The refusal depends on the view's length alone, and the message quotes the 536870912-byte
    // bound.
    EXPECT_EQ(refusal(std::string_view(static_cast<const char*>(region), size)), "GLB input exceeds 536870912 bytes");
    ::munmap(region, size);
}

}  // namespace
}  // namespace orvo::probe
