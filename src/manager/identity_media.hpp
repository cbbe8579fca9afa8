// The media of a character's identity: the portrait picture and the minimap colour.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::manager {

// The editor canvas is encoded at zlib's strongest level, with its default window, memory and strategy, so
// that one canvas always gives the same PNG (and the same source digest) with the same zlib.
inline constexpr int PORTRAIT_ZLIB_LEVEL = 9;
inline constexpr std::int64_t MINIMAP_COMPONENT_MAX = 255;

using MinimapRgb = std::array<std::uint8_t, 3>;

// The colour given as three numbers (red, green, blue); "minimap RGB must contain three bytes" unless each
// is 0 to 255.
MinimapRgb _checked_minimap_rgb(const std::array<long long, 3>& components);
// The colour as a JSON value: a list of exactly three integers (never Booleans), each 0 to 255.
MinimapRgb _checked_minimap_rgb(const JsonValue& value);
// [red, green, blue]
JsonValue minimap_json(const MinimapRgb& colour);

// The 40 x 40 RGBA canvas (rows top to bottom, pixels left to right, channels R, G, B, A) as an 8-bit RGBA
// PNG: IHDR, one IDAT of unfiltered rows, IEND.
std::string _portrait_png_from_rgba(std::string_view rgba);

// Reads a portrait PNG named by the author without ever waiting on a pipe or device, and checks it as the
// package builder will: "portrait.png exceeds {limit} bytes", then the portrait check's own refusals.
std::string _read_portrait_file(const std::filesystem::path& path);

}  // namespace orvo::manager
