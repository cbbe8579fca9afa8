// Small glTF documents with a binary buffer, assembled by tests, and the model and manifest of a
// minimal skinned, animated character that a test can change one field at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe/json_value.hpp"

namespace orvo::compiler::test {

using probe::JsonValue;

inline constexpr std::uint32_t BYTE = 5120;
inline constexpr std::uint32_t UNSIGNED_BYTE = 5121;
inline constexpr std::uint32_t SHORT = 5122;
inline constexpr std::uint32_t UNSIGNED_SHORT = 5123;
inline constexpr std::uint32_t UNSIGNED_INT = 5125;
inline constexpr std::uint32_t FLOAT = 5126;

// Little-endian encodings of value lists.
std::string f32_bytes(const std::vector<double>& values);
std::string u8_bytes(const std::vector<std::uint32_t>& values);
std::string u16_bytes(const std::vector<std::uint32_t>& values);
std::string u32_bytes(const std::vector<std::uint32_t>& values);
std::string i8_bytes(const std::vector<int>& values);
std::string i16_bytes(const std::vector<int>& values);

class GltfBuilder {
   public:
    GltfBuilder();
    // Appends bytes (4-byte aligned) as a new buffer view; returns its index.
    std::size_t add_view(const std::string& bytes, std::optional<std::int64_t> stride = std::nullopt);
    // A new accessor over a new view holding exactly `bytes`; returns its index.
    std::size_t add_accessor(std::uint32_t component_type, std::string_view type, std::size_t count,
                             const std::string& bytes, bool normalized = false);
    // FLOAT accessors from values, `components` per element; POSITION-style min/max when asked.
    std::size_t add_floats(std::string_view type, const std::vector<double>& values, bool bounds = false);
    // Appends an element to a top-level array (created on first use); returns its index.
    std::size_t push(std::string_view array, JsonValue element);
    JsonValue& document() { return document_; }
    std::string& binary() { return binary_; }
    // The document with buffers[0].byteLength set to the binary length.
    JsonValue finish() const;

   private:
    JsonValue document_;
    std::string binary_;
};

// Packs a document and binary chunk into GLB bytes (JSON chunk padded with spaces, BIN with zeros).
std::string glb_bytes(const JsonValue& document, std::string_view binary);

// A character-ready model: a 1.8 m tall two-bone skinned box (8 vertices per face, 24 in all) under
// root "root" with joints "hips" and "head", a mesh node "body", one material and one animation
// "idle" rotating the head.
struct Model {
    JsonValue document;
    std::string binary;
};
Model character_model();

// A v2 manifest for the character model: fallback "idle", "race.steer" mapped to it, donor "alder",
// vehicle "car", sockets seat on "hips" and head on "head".
JsonValue character_manifest();

// The scene-world bounds part of a character-mode inspection report for the model above.
JsonValue character_policy_report();

// Sets a member at a dotted path of objects ("animations.fallback"), creating objects on the way.
void set_path(JsonValue& object, std::string_view dotted, JsonValue value);

}  // namespace orvo::compiler::test
