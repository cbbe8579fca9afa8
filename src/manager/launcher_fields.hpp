// Decoding of the launcher's free-text fields. The launcher passes free text as lowercase hex of its
// UTF-8 bytes; these checks run before any operation sees a value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::manager {

// Decodes at most `maximum` bytes of lowercase hex into non-empty UTF-8 text without NUL.
std::string _decode_launcher_hex(std::string_view hex, std::size_t maximum, std::string_view label);

// The build-raw-glb fields after decoding.
struct RawIntakeFields {
    std::string model_path;
    std::string license_path;
    std::string package_id;
    std::string display_name;
    std::string spdx;
    std::string attribution;
    std::string source_url;
    std::string donor;
    std::string source_forward;
    std::string fallback_clip;
    std::string seat_node;
    std::string head_node;
    std::string expected_model_sha256;
    std::vector<std::string> vehicles;  // from the mask: 1 car, 2 hovercraft, 4 plane
    double target_height = 0.0;
};

// The launcher's build-raw-glb arguments, in command-table order.
RawIntakeFields decode_raw_intake_fields(const std::vector<std::string>& arguments, long long vehicle_mask,
                                         double target_height);

// The model path of build-raw-glb alone (its first field), decoded with the field's own limit and label.
std::string decode_raw_model_path(std::string_view model_hex);

inline constexpr std::size_t PORTRAIT_CANVAS_SIDE = 40;
inline constexpr std::size_t PORTRAIT_CANVAS_BYTES = PORTRAIT_CANVAS_SIDE * PORTRAIT_CANVAS_SIDE * 4;

// The 40 x 40 RGBA editor canvas: exactly 12,800 lowercase hex characters, decoded to 6,400 bytes.
std::string decode_rgba_canvas(std::string_view hex);
// The same decoding without a message: nothing when the text is not exactly such a canvas, so that each caller
// words the refusal for its own field.
std::optional<std::string> _rgba_canvas_bytes(std::string_view hex);

}  // namespace orvo::manager
