// Assembles the converter's GLB: one binary buffer of 4-byte aligned pieces, one buffer view per piece,
// one accessor per view, and the document in canonical JSON.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"

namespace orvo::collada {

class GlbBuilder {
   public:
    // Appends one accessor's data (its own view, with `target` when non-zero) and returns the accessor
    // index. `minimum` and `maximum`, when given, are written as reals.
    std::int64_t add(std::string_view payload, std::int64_t component, std::string_view kind, std::uint64_t count,
                     std::int64_t target, const std::optional<std::vector<double>>& minimum = std::nullopt,
                     const std::optional<std::vector<double>>& maximum = std::nullopt);
    // Appends raw bytes as a view without target or accessor; returns the view index.
    std::int64_t add_blob(std::string_view payload);
    // Sets "bufferViews", "accessors" and "buffers" on the document and returns the GLB bytes.
    // ConversionError when the GLB would exceed MAX_GLB_OUTPUT_BYTES.
    std::string finish(JsonValue document);

   private:
    std::int64_t append_view(std::string_view payload, std::int64_t target);

    std::string buffer_;
    JsonValue views_ = JsonValue::array();
    JsonValue accessors_ = JsonValue::array();
};

// The bytes of numbers as they lie in a little-endian buffer (this system's binary formats are
// little-endian, and so is every host it is built for).
template <typename T>
std::string little_endian_bytes(const std::vector<T>& values) {
    static_assert(std::endian::native == std::endian::little, "values are copied as they lie in memory");
    std::string bytes(values.size() * sizeof(T), '\0');
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

}  // namespace orvo::collada
