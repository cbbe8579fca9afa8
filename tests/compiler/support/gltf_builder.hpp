// Compiler-test helpers on top of the shared GLB builder (support/glb_builder.hpp): accessors of any
// component type from raw bytes, explicit byte strides, doubles as input values, and the document
// with its buffer length in step with the binary, as the compiler reads it. Plus the v2 manifest that
// goes with the shared character model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "support/glb_builder.hpp"

namespace orvo::compiler::test {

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
    // An empty model: "asset" and one embedded buffer.
    GltfBuilder();
    // Wraps an existing model (such as orvo::test::character_glb()).
    explicit GltfBuilder(orvo::test::GlbBuilder glb) : glb_(std::move(glb)) {}

    // A new buffer view over `bytes`, with an explicit byteStride when given; returns its index.
    std::size_t add_view(const std::string& bytes, std::optional<std::int64_t> stride = std::nullopt);
    // A new accessor over a new view holding exactly `bytes`; returns its index.
    std::size_t add_accessor(std::uint32_t component_type, std::string_view type, std::size_t count,
                             const std::string& bytes, bool normalized = false);
    // A FLOAT accessor of the values (rounded to binary32), with min/max when asked.
    std::size_t add_floats(std::string_view type, const std::vector<double>& values, bool bounds = false);
    // Appends an element to a top-level array (created on first use); returns its index.
    std::size_t push(std::string_view array, JsonValue element);

    JsonValue& document() { return glb_.document; }
    JsonValue& at(std::string_view pointer) { return glb_.at(pointer); }
    const std::string& binary() const { return glb_.binary; }
    // The document with buffers[0].byteLength set to the binary's length.
    JsonValue finish() const;
    // The GLB bytes.
    std::string build() const { return glb_.build(); }

   private:
    orvo::test::GlbBuilder glb_;
};

// A v2 manifest (the shared fixture's) renamed for orvo::test::character_glb(): fallback "idle",
// states "select.idle" and "race.steer" on "idle" and "steer", sockets on "seat" and "head".
JsonValue character_manifest();

}  // namespace orvo::compiler::test
