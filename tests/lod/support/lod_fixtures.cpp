/*
 * Locates the LOD helper programs and the sample model for tests, and builds helper result bytes
 * as magic text followed by little-endian 32-bit words.
 */
#include "lod/support/lod_fixtures.hpp"

#include <cstring>

#include "foundation/byte_order.hpp"
#include "support/paths.hpp"

namespace orvo::test {

std::filesystem::path shipped_lod_helper() {
    return ORVO_LOD_HELPER;
}
std::filesystem::path fake_lod_helper() {
    return ORVO_FAKE_LOD_HELPER;
}

std::string sample_model() {
    return read_file(source_dir() / "examples" / "sample-walker" / "model.glb");
}

namespace {}  // namespace

// Lays out the magic, then version, index count, error bits and each index as one word; with the
// default magic and indices {0, 1, 2} that is 8 + 4 + 4 + 4 + 12 = 32 bytes.
std::string lod_result(const std::vector<std::uint32_t>& indices, float error, std::uint32_t version,
                       std::string magic) {
    std::string out = std::move(magic);
    append_le32(out, version);
    append_le32(out, static_cast<std::uint32_t>(indices.size()));
    std::uint32_t bits = 0;
    // The float's IEEE bits are copied unchanged, so an error of 0.5F is written as 0x3F000000 and
    // not as a converted integer.
    std::memcpy(&bits, &error, sizeof bits);
    append_le32(out, bits);
    for (std::uint32_t index : indices) append_le32(out, index);
    return out;
}

}  // namespace orvo::test
