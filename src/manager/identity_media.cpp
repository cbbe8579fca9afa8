/*
 * Builds and checks a character's identity media. Minimap colours arrive as three numbers or as a
 * JSON list; the list form checks its items and then goes through the numeric overload, which
 * checks each value again before narrowing. A 40 by 40 RGBA canvas is encoded as a PNG by hand:
 * signature, IHDR, one zlib-compressed IDAT of unfiltered rows, IEND. An author's portrait file is
 * read within its byte bound and inspected.
 */
#include "manager/identity_media.hpp"

#include <zlib.h>

#include "foundation/byte_order.hpp"
#include "foundation/digest.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/launcher_fields.hpp"
#include "probe/constants.hpp"
#include "probe/image/png.hpp"
#include "probe/manifest/manifest.hpp"

namespace orvo::manager {
namespace {

constexpr std::string_view MINIMAP_MESSAGE = "minimap RGB must contain three bytes";

constexpr std::uint8_t PNG_BIT_DEPTH = 8;
constexpr std::uint8_t PNG_COLOUR_RGBA = 6;
constexpr char PNG_FILTER_NONE = 0;
// Four bytes per pixel: with the 40-pixel side this is 160 bytes a row.
constexpr std::size_t RGBA_ROW_BYTES = PORTRAIT_CANVAS_SIDE * 4;

bool is_component(std::int64_t value) {
    return value >= 0 && value <= MINIMAP_COMPONENT_MAX;
}

// Length, type, data and the CRC-32 of type and data.
void append_chunk(std::string& png, std::string_view type, std::string_view data) {
    // The length counts only the data, while the CRC covers type and data; IEND, for example, has
    // length 0 and a CRC of "IEND" alone.
    append_be32(png, static_cast<std::uint32_t>(data.size()));
    std::string typed(type);
    typed.append(data);
    png.append(typed);
    append_be32(png, crc32(typed));
}

std::string zlib_level9(std::string_view raw) {
    // compressBound gives the worst-case size, so one compress2 call always has room; compress2
    // sets `size` to the real length, which resize then trims to.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                           static_cast<uLong>(raw.size()), PORTRAIT_ZLIB_LEVEL);
    if (status != Z_OK) throw ManagerError("portrait compression failed");
    out.resize(size);
    return out;
}

}  // namespace

MinimapRgb _checked_minimap_rgb(const std::array<long long, 3>& components) {
    MinimapRgb colour{};
    for (std::size_t i = 0; i < colour.size(); ++i) {
        // The range check comes before the cast, so 256 is refused rather than wrapping to 0.
        if (!is_component(components[i])) throw ManagerError(std::string(MINIMAP_MESSAGE));
        colour[i] = static_cast<std::uint8_t>(components[i]);
    }
    return colour;
}

MinimapRgb _checked_minimap_rgb(const JsonValue& value) {
    std::array<long long, 3> components{-1, -1, -1};
    if (!value.is_array() || value.as_array().size() != components.size()) {
        throw ManagerError(std::string(MINIMAP_MESSAGE));
    }
    for (std::size_t i = 0; i < components.size(); ++i) {
        const JsonValue& item = value.as_array()[i];
        // integer_in_range is the item check here; the values are then passed through the numeric
        // overload, which checks them again.
        if (!integer_in_range(item, 0, MINIMAP_COMPONENT_MAX)) throw ManagerError(std::string(MINIMAP_MESSAGE));
        components[i] = *item.as_int64();
    }
    return _checked_minimap_rgb(components);
}

JsonValue minimap_json(const MinimapRgb& colour) {
    return JsonValue::array({colour[0], colour[1], colour[2]});
}

std::string _portrait_png_from_rgba(std::string_view rgba) {
    // 40 × 40 pixels × 4 channels makes 6400 bytes; a canvas of any other length is refused before
    // encoding.
    if (rgba.size() != PORTRAIT_CANVAS_BYTES) {
        throw ManagerError("portrait RGBA draft must contain exactly 40\u00d740 pixels");
    }
    std::string raw;
    raw.reserve(PORTRAIT_CANVAS_SIDE * (1 + RGBA_ROW_BYTES));
    for (std::size_t row = 0; row < PORTRAIT_CANVAS_SIDE; ++row) {
        // Every row starts with filter type 0, so the raw stream is 40 × (1 + 160) = 6440 bytes.
        raw.push_back(PNG_FILTER_NONE);
        raw.append(rgba.substr(row * RGBA_ROW_BYTES, RGBA_ROW_BYTES));
    }
    std::string header;
    append_be32(header, static_cast<std::uint32_t>(PORTRAIT_CANVAS_SIDE));
    append_be32(header, static_cast<std::uint32_t>(PORTRAIT_CANVAS_SIDE));
    // Bit depth, colour type, then compression, filter and interlace methods, all 0.
    header.append({static_cast<char>(PNG_BIT_DEPTH), static_cast<char>(PNG_COLOUR_RGBA), 0, 0, 0});

    std::string png(probe::PNG_SIGNATURE.begin(), probe::PNG_SIGNATURE.end());
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", zlib_level9(raw));
    append_chunk(png, "IEND", {});
    return png;
}

std::string _read_portrait_file(const std::filesystem::path& path) {
    std::string bytes = _bounded_authoring_input(path, probe::MAX_PORTRAIT_BYTES, probe::PORTRAIT_FILE);
    // The portrait check's refusals propagate unchanged; the bytes are returned only when it
    // passes.
    probe::inspect_portrait_png(bytes);
    return bytes;
}

}  // namespace orvo::manager
