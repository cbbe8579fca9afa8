// PNG checks: the portrait picture and PNG textures embedded in a GLB.
//
// Both take untrusted bytes owned by the caller and read them in place. The portrait check reads the
// chunk structure only. The texture check also inflates the pixel stream with zlib into a fixed-size
// scratch window, never letting zlib produce more than the decoded size fixed by IHDR plus one byte,
// so a compression bomb is refused after at most one byte of excess output and memory stays flat.
// Each check throws ProbeError with the first problem it meets.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/json_value.hpp"
#include "probe/image/texture_refusal.hpp"

namespace orvo::probe {

// A PNG with more chunks than this is refused (bounds the work per file).
inline constexpr std::size_t MAX_PNG_CHUNKS = 4096;
// Portrait pictures are square, 8-bit RGB or RGBA, with sides in this range.
inline constexpr std::uint32_t MIN_PORTRAIT_DIMENSION = 16;
inline constexpr std::uint32_t MAX_PORTRAIT_DIMENSION = 1024;

struct PortraitReport {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t colour_type = 0;  // 2 (RGB) or 6 (RGBA)
    std::uint64_t bytes = 0;       // the file's length
    // {"bytes", "colour_type", "height", "width"}
    JsonValue to_json() const;
};

struct TexturePngInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Checks "portrait.png" (bounded by MAX_PORTRAIT_BYTES).
PortraitReport inspect_portrait_png(std::string_view bytes);

// Checks a PNG texture, refusing it with a TextureRefusal under `label` ("{label} is not a PNG").
TexturePngInfo _inspect_texture_png(std::string_view bytes, std::string_view label);

// The number of bytes an image's filtered pixel stream holds (one filter byte per row of every
// non-empty pass). Exposed for tests of the pass arithmetic.
std::uint64_t png_decoded_size(std::uint32_t width, std::uint32_t height, std::uint32_t bits_per_pixel,
                               bool interlaced);

}  // namespace orvo::probe
