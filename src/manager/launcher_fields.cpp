/*
 * Decodes launcher arguments sent as lowercase hex of UTF-8 text. Each hex field is length-bounded
 * before decoding, then must be non-empty valid UTF-8 without NUL. decode_raw_intake_fields walks
 * RAW_INTAKE_HEX_FIELDS in order, storing each value through the table's member pointer, then
 * takes the expected model digest unchanged and turns the vehicle mask into names. The canvas
 * decoders accept only the exact 40 x 40 RGBA size.
 */
#include "manager/launcher_fields.hpp"

#include "foundation/text.hpp"
#include "manager/errors.hpp"
#include "manager/raw_intake.hpp"
#include "probe/manifest/manifest.hpp"
#include "probe/patterns.hpp"

namespace orvo::manager {
namespace {

// Uppercase digits return -1, so "AB" is refused where "ab" is accepted.
int lower_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Lowercase hex to bytes; nothing when a character is not 0-9 or a-f or the length is odd.
std::optional<std::string> lower_hex_bytes(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = lower_hex_digit(hex[i]);
        int low = lower_hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Example: "4f" gives 4 * 16 + 15 = 79, the byte 'O'.
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

struct HexField {
    std::size_t maximum;
    std::string_view label;
    // The RawIntakeFields member that receives the decoded text.
    std::string RawIntakeFields::*target;
};

// Bounds of the launcher fields that no manifest or review-screen bound already covers.
constexpr std::size_t MAX_LAUNCHER_PATH_BYTES = 4096;
constexpr std::size_t MAX_DONOR_BYTES = 16;
constexpr std::size_t MAX_SOURCE_FORWARD_BYTES = 2;

// The build-raw-glb hex fields in the order they are decoded; the first failure is reported.
constexpr HexField RAW_INTAKE_HEX_FIELDS[] = {
    {MAX_LAUNCHER_PATH_BYTES, "model path", &RawIntakeFields::model_path},
    {MAX_LAUNCHER_PATH_BYTES, "license path", &RawIntakeFields::license_path},
    {probe::MAX_ID_CHARACTERS, "package id", &RawIntakeFields::package_id},
    {probe::MAX_DISPLAY_NAME_BYTES, "display name", &RawIntakeFields::display_name},
    {probe::MAX_LICENSE_SPDX_BYTES, "SPDX", &RawIntakeFields::spdx},
    {probe::MAX_LICENSE_ATTRIBUTION_BYTES, "attribution", &RawIntakeFields::attribution},
    {probe::MAX_LICENSE_SOURCE_URL_BYTES, "source URL", &RawIntakeFields::source_url},
    {MAX_DONOR_BYTES, "donor", &RawIntakeFields::donor},
    {MAX_SOURCE_FORWARD_BYTES, "source forward", &RawIntakeFields::source_forward},
    {RAW_INTAKE_MAX_CHOICE_BYTES, "fallback clip", &RawIntakeFields::fallback_clip},
    {RAW_INTAKE_MAX_CHOICE_BYTES, "seat node", &RawIntakeFields::seat_node},
    {RAW_INTAKE_MAX_CHOICE_BYTES, "head node", &RawIntakeFields::head_node},
};

// At least one of the three vehicle bits must be set and no other bit, so 0 and 8 are refused.
constexpr long long MIN_VEHICLE_MASK = 1;
constexpr long long MAX_VEHICLE_MASK = 7;

}  // namespace

std::string _decode_launcher_hex(std::string_view hex, std::size_t maximum, std::string_view label) {
    const std::string name(label);
    std::optional<std::string> bytes;
    // The length is tested on the hex, before decoding. With maximum 16, a 34-character string is
    // refused undecoded, and it gets the same message as malformed hex.
    if (hex.size() <= maximum * 2) bytes = lower_hex_bytes(hex);
    if (!bytes) throw ManagerError(name + " has invalid bounded hex encoding");
    if (!is_valid_utf8(*bytes)) throw ManagerError(name + " is not valid UTF-8");
    // Empty hex decodes to empty bytes and is refused here, after the encoding and UTF-8 checks.
    if (bytes->empty() || bytes->find('\0') != std::string::npos) {
        throw ManagerError(name + " must not be empty or contain NUL");
    }
    return std::move(*bytes);
}

RawIntakeFields decode_raw_intake_fields(const std::vector<std::string>& arguments, long long vehicle_mask,
                                         double target_height) {
    if (vehicle_mask < MIN_VEHICLE_MASK || vehicle_mask > MAX_VEHICLE_MASK) {
        throw ManagerError("raw intake vehicle mask must be " + std::to_string(MIN_VEHICLE_MASK) + "-" +
                           std::to_string(MAX_VEHICLE_MASK));
    }
    RawIntakeFields fields;
    std::size_t index = 0;
    for (const auto& field : RAW_INTAKE_HEX_FIELDS) {
        // The twelve table fields take arguments 0 to 11, in table order. at() throws
        // std::out_of_range if fewer arguments are given.
        fields.*field.target = _decode_launcher_hex(arguments.at(index++), field.maximum, field.label);
    }
    // The thirteenth argument is stored as given, neither hex-decoded nor checked here.
    fields.expected_model_sha256 = arguments.at(index);
    // Example: mask 5 (1 + 4) yields car then plane.
    if (vehicle_mask & 1) fields.vehicles.emplace_back("car");
    if (vehicle_mask & 2) fields.vehicles.emplace_back("hovercraft");
    if (vehicle_mask & 4) fields.vehicles.emplace_back("plane");
    fields.target_height = target_height;
    return fields;
}

std::string decode_raw_model_path(std::string_view model_hex) {
    // Reuses the first table entry, so the limit and label match those of
    // decode_raw_intake_fields.
    const HexField& model = RAW_INTAKE_HEX_FIELDS[0];
    return _decode_launcher_hex(model_hex, model.maximum, model.label);
}

std::optional<std::string> _rgba_canvas_bytes(std::string_view hex) {
    // Any other length gives nothing; 12,800 hex characters decode to 6,400 bytes.
    if (hex.size() != PORTRAIT_CANVAS_BYTES * 2) return std::nullopt;
    return lower_hex_bytes(hex);
}

std::string decode_rgba_canvas(std::string_view hex) {
    std::optional<std::string> bytes = _rgba_canvas_bytes(hex);
    static_assert(PORTRAIT_CANVAS_BYTES * 2 == 12800, "the message says 12,800");
    if (!bytes) throw ManagerError("RGBA draft must be exactly 12,800 lowercase hex characters");
    return std::move(*bytes);
}

}  // namespace orvo::manager
