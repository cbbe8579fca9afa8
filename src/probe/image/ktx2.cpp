/*
 * Checks that a byte string is a KTX2 texture holding one 2D Basis Universal image and summarizes
 * it. _inspect_texture_ktx2 reads the fixed header fields, then registers the header with its
 * level index, the DFD, key/value data, supercompression global data and every mip as Region
 * entries. It sorts these regions and refuses any overlap. Only then are two words of the DFD read
 * for the colour model and transfer function, which must agree with the supercompression scheme.
 * The first problem throws a TextureRefusal under the caller's label.
 */
#include "probe/image/ktx2.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/byte_order.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"

namespace orvo::probe {

namespace {

// Compared byte by byte with the start of the file.
constexpr std::array<std::uint8_t, 12> KTX2_IDENTIFIER = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                          0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// Offsets of the header fields.
constexpr std::size_t VK_FORMAT = 12, TYPE_SIZE = 16, PIXEL_WIDTH = 20, PIXEL_HEIGHT = 24, PIXEL_DEPTH = 28,
                      LAYER_COUNT = 32, FACE_COUNT = 36, LEVEL_COUNT = 40, SUPERCOMPRESSION = 44, DFD_OFFSET = 48,
                      DFD_LENGTH = 52, KVD_OFFSET = 56, KVD_LENGTH = 60, SGD_OFFSET = 64, SGD_LENGTH = 72;
// The DFD's first basic block: total size at 0, colour model and transfer function in the word at 12.
constexpr std::size_t DFD_MODEL_WORD = 12;
// One past the last DFD byte read, bounded by the short DFD length through the static_assert
// below.
constexpr std::size_t DFD_WORDS_END = DFD_MODEL_WORD + 4;

// A half-open byte range [start, end) of the file, with a name for refusal messages.
struct Region {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string name;
};

}  // namespace

JsonValue Ktx2Info::to_json() const {
    return JsonValue::object({{"decoded_bytes", JsonValue::unsigned_integer(decoded_bytes)},
                              {"height", JsonValue(height)},
                              {"levels", JsonValue(levels)},
                              {"srgb", JsonValue(srgb)},
                              {"uastc", JsonValue(uastc)},
                              {"width", JsonValue(width)}});
}

Ktx2Info _inspect_texture_ktx2(std::string_view bytes, std::string_view label) {
    auto refuse = [label](std::string message) { return TextureRefusal(label, std::move(message)); };

    // Requiring KTX2_MIN_BYTES first puts every header field and the first level entry inside the
    // bytes before any of them is read.
    bool identified = bytes.size() >= KTX2_MIN_BYTES;
    for (std::size_t i = 0; identified && i < KTX2_IDENTIFIER.size(); ++i) {
        identified = byte_at(bytes, i) == KTX2_IDENTIFIER[i];
    }
    if (!identified) throw refuse("is not a KTX2 file");
    // Format 0 with type size 1 is required; any other pair is refused as not Basis Universal.
    if (read_le32(bytes, VK_FORMAT) != 0 || read_le32(bytes, TYPE_SIZE) != 1) {
        throw refuse("KTX2 must contain Basis Universal payloads");
    }
    const std::uint32_t width = read_le32(bytes, PIXEL_WIDTH);
    const std::uint32_t height = read_le32(bytes, PIXEL_HEIGHT);
    // Depth 0, layer count 0 and face count 1 together limit the file to one non-array 2D image.
    if (width == 0 || height == 0 || read_le32(bytes, PIXEL_DEPTH) != 0 || read_le32(bytes, LAYER_COUNT) != 0 ||
        read_le32(bytes, FACE_COUNT) != 1 || width > MAX_TEXTURE_DIMENSION || height > MAX_TEXTURE_DIMENSION) {
        throw refuse("KTX2 must be one 2D image no larger than " + std::to_string(MAX_TEXTURE_DIMENSION) + "x" +
                     std::to_string(MAX_TEXTURE_DIMENSION));
    }
    const std::uint32_t levels = read_le32(bytes, LEVEL_COUNT);
    // The level count may not exceed a full mip chain, bit_width of the larger side. A 300 x 200
    // texture has bit_width(300) = 9, so 1 to 9 levels are accepted; zero is refused.
    if (levels == 0 || levels > static_cast<std::uint32_t>(std::bit_width(std::max(width, height)))) {
        throw refuse("KTX2 has an unsupported mip count");
    }
    const std::uint32_t scheme = read_le32(bytes, SUPERCOMPRESSION);
    if (scheme > KTX2_SUPERCOMPRESSION_ZSTD) {
        throw refuse("KTX2 uses unsupported supercompression scheme " + std::to_string(scheme));
    }
    // levels <= 13, so the index end is small.
    const std::uint64_t index_end = KTX2_HEADER_BYTES + KTX2_LEVEL_ENTRY_BYTES * std::uint64_t{levels};
    // The level index follows the 80-byte header at 24 bytes per level, so 3 levels need the first
    // 152 bytes.
    if (index_end > bytes.size()) throw refuse("KTX2 level index is truncated");
    const std::uint32_t dfd_length = read_le32(bytes, DFD_LENGTH);
    // Only the two BasisU DFD lengths pass, and neither is zero, so the DFD always gets a region
    // below and its offset is always checked.
    if (dfd_length != KTX2_BASISU_DFD_BYTES_SHORT && dfd_length != KTX2_BASISU_DFD_BYTES_LONG) {
        throw refuse("KTX2 has an unsupported BasisU DFD");
    }

    std::vector<Region> regions;
    // Bytes 0 up to the end of the level index form the header region, so no declared range may
    // start inside them.
    regions.push_back(Region{0, index_end, "header"});
    auto add_region = [&](std::uint64_t offset, std::uint64_t length, std::uint64_t alignment,
                          const std::string& name) {
        // An empty range must declare offset 0 and adds no region, so it cannot collide with
        // another.
        if (length == 0) {
            if (offset != 0) throw refuse("KTX2 empty " + name + " has a nonzero offset");
            return;
        }
        // A non-empty range must start at or after the level index and be aligned: 4 for DFD and
        // key/value data, 8 for supercompression global data, 1 for mips. It must also pass
        // range_within against the byte count.
        if (offset < index_end || offset % alignment != 0 || !range_within(offset, length, bytes.size())) {
            throw refuse("KTX2 " + name + " range is invalid");
        }
        regions.push_back(Region{offset, offset + length, name});
    };
    const std::uint64_t dfd_offset = read_le32(bytes, DFD_OFFSET);
    add_region(dfd_offset, dfd_length, 4, "DFD");
    add_region(read_le32(bytes, KVD_OFFSET), read_le32(bytes, KVD_LENGTH), 4, "key/value data");
    add_region(read_le64(bytes, SGD_OFFSET), read_le64(bytes, SGD_LENGTH), 8, "supercompression global data");

    Ktx2Info info;
    info.width = width;
    info.height = height;
    info.levels = levels;
    std::uint64_t level_width = width;
    std::uint64_t level_height = height;
    // Each level entry holds the data offset, its byte length and, at +16, the expanded length.
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::size_t entry = KTX2_HEADER_BYTES + KTX2_LEVEL_ENTRY_BYTES * level;
        const std::uint64_t offset = read_le64(bytes, entry);
        const std::uint64_t length = read_le64(bytes, entry + 8);
        const std::uint64_t expanded = read_le64(bytes, entry + 16);
        const std::string name = "mip " + std::to_string(level);
        if (length == 0) throw refuse("KTX2 " + name + " is empty");
        add_region(offset, length, 1, name);
        // BasisLZ levels must declare an expanded size of 0 and Zstandard ones a nonzero size.
        // With no supercompression the field is not checked.
        if (scheme == KTX2_SUPERCOMPRESSION_BASISLZ && expanded != 0) {
            throw refuse("KTX2 BasisLZ " + name + " has an invalid expanded size");
        }
        if (scheme == KTX2_SUPERCOMPRESSION_ZSTD && expanded == 0) {
            throw refuse("KTX2 Zstandard " + name + " omits its expanded size");
        }
        // At most 13 levels of at most 4096 x 4096 texels: far below 2^64.
        info.decoded_bytes += level_width * level_height * KTX2_DECODED_BYTES_PER_TEXEL;
        if (info.decoded_bytes > MAX_DECODED_TEXTURE_BYTES) throw refuse("KTX2 exceeds the decoded texture budget");
        // Halving rounds down but never goes below 1, so 300 x 200 over 3 levels counts 240000 +
        // 60000 + 15000 = 315000 bytes.
        level_width = std::max<std::uint64_t>(1, level_width / 2);
        level_height = std::max<std::uint64_t>(1, level_height / 2);
    }

    // Sorting by start makes adjacent checks enough: if every region begins at or after its
    // predecessor's end, no two overlap. The end and name keys only fix the order, and so the
    // message, when starts tie.
    std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) {
        return std::tie(a.start, a.end, a.name) < std::tie(b.start, b.end, b.name);
    });
    for (std::size_t i = 1; i < regions.size(); ++i) {
        if (regions[i].start < regions[i - 1].end) {
            throw refuse("KTX2 " + regions[i].name + " overlaps " + regions[i - 1].name);
        }
    }

    // The DFD region lies inside the bytes and holds at least 44 bytes, so its first words are readable.
    static_assert(DFD_WORDS_END <= KTX2_BASISU_DFD_BYTES_SHORT);
    // dfd_offset passed add_region, so it fits in size_t and dfd + 16 lies inside the bytes.
    const auto dfd = static_cast<std::size_t>(dfd_offset);
    const std::uint32_t total = read_le32(bytes, dfd);
    const std::uint32_t word = read_le32(bytes, dfd + DFD_MODEL_WORD);
    // The colour model is the low byte of the word and the transfer function is bits 16 to 23.
    const std::uint32_t model = word & 0xFF;
    const std::uint32_t transfer = (word >> 16) & 0xFF;
    // The DFD's own total size must equal the header's DFD length.
    if (total != dfd_length || (model != KTX2_COLOR_MODEL_ETC1S && model != KTX2_COLOR_MODEL_UASTC) ||
        (transfer != KTX2_TRANSFER_LINEAR && transfer != KTX2_TRANSFER_SRGB)) {
        throw refuse("KTX2 BasisU DFD is invalid");
    }
    info.uastc = model == KTX2_COLOR_MODEL_UASTC;
    info.srgb = transfer == KTX2_TRANSFER_SRGB;
    // UASTC pairs with no supercompression or Zstandard; ETC1S pairs only with BasisLZ.
    const bool agrees = info.uastc ? (scheme == KTX2_SUPERCOMPRESSION_NONE || scheme == KTX2_SUPERCOMPRESSION_ZSTD)
                                   : scheme == KTX2_SUPERCOMPRESSION_BASISLZ;
    if (!agrees) throw refuse("KTX2 BasisU payload and supercompression disagree");
    return info;
}

}  // namespace orvo::probe
