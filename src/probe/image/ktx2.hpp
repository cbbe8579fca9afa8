// KTX 2.0 texture check for Basis Universal payloads (glTF KHR_texture_basisu).
//
// Reads only the header, the level index and two words of the data format descriptor of the caller's
// untrusted bytes, in place; it never decompresses or transcodes. Every byte range the file declares
// is proven to lie inside the bytes and not to overlap another. Throws ProbeError with the first
// problem it meets.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/json_value.hpp"
#include "probe/image/texture_refusal.hpp"

namespace orvo::probe {

inline constexpr std::size_t KTX2_HEADER_BYTES = 80;
inline constexpr std::size_t KTX2_LEVEL_ENTRY_BYTES = 24;
// The header plus one level entry: the smallest file that can hold an image.
inline constexpr std::size_t KTX2_MIN_BYTES = KTX2_HEADER_BYTES + KTX2_LEVEL_ENTRY_BYTES;
inline constexpr std::uint32_t KTX2_SUPERCOMPRESSION_NONE = 0;
inline constexpr std::uint32_t KTX2_SUPERCOMPRESSION_BASISLZ = 1;
inline constexpr std::uint32_t KTX2_SUPERCOMPRESSION_ZSTD = 2;
inline constexpr std::uint32_t KTX2_COLOR_MODEL_ETC1S = 163;
inline constexpr std::uint32_t KTX2_COLOR_MODEL_UASTC = 166;
inline constexpr std::uint32_t KTX2_TRANSFER_LINEAR = 1;
inline constexpr std::uint32_t KTX2_TRANSFER_SRGB = 2;
// Byte lengths of the Basis Universal data format descriptors (ETC1S with two samples, UASTC with one).
inline constexpr std::uint32_t KTX2_BASISU_DFD_BYTES_SHORT = 44;
inline constexpr std::uint32_t KTX2_BASISU_DFD_BYTES_LONG = 60;
// RGBA8: the decoded budget counts four bytes per texel of every level.
inline constexpr std::uint64_t KTX2_DECODED_BYTES_PER_TEXEL = 4;

struct Ktx2Info {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t levels = 0;
    std::uint64_t decoded_bytes = 0;  // RGBA8 size of the whole mip chain
    bool srgb = false;                // transfer function sRGB (else linear)
    bool uastc = false;               // UASTC (else ETC1S)
    // {"decoded_bytes", "height", "levels", "srgb", "uastc", "width"}
    JsonValue to_json() const;
};

// Checks a KTX2 texture, refusing it with a TextureRefusal under `label` ("{label} is not a KTX2 file").
Ktx2Info _inspect_texture_ktx2(std::string_view bytes, std::string_view label);

}  // namespace orvo::probe
