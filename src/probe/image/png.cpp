/*
 * Checks PNG files against two profiles without turning them into images. Both walkers read chunks
 * with read_chunk, which bounds each chunk inside the bytes and verifies its CRC. Both cap the
 * chunk count and require IHDR first, IDAT after IHDR and an empty IEND ending the bytes.
 * inspect_portrait_png checks only structure and IHDR fields. _inspect_texture_png also inflates
 * the IDAT stream through a BoundedInflater, which never produces more than one byte beyond the
 * size png_decoded_size predicts. A FilterTracker checks each row's filter byte, and the stream
 * must end at exactly the predicted size.
 */
#include "probe/image/png.hpp"

#include <zlib.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "foundation/byte_order.hpp"
#include "foundation/digest.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"

namespace orvo::probe {

namespace {

constexpr std::size_t PNG_SIGNATURE_BYTES = 8;
// length (4) + type (4) + CRC (4) around every chunk's data.
constexpr std::size_t PNG_CHUNK_OVERHEAD = 12;
// parse_ihdr reads all 13 bytes, so callers check this size first.
constexpr std::uint32_t IHDR_BYTES = 13;
// A palette holds at most 256 three-byte entries.
constexpr std::uint32_t MAX_PLTE_BYTES = 768;
// Row filter types run from 0 to 4; a larger first byte of a row is invalid.
constexpr std::uint8_t MAX_ROW_FILTER = 4;
// Output window of the inflater; output is inspected and discarded window by window.
constexpr std::size_t INFLATE_WINDOW_BYTES = 65536;
// A texture's zlib stream is refused alike whether it breaks mid-stream or ends early.
constexpr std::string_view INVALID_PIXELS = "PNG has invalid compressed pixels";

// type and data are views into the caller's bytes and are valid only while those bytes live.
struct Chunk {
    std::size_t offset = 0;  // of the chunk's length field
    std::string_view type;
    std::string_view data;
};

// truncated: fewer than 12 bytes remain. exceeds: the declared length runs past the bytes.
// bad_crc: the stored CRC differs.
enum class ChunkRead { ok, truncated, exceeds, bad_crc };

// Reads the chunk at `offset` (< bytes.size()); never reads outside `bytes`.
ChunkRead read_chunk(std::string_view bytes, std::size_t offset, Chunk& chunk) {
    // remaining is at least 1 by the precondition. The 12-byte check comes first so that remaining
    // - 12 below cannot wrap.
    const std::size_t remaining = bytes.size() - offset;
    if (remaining < PNG_CHUNK_OVERHEAD) return ChunkRead::truncated;
    const std::uint32_t length = read_be32(bytes, offset);
    if (length > remaining - PNG_CHUNK_OVERHEAD) return ChunkRead::exceeds;
    chunk.offset = offset;
    chunk.type = bytes.substr(offset + 4, 4);
    chunk.data = bytes.substr(offset + 8, length);
    const std::uint32_t stored = read_be32(bytes, offset + 8 + length);
    // The CRC covers the type and data but not the length field.
    if (crc32(bytes.substr(offset + 4, 4 + std::size_t{length})) != stored) return ChunkRead::bad_crc;
    return ChunkRead::ok;
}

bool has_signature(std::string_view bytes) {
    if (bytes.size() < PNG_SIGNATURE_BYTES) return false;
    for (std::size_t i = 0; i < PNG_SIGNATURE_BYTES; ++i) {
        if (byte_at(bytes, i) != PNG_SIGNATURE[i]) return false;
    }
    return true;
}

struct Ihdr {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t colour_type = 0;
    std::uint8_t compression = 0;
    std::uint8_t filter = 0;
    std::uint8_t interlace = 0;
};

Ihdr parse_ihdr(std::string_view data) {
    return Ihdr{read_be32(data, 0), read_be32(data, 4), byte_at(data, 8), byte_at(data, 9),
                byte_at(data, 10),  byte_at(data, 11),  byte_at(data, 12)};
}

// Channels of an allowed texture colour type and bit depth; nothing outside the texture profile.
std::optional<std::uint32_t> texture_channels(std::uint8_t colour_type, std::uint8_t bit_depth) {
    auto depth_in = [&](std::initializer_list<std::uint8_t> depths) {
        for (auto depth : depths) {
            if (depth == bit_depth) return true;
        }
        return false;
    };
    // PNG colour types 0 greyscale, 2 RGB, 3 palette index, 4 greyscale with alpha and 6 RGBA,
    // each with the depths the PNG standard allows. A palette pixel is one channel of index bits,
    // so type 3 at depth 4 gives 4 bits per pixel.
    switch (colour_type) {
        case 0: return depth_in({1, 2, 4, 8, 16}) ? std::optional<std::uint32_t>(1) : std::nullopt;
        case 2: return depth_in({8, 16}) ? std::optional<std::uint32_t>(3) : std::nullopt;
        case 3: return depth_in({1, 2, 4, 8}) ? std::optional<std::uint32_t>(1) : std::nullopt;
        case 4: return depth_in({8, 16}) ? std::optional<std::uint32_t>(2) : std::nullopt;
        case 6: return depth_in({8, 16}) ? std::optional<std::uint32_t>(4) : std::nullopt;
        default: return std::nullopt;
    }
}

struct Pass {
    std::uint64_t row_bytes = 0;  // filter byte included
    std::uint64_t rows = 0;
};

// The seven Adam7 passes: first column and row, then column and row step.
struct Adam7Step {
    std::uint32_t x0, y0, dx, dy;
};
constexpr std::array<Adam7Step, 7> ADAM7 = {
    {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};

// Counts the positions start, start + step, ... below size. Width 5 with start 4 and step 8 gives
// (5 - 4 + 7) / 8 = 1; a start at or past the size gives 0.
std::uint64_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return start < size ? (std::uint64_t{size} - start + step - 1) / step : 0;
}

std::vector<Pass> png_passes(std::uint32_t width, std::uint32_t height, std::uint32_t bits_per_pixel, bool interlaced) {
    std::vector<Pass> passes;
    auto add = [&](std::uint64_t columns, std::uint64_t rows) {
        // Empty passes have no rows or filter bytes in the stream and are left out. An 8 x 1
        // interlaced image keeps only passes 1, 2, 4 and 6.
        if (columns == 0 || rows == 0) return;
        // Pixel bits are rounded up to whole bytes, plus the filter byte: 5 pixels at 1 bit give
        // (5 + 7) / 8 + 1 = 2.
        passes.push_back(Pass{(columns * bits_per_pixel + 7) / 8 + 1, rows});
    };
    if (!interlaced) {
        add(width, height);
    } else {
        for (const auto& step : ADAM7) {
            add(pass_extent(width, step.x0, step.dx), pass_extent(height, step.y0, step.dy));
        }
    }
    return passes;
}

// Follows the inflated stream and remembers whether any row starts with an invalid filter type.
class FilterTracker {
   public:
    explicit FilterTracker(std::vector<Pass> passes) : passes_(std::move(passes)) {}

    // `window` continues the stream at position `consumed_`.
    void feed(const unsigned char* window, std::size_t size) {
        // Positions are absolute stream offsets and window[0] is stream byte window_start, so a
        // row start is located in this window by subtraction.
        std::uint64_t window_start = consumed_;
        consumed_ += size;
        // Every row start inside the bytes fed so far is checked, several per window if rows are
        // short. After the last pass, further bytes are not examined.
        while (pass_ < passes_.size() && next_row_start_ < consumed_) {
            if (window[next_row_start_ - window_start] > MAX_ROW_FILTER) invalid_ = true;
            next_row_start_ += passes_[pass_].row_bytes;
            if (++row_ == passes_[pass_].rows) {
                row_ = 0;
                ++pass_;
            }
        }
    }
    bool invalid() const { return invalid_; }

   private:
    std::vector<Pass> passes_;
    std::size_t pass_ = 0;
    std::uint64_t row_ = 0;
    // Absolute stream offset of the next row's filter byte.
    std::uint64_t next_row_start_ = 0;
    // Total inflated bytes fed so far.
    std::uint64_t consumed_ = 0;
    bool invalid_ = false;
};

// One zlib inflater bounded by the decoded size: it is never asked for more than size + 1 - produced.
class BoundedInflater {
   public:
    enum class Result { ok, error, expands };

    // stream_ is value-initialized, so zlib sees null allocator fields and uses its defaults. A
    // failing inflateInit is reported as bad_alloc.
    BoundedInflater(std::uint64_t decoded_size, FilterTracker& tracker) : decoded_(decoded_size), tracker_(tracker) {
        if (inflateInit(&stream_) != Z_OK) throw std::bad_alloc();
    }
    ~BoundedInflater() { inflateEnd(&stream_); }
    // Copying is deleted because the destructor ends the zlib state held in stream_, which must
    // happen once.
    BoundedInflater(const BoundedInflater&) = delete;
    BoundedInflater& operator=(const BoundedInflater&) = delete;

    Result feed(std::string_view data) {
        if (allowance() == 0) return Result::expands;
        // After the stream ended, any further non-empty IDAT data is remembered as trailing, which
        // complete() refuses.
        if (ended_) {
            trailing_ = trailing_ || !data.empty();
            return Result::ok;
        }
        // zlib takes 32-bit input counts; a chunk's data is below 2^31 bytes (a PNG chunk length is
        // at most 2^31 - 1) and inside the model bound.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream_.avail_in = static_cast<uInt>(data.size());
        if (!run()) return Result::error;
        // run normally consumes all input unless the allowance ran out, so input left over before
        // the stream's end is refused as expansion.
        if (!ended_ && stream_.avail_in != 0) return Result::expands;
        if (ended_ && stream_.avail_in != 0) trailing_ = true;
        if (produced_ > decoded_) return Result::expands;
        return Result::ok;
    }

    // Drains output zlib still holds, within the allowance.
    bool flush() {
        // With no input given, run can only release output zlib still holds. It returns true
        // without work when the stream already ended or the allowance is spent.
        if (ended_ || allowance() == 0) return true;
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        return run();
    }

    // Accepts only a stream that ended, with no bytes after its end and exactly the predicted
    // decoded size.
    bool complete() const { return ended_ && !trailing_ && stream_.avail_in == 0 && produced_ == decoded_; }

   private:
    // One byte beyond decoded_ is allowed so that an over-long stream shows itself. With decoded_
    // 100, a 101st byte may be produced, and it makes produced_ > decoded_, which feed reports as
    // expands.
    std::uint64_t allowance() const { return produced_ > decoded_ ? 0 : decoded_ + 1 - produced_; }

    // Inflates while input remains (or output is pending) and the allowance lasts.
    bool run() {
        while (!ended_ && allowance() > 0) {
            // A window never exceeds the allowance, so produced_ reaches at most decoded_ + 1.
            const auto room = static_cast<uInt>(std::min<std::uint64_t>(INFLATE_WINDOW_BYTES, allowance()));
            stream_.next_out = window_.data();
            stream_.avail_out = room;
            const int status = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t out = room - stream_.avail_out;
            produced_ += out;
            // The tracker sees each window before it is overwritten by the next inflate call.
            tracker_.feed(window_.data(), out);
            if (status == Z_STREAM_END) {
                ended_ = true;
            } else if (status == Z_BUF_ERROR) {
                return true;  // no progress possible: input exhausted
            } else if (status != Z_OK) {
                return false;
            }
            // Input consumed with output room to spare means zlib has nothing pending. A window
            // filled to the end may still have output waiting, so the loop goes on.
            if (stream_.avail_in == 0 && stream_.avail_out != 0) return true;
        }
        return true;
    }

    std::uint64_t decoded_;
    FilterTracker& tracker_;
    z_stream stream_{};
    // Reused for every inflate call; its bytes are seen only by the tracker.
    std::vector<unsigned char> window_ = std::vector<unsigned char>(INFLATE_WINDOW_BYTES);
    std::uint64_t produced_ = 0;
    bool ended_ = false;
    bool trailing_ = false;
};

}  // namespace

JsonValue PortraitReport::to_json() const {
    return JsonValue::object({{"bytes", JsonValue::unsigned_integer(bytes)},
                              {"colour_type", JsonValue(colour_type)},
                              {"height", JsonValue(height)},
                              {"width", JsonValue(width)}});
}

// One filter byte per row of every pass is counted: 4 x 4 RGBA8 non-interlaced has rows of 4 * 32
// / 8 + 1 = 17 bytes, 68 in total.
std::uint64_t png_decoded_size(std::uint32_t width, std::uint32_t height, std::uint32_t bits_per_pixel,
                               bool interlaced) {
    std::uint64_t total = 0;
    for (const auto& pass : png_passes(width, height, bits_per_pixel, interlaced)) total += pass.row_bytes * pass.rows;
    return total;
}

PortraitReport inspect_portrait_png(std::string_view bytes) {
    auto refuse = [](std::string_view message) { return ProbeError("portrait.png " + std::string(message)); };
    // The file size cap is checked before any chunk is read.
    if (bytes.size() > MAX_PORTRAIT_BYTES) throw refuse("exceeds " + std::to_string(MAX_PORTRAIT_BYTES) + " bytes");
    if (!has_signature(bytes)) throw refuse("is not a PNG");

    PortraitReport report;
    report.bytes = bytes.size();
    bool seen_ihdr = false;
    bool seen_idat = false;
    std::size_t count = 0;
    std::size_t offset = PNG_SIGNATURE_BYTES;
    while (offset < bytes.size()) {
        Chunk chunk;
        switch (read_chunk(bytes, offset, chunk)) {
            case ChunkRead::truncated: throw refuse("has a truncated chunk");
            case ChunkRead::exceeds: throw refuse("chunk exceeds the file");
            case ChunkRead::bad_crc: throw refuse("has a bad chunk checksum");
            case ChunkRead::ok: break;
        }
        if (++count > MAX_PNG_CHUNKS) throw refuse("has too many chunks");
        offset += PNG_CHUNK_OVERHEAD + chunk.data.size();
        if (chunk.type == "IHDR") {
            // IHDR must appear once, as the first chunk right after the 8-byte signature.
            if (seen_ihdr || chunk.offset != PNG_SIGNATURE_BYTES || chunk.data.size() != IHDR_BYTES) {
                throw refuse("has an invalid IHDR");
            }
            seen_ihdr = true;
            const Ihdr ihdr = parse_ihdr(chunk.data);
            if (ihdr.width < MIN_PORTRAIT_DIMENSION || ihdr.width > MAX_PORTRAIT_DIMENSION ||
                ihdr.height < MIN_PORTRAIT_DIMENSION || ihdr.height > MAX_PORTRAIT_DIMENSION) {
                throw refuse("dimensions must be between " + std::to_string(MIN_PORTRAIT_DIMENSION) + " and " +
                             std::to_string(MAX_PORTRAIT_DIMENSION));
            }
            if (ihdr.width != ihdr.height) throw refuse("must be square");
            // Only colour types 2 (RGB) and 6 (RGBA) at 8 bits are accepted.
            if (ihdr.bit_depth != 8 || (ihdr.colour_type != 2 && ihdr.colour_type != 6)) {
                throw refuse("must use 8-bit RGB or RGBA pixels");
            }
            if (ihdr.compression != 0 || ihdr.filter != 0 || ihdr.interlace != 0) {
                throw refuse("must use standard non-interlaced PNG encoding");
            }
            report.width = ihdr.width;
            report.height = ihdr.height;
            report.colour_type = ihdr.colour_type;
        } else if (chunk.type == "acTL") {
            throw ProbeError("animated portrait PNGs are unsupported");
        } else if (chunk.type == "IDAT") {
            if (!seen_ihdr) throw refuse("IDAT precedes IHDR");
            seen_idat = true;
        } else if (chunk.type == "IEND") {
            // IEND must be empty, follow IHDR and at least one IDAT, and end the bytes exactly.
            if (!chunk.data.empty() || !seen_ihdr || !seen_idat || offset != bytes.size()) {
                throw refuse("has an invalid IEND");
            }
            return report;
        }
    }
    // Reached when the bytes run out before an IEND. Chunk types other than those handled above
    // are passed over with no check beyond their CRC.
    throw refuse("is missing IEND");
}

TexturePngInfo _inspect_texture_png(std::string_view bytes, std::string_view label) {
    auto refuse = [label](std::string_view message) { return TextureRefusal(label, std::string(message)); };
    if (!has_signature(bytes)) throw refuse("is not a PNG");

    std::optional<Ihdr> ihdr;
    std::uint64_t decoded_size = 0;
    // The tracker is declared before the inflater, which keeps a reference to it, so it is
    // destroyed after the inflater.
    std::optional<FilterTracker> tracker;
    std::optional<BoundedInflater> inflater;
    bool seen_plte = false;
    bool seen_idat = false;
    bool idat_closed = false;  // a chunk of another kind followed the IDAT run
    std::size_t count = 0;
    std::size_t offset = PNG_SIGNATURE_BYTES;
    while (offset < bytes.size()) {
        Chunk chunk;
        switch (read_chunk(bytes, offset, chunk)) {
            case ChunkRead::truncated: throw refuse("has a truncated PNG chunk");
            case ChunkRead::exceeds: throw refuse("PNG chunk exceeds its bufferView");
            case ChunkRead::bad_crc: throw refuse("PNG has a bad chunk checksum");
            case ChunkRead::ok: break;
        }
        if (++count > MAX_PNG_CHUNKS) throw refuse("PNG has too many chunks");
        offset += PNG_CHUNK_OVERHEAD + chunk.data.size();
        const bool is_idat = chunk.type == "IDAT";
        // Any non-IDAT chunk after an IDAT closes the run; later IDAT chunks are then refused, so
        // the IDATs stay consecutive.
        if (seen_idat && !is_idat) idat_closed = true;

        if (chunk.type == "IHDR") {
            if (ihdr || chunk.offset != PNG_SIGNATURE_BYTES || chunk.data.size() != IHDR_BYTES) {
                throw refuse("PNG has an invalid IHDR");
            }
            const Ihdr header = parse_ihdr(chunk.data);
            if (header.width == 0 || header.height == 0 || header.width > MAX_TEXTURE_DIMENSION ||
                header.height > MAX_TEXTURE_DIMENSION) {
                throw refuse("PNG dimensions " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                             " exceed the " + std::to_string(MAX_TEXTURE_DIMENSION) + "x" +
                             std::to_string(MAX_TEXTURE_DIMENSION) + " profile");
            }
            const auto channels = texture_channels(header.colour_type, header.bit_depth);
            if (!channels || header.compression != 0 || header.filter != 0 || header.interlace > 1) {
                throw refuse("PNG has an unsupported IHDR profile");
            }
            // Bits per pixel: RGBA at 16 bits gives 4 * 16 = 64, the largest case.
            const std::uint32_t bits = *channels * header.bit_depth;
            // Interlace 1 is Adam7. The budget applies to the filtered size, filter bytes
            // included, and is checked before any pixel data is inflated.
            decoded_size = png_decoded_size(header.width, header.height, bits, header.interlace == 1);
            if (decoded_size > MAX_DECODED_TEXTURE_BYTES) throw refuse("PNG exceeds the decoded texture budget");
            // The tracker gets the same pass list the decoded size came from, so both agree on the
            // row layout.
            tracker.emplace(png_passes(header.width, header.height, bits, header.interlace == 1));
            ihdr = header;
        } else if (chunk.type == "PLTE") {
            const std::size_t size = chunk.data.size();
            // PLTE must follow IHDR and precede IDAT, appear once and hold 1 to 256 three-byte
            // entries. It is refused for greyscale types 0 and 4. A palette image may not list
            // more entries than its index bits reach, so depth 2 allows 4 entries, 12 bytes.
            if (!ihdr || seen_idat || seen_plte || size == 0 || size > MAX_PLTE_BYTES || size % 3 != 0 ||
                ihdr->colour_type == 0 || ihdr->colour_type == 4 ||
                (ihdr->colour_type == 3 && size / 3 > (std::size_t{1} << ihdr->bit_depth))) {
                throw refuse("PNG has an invalid PLTE");
            }
            seen_plte = true;
        } else if (chunk.type == "acTL") {
            throw refuse("animated PNG textures are unsupported");
        } else if (is_idat) {
            // A palette image needs its PLTE before the first IDAT.
            if (!ihdr || idat_closed || (ihdr->colour_type == 3 && !seen_plte)) {
                throw refuse("PNG has invalid IDAT ordering");
            }
            seen_idat = true;
            // Created at the first IDAT, the inflater is fed each IDAT's data in turn as one zlib
            // stream.
            if (!inflater) inflater.emplace(decoded_size, *tracker);
            switch (inflater->feed(chunk.data)) {
                case BoundedInflater::Result::expands: throw refuse("PNG expands beyond its declared dimensions");
                case BoundedInflater::Result::error: throw refuse(INVALID_PIXELS);
                case BoundedInflater::Result::ok: break;
            }
        } else if (chunk.type == "IEND") {
            if (!chunk.data.empty() || !ihdr || !seen_idat || offset != bytes.size() || !inflater) {
                throw refuse("PNG has an invalid IEND");
            }
            // The checks run in this order: a flush error, then the size and end of the stream,
            // then the row filters.
            if (!inflater->flush()) throw refuse(INVALID_PIXELS);
            if (!inflater->complete()) throw refuse("PNG pixels do not match its declared dimensions");
            if (tracker->invalid()) throw refuse("PNG uses an invalid row filter");
            return TexturePngInfo{ihdr->width, ihdr->height};
        } else if ((byte_at(chunk.type, 0) & 0x20) == 0) {
            throw refuse("PNG has an unknown critical chunk");
        }
    }
    // Reached when the chunks run out before an IEND.
    throw refuse("PNG is missing IEND");
}

}  // namespace orvo::probe
