// Bounded reading of glTF accessors out of the model's single embedded buffer.
//
// Safe to use for untrusted input: every offset, length, stride and count is checked against the
// declared buffer size (itself no larger than the BIN chunk) with arithmetic that cannot wrap, before
// anything is allocated or read. The reader does NOT own its inputs: the document and the binary
// payload must outlive it. Shared by the compiler and the LOD builder.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "probe/constants.hpp"
#include "probe/json_value.hpp"

namespace orvo::compiler {

using probe::JsonValue;

// Largest byteStride a vertex buffer view may declare.
inline constexpr std::uint64_t MAX_ACCESSOR_STRIDE = 252;

// Components per element of the accessor types the compiler reads (no MAT2 or MAT3); 0 for any other.
constexpr std::size_t TYPE_COMPONENTS(std::string_view type) {
    return type == "MAT2" || type == "MAT3" ? 0 : probe::GLTF_TYPE_COMPONENTS(type);
}

// One row per accessor element, its components stored consecutively.
template <typename T>
struct AccessorRows {
    std::size_t width = 0;
    std::vector<T> values;
    std::size_t size() const { return width == 0 ? 0 : values.size() / width; }
    std::span<const T> operator[](std::size_t row) const { return {values.data() + row * width, width}; }
};
using Rows = AccessorRows<double>;
using IntegerRows = AccessorRows<std::int64_t>;

class AccessorReader {
   public:
    // Checks the single embedded buffer: "compiler requires exactly one embedded GLB buffer", "GLB
    // buffer byteLength exceeds the BIN chunk". Reads never pass the declared byteLength, even when
    // the chunk carries padding.
    AccessorReader(const JsonValue& document, std::string_view binary);

    // The elements of the accessor named by `index` (as given in the document; nullptr when absent),
    // as doubles: floats unchanged, normalized integers scaled to [-1, 1] or [0, 1], other integers
    // as their value.
    Rows values(const JsonValue* index) const;
    // The same elements as integers; float components are truncated toward zero (saturating).
    IntegerRows integer_values(const JsonValue* index) const;

    Rows values(std::size_t index) const;
    std::uint64_t declared_size() const { return declared_size_; }

   private:
    struct Layout {
        std::int64_t component_type;
        std::size_t component_bytes;
        std::size_t components;
        bool normalized;
        std::uint64_t base;
        std::uint64_t stride;
        std::size_t count;
    };
    Layout locate(const JsonValue* index) const;
    template <typename T, typename Convert>
    AccessorRows<T> read(const Layout& layout, Convert convert) const;

    const JsonValue& document_;
    std::string_view binary_;
    std::uint64_t declared_size_ = 0;
};

}  // namespace orvo::compiler
