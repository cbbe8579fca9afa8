// The embedded images behind the model's textures: where their encoded bytes lie in the BIN chunk,
// which kind of file they are, and how many texels they decode to.
//
// Images are hostile input. Only the PNG header and the KTX2 container are read; nothing is decoded
// or decompressed here. Returned byte views point into the caller's binary payload and live as long
// as it does.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/json_value.hpp"
#include "probe/image/ktx2.hpp"

namespace orvo::compiler {

// Image-type identifiers of texture records (the MIME table of the cache format).
inline constexpr std::uint32_t IMAGE_TYPE_PNG = 1;
inline constexpr std::uint32_t IMAGE_TYPE_KTX2 = 2;
// Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4).
inline constexpr std::size_t PNG_DIMENSION_HEADER_BYTES = 24;
// RGBA8: four decoded bytes per texel of every mip level.
inline constexpr std::uint64_t RGBA_BYTES_PER_TEXEL = 4;

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ImagePayload {
    std::string_view bytes;               // the encoded file, a view into the binary payload
    std::uint32_t image_type = 0;         // IMAGE_TYPE_PNG or IMAGE_TYPE_KTX2
    ImageSize size;                       // each side 1 to 4096
    std::optional<probe::Ktx2Info> ktx2;  // the container facts, KTX2 only
};

// Width and height from the IHDR chunk of PNG bytes, `image` being the image index for messages:
// "image[{i}] is not a bounded PNG payload", "image[{i}] dimensions {width}x{height} exceed the
// 4096x4096 v1 limit".
ImageSize _png_dimensions(std::string_view bytes, std::size_t image);

// Bytes of a full RGBA8 mip chain from width x height down to 1 x 1, each side halved (rounding
// down, never below 1) between levels. Sides are at most 4096, so the sum cannot overflow.
std::uint64_t _rgba_mip_bytes(std::uint32_t width, std::uint32_t height);

// The document's image at `image`, an index already checked against its images, with its bytes
// inside `binary` (the BIN chunk), type and size: "image[{i}] must be an object", "image[{i}] is
// external", "image[{i}] has unsupported MIME type {mime}", the bufferView index messages and
// "image[{i}] exceeds the GLB BIN chunk". A KTX2 payload passes the texture KTX2 check under its glTF
// path ("images[{i}]"), whose ProbeError ends the compile with its own message.
ImagePayload _image_bytes(const JsonValue& document, std::string_view binary, std::size_t image);

}  // namespace orvo::compiler
