// Bounded reading of glTF accessors out of the model's single embedded buffer.
//
// Safe to use for untrusted input: every offset, length, stride and count is checked against the
// declared buffer size (itself no larger than the BIN chunk) with arithmetic that cannot wrap, before
// anything is allocated or read. The reader does NOT own its inputs: the document and the binary
// payload must outlive it. Shared by the compiler and the LOD builder.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/json_value.hpp"
#include "probe/constants.hpp"
#include "probe/glb/accessor_core.hpp"

namespace orvo::compiler {

// Largest byteStride a vertex buffer view may declare.
inline constexpr std::uint64_t MAX_ACCESSOR_STRIDE = probe::GLTF_MAX_BYTE_STRIDE;

// Components per element of the accessor types the compiler reads (no MAT2 or MAT3); 0 for any other.
constexpr std::size_t TYPE_COMPONENTS(std::string_view type) {
    return type == "MAT2" || type == "MAT3" ? 0 : probe::GLTF_TYPE_COMPONENTS(type);
}

// Leaves elements uninitialised when a vector grows by resize: the accessor decoder writes every
// element right after sizing, and zero-filling hundreds of megabytes first would only cost time.
template <typename T>
struct OverwriteAllocator : std::allocator<T> {
    using value_type = T;
    OverwriteAllocator() = default;
    template <typename U>
    OverwriteAllocator(const OverwriteAllocator<U>&) noexcept {}
    template <typename U>
    struct rebind {
        using other = OverwriteAllocator<U>;
    };
    template <typename U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// One row per accessor element, its components stored consecutively.
template <typename T>
struct AccessorRows {
    using Values = std::vector<T, OverwriteAllocator<T>>;
    std::size_t width = 0;
    Values values;
    std::size_t size() const { return width == 0 ? 0 : values.size() / width; }
    std::size_t columns() const { return width; }
    std::span<const T> operator[](std::size_t row) const { return {values.data() + row * width, width}; }
    T at(std::size_t row, std::size_t column) const { return values[row * width + column]; }
};
using Rows = AccessorRows<double>;
using IntegerRows = AccessorRows<std::int64_t>;

// Where a checked accessor's elements lie in the binary payload.
struct AccessorLayout {
    std::uint32_t component_type;
    std::uint32_t component_bytes;
    std::uint32_t components;
    bool normalized;
    probe::AccessorSpan span;  // counted from the start of the payload
};

// A checked accessor read element by element on demand, with the conversions of `values` (`at`) and
// `integer_values` (`integer_at`). Holds no copy: a million-vertex primitive is read in place rather
// than first widened into hundreds of megabytes of rows. Valid while the reader's payload is.
class AccessorView {
   public:
    // Largest number of components an element can have (MAT4).
    static constexpr std::size_t MAX_COMPONENTS = 16;

    std::size_t size() const { return layout_.span.count; }
    std::size_t columns() const { return layout_.components; }
    double at(std::size_t row, std::size_t column) const {
        using enum probe::ComponentReading;
        const std::uint64_t offset = component_offset(row, column);
        return layout_.normalized ? probe::read_component<normalized>(layout_.component_type, payload_, offset)
                                  : probe::read_component<stored>(layout_.component_type, payload_, offset);
    }
    std::int64_t integer_at(std::size_t row, std::size_t column) const {
        return probe::read_component<probe::ComponentReading::integer>(layout_.component_type, payload_,
                                                                       component_offset(row, column));
    }
    // Element `r` as doubles, written to `out` (room for MAX_COMPONENTS).
    std::span<const double> row(std::size_t r, double* out) const;
    // Calls `body(value)` with integer_at(r, column) for every element r in order, the component type
    // decided once for the whole scan instead of once per element.
    template <typename Body>
    void each_integer(std::size_t column, Body&& body) const {
        using enum probe::ComponentReading;
        const bool known = probe::with_component_type(layout_.component_type, [&](auto type) {
            for (std::size_t r = 0; r < size(); ++r) {
                body(probe::read_component<decltype(type)::value, integer>(payload_, component_offset(r, column)));
            }
        });
        if (!known) {
            for (std::size_t r = 0; r < size(); ++r) body(integer_at(r, column));
        }
    }

   private:
    friend class AccessorReader;
    AccessorView(const AccessorLayout& layout, std::string_view payload) : layout_(layout), payload_(payload) {}
    std::uint64_t component_offset(std::size_t row, std::size_t column) const {
        return layout_.span.element_offset(row) + column * layout_.component_bytes;
    }

    AccessorLayout layout_;
    std::string_view payload_;
};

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
    // The same accessor (same checks, same messages) read on demand instead of whole.
    AccessorView view(const JsonValue* index) const;
    std::uint64_t declared_size() const { return declared_size_; }

   private:
    AccessorLayout locate(const JsonValue* index) const;
    template <probe::ComponentReading Reading, typename T>
    AccessorRows<T> read(const AccessorLayout& layout) const;

    const JsonValue& document_;
    std::string_view binary_;
    std::uint64_t declared_size_ = 0;
};

}  // namespace orvo::compiler
