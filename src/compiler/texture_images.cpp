/*
 * Locates an embedded image through the glTF JSON and its bufferView, checks that its bytes lie
 * inside the BIN chunk, and reads its width and height without decoding any pixels. _image_bytes
 * drives the path: image entry, MIME lookup, bufferView range, then a PNG header read or the KTX2
 * container check. _rgba_mip_bytes separately sums the decoded size of a full mip chain. Problems
 * end the compile with the image's label.
 */
#include "compiler/texture_images.hpp"

#include <algorithm>

#include "compiler/errors.hpp"
#include "compiler/identifiers.hpp"
#include "compiler/input_rules.hpp"
#include "foundation/byte_order.hpp"
#include "probe/constants.hpp"

namespace orvo::compiler {
namespace {

// The IHDR type follows the 8-byte signature and the 4-byte chunk length; width and height come
// right after it.
constexpr std::size_t PNG_IHDR_TYPE_OFFSET = 12;
constexpr std::size_t PNG_WIDTH_OFFSET = 16;
constexpr std::size_t PNG_HEIGHT_OFFSET = 20;

std::string image_label(std::size_t image) {
    return "image[" + std::to_string(image) + "]";
}

// A zero side is refused, as is any side past the limit.
bool side_in_range(std::uint32_t side) {
    return side >= 1 && side <= probe::MAX_TEXTURE_DIMENSION;
}

}  // namespace

ImageSize _png_dimensions(std::string_view bytes, std::size_t image) {
    const std::string_view signature(reinterpret_cast<const char*>(probe::PNG_SIGNATURE.data()),
                                     probe::PNG_SIGNATURE.size());
    // The length test comes first, so the later substr comparisons and the reads at offsets 16 and
    // 20 stay inside the 24 header bytes.
    if (bytes.size() < PNG_DIMENSION_HEADER_BYTES || bytes.substr(0, signature.size()) != signature ||
        bytes.substr(PNG_IHDR_TYPE_OFFSET, 4) != "IHDR") {
        throw CompileError(image_label(image) + " is not a bounded PNG payload");
    }
    const ImageSize size{read_be32(bytes, PNG_WIDTH_OFFSET), read_be32(bytes, PNG_HEIGHT_OFFSET)};
    if (!side_in_range(size.width) || !side_in_range(size.height)) {
        throw CompileError(image_label(image) + " dimensions " + std::to_string(size.width) + "x" +
                           std::to_string(size.height) + " exceed the " + std::to_string(probe::MAX_TEXTURE_DIMENSION) +
                           "x" + std::to_string(probe::MAX_TEXTURE_DIMENSION) + " v1 limit");
    }
    return size;
}

std::uint64_t _rgba_mip_bytes(std::uint32_t width, std::uint32_t height) {
    std::uint64_t total = 0;
    // Widened to 64 bits so that w * h * 4 cannot wrap; a zero side counts as 1.
    std::uint64_t w = std::max<std::uint32_t>(width, 1);
    std::uint64_t h = std::max<std::uint32_t>(height, 1);
    // Example 4x2: 4*2*4 = 32, then 2x1 adds 8, then 1x1 adds 4, so the total is 44.
    while (true) {
        total += w * h * RGBA_BYTES_PER_TEXEL;
        if (w == 1 && h == 1) return total;
        w = std::max<std::uint64_t>(w / 2, 1);
        h = std::max<std::uint64_t>(h / 2, 1);
    }
}

ImagePayload _image_bytes(const JsonValue& document, std::string_view binary, std::size_t index) {
    const Item image = item_at(compiler::_array(document, "images"), index, "image");
    const std::string label = image_label(image.index);
    if (image.value.contains("uri")) throw CompileError(label + " is external");
    const JsonValue* mime = image.value.find("mimeType");
    // A missing or non-string mimeType yields no type, and the message quotes whatever value was
    // found.
    const auto type = mime != nullptr && mime->is_string() ? lookup(MIME_IDS, mime->as_string()) : std::nullopt;
    if (!type) throw CompileError(label + " has unsupported MIME type " + quoted_value(mime));

    const Item view = _item(compiler::_array(document, "bufferViews"), image.value.find("bufferView"), "bufferView");
    const JsonValue* offset_value = view.value.find("byteOffset");
    // A missing byteOffset means 0, but byteLength must be present and positive.
    const auto offset = offset_value == nullptr ? std::optional<std::int64_t>(0) : small_integer(offset_value);
    const auto length = small_integer(view.value.find("byteLength"));
    // Negative values are rejected before the unsigned casts, so range_within sees only true
    // offsets.
    if (!offset || !length || *offset < 0 || *length <= 0 ||
        !range_within(static_cast<std::uint64_t>(*offset), static_cast<std::uint64_t>(*length), binary.size())) {
        throw CompileError(label + " exceeds the GLB BIN chunk");
    }
    ImagePayload payload;
    // The payload views the caller's binary and is valid only while that binary is.
    payload.bytes = binary.substr(static_cast<std::size_t>(*offset), static_cast<std::size_t>(*length));
    payload.image_type = *type;
    if (*type == IMAGE_TYPE_PNG) {
        payload.size = _png_dimensions(payload.bytes, image.index);
    } else {
        // This check throws ProbeError under the probe's own label rather than CompileError.
        payload.ktx2 = probe::_inspect_texture_ktx2(payload.bytes, probe::gltf_image_label(image.index));
        payload.size = ImageSize{payload.ktx2->width, payload.ktx2->height};
    }
    return payload;
}

}  // namespace orvo::compiler
