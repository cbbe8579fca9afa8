#include "compiler/accessor_reader.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "compiler/accessor_decode.hpp"
#include "compiler/errors.hpp"
#include "compiler/input_rules.hpp"
#include "probe/constants.hpp"

namespace orvo::compiler {
namespace {

using namespace accessor_decode;

// A non-negative integer as a u64, or nothing when it is too large for one (such a value lies beyond
// every buffer, so the bound checks refuse it).
std::optional<std::uint64_t> size_value(const JsonValue& value) {
    const auto small = value.as_int64();
    if (!small) return std::nullopt;
    return static_cast<std::uint64_t>(*small);
}

// Remainder of a non-negative integer of any size (up to 128 digits) by a small modulus.
std::uint64_t integer_mod(const JsonValue& value, std::uint64_t modulus) {
    if (auto small = size_value(value)) return *small % modulus;
    std::uint64_t remainder = 0;
    for (char digit : value.integer_decimal())
        remainder = (remainder * 10 + static_cast<std::uint64_t>(digit - '0')) % modulus;
    return remainder;
}

bool non_negative_integer(const JsonValue* value) {
    return is_integer(value) && value->integer_sign() >= 0;
}

// offset + (count - 1) * stride + element <= limit, for values that may be absent (too large).
bool span_fits(std::optional<std::uint64_t> offset, std::optional<std::uint64_t> count, std::uint64_t stride,
               std::uint64_t element, std::uint64_t limit) {
    if (!offset || !count) return false;
    std::uint64_t steps = 0;
    std::uint64_t end = 0;
    if (__builtin_mul_overflow(*count - 1, stride, &steps)) return false;
    if (__builtin_add_overflow(*offset, steps, &end)) return false;
    if (__builtin_add_overflow(end, element, &end)) return false;
    return end <= limit;
}

}  // namespace

AccessorReader::AccessorReader(const JsonValue& document, std::string_view binary)
    : document_(document), binary_(binary) {
    const auto& buffers = _array(document, "buffers");
    if (buffers.size() != 1 || !buffers[0].is_object() || !is_absent(buffers[0].find("uri"))) {
        throw CompileError("compiler requires exactly one embedded GLB buffer");
    }
    const JsonValue* length = buffers[0].find("byteLength");
    if (!is_integer(length) || length->integer_sign() <= 0 || !size_value(*length) ||
        *size_value(*length) > binary.size()) {
        throw CompileError("GLB buffer byteLength exceeds the BIN chunk");
    }
    declared_size_ = *size_value(*length);
}

AccessorLayout AccessorReader::locate(const JsonValue* index) const {
    const Item accessor = _item(_array(document_, "accessors"), index, "accessor");
    const JsonValue& object = accessor.value;
    const std::string prefix = "accessor[" + std::to_string(accessor.index) + "]";

    if (object.contains("sparse")) throw CompileError(prefix + " uses sparse storage; normalize it before import");

    const JsonValue* component_type = object.find("componentType");
    const JsonValue* type = object.find("type");
    const auto component_code = small_integer(component_type);
    const std::size_t component_bytes = component_code ? probe::GLTF_COMPONENT_BYTES(*component_code) : 0;
    const std::size_t components = type != nullptr && type->is_string() ? TYPE_COMPONENTS(type->as_string()) : 0;
    if (component_bytes == 0 || components == 0) throw CompileError(prefix + " has an unsupported component/type");

    const JsonValue* count = object.find("count");
    if (!is_integer(count) || count->integer_sign() <= 0) throw CompileError(prefix + " has an invalid count");

    const std::uint64_t element_bytes = component_bytes * components;

    const JsonValue* view_index = object.find("bufferView");
    if (is_absent(view_index)) throw CompileError(prefix + " has no bufferView; normalize it before import");
    const JsonValue& view = _item(_array(document_, "bufferViews"), view_index, "bufferView").value;

    const JsonValue* buffer = view.find("buffer");
    if (!is_integer(buffer) || compare_integer(*buffer, 0) != 0) {
        throw CompileError(prefix + " references a non-GLB buffer");
    }

    static const JsonValue zero(0);
    const JsonValue* view_offset = view.find("byteOffset");
    const JsonValue* accessor_offset = object.find("byteOffset");
    const JsonValue* view_length = view.find("byteLength");
    if (view_offset == nullptr) view_offset = &zero;
    if (accessor_offset == nullptr) accessor_offset = &zero;
    if (!non_negative_integer(view_offset) || !non_negative_integer(accessor_offset) ||
        !non_negative_integer(view_length) || view_length->integer_sign() == 0) {
        throw CompileError(prefix + " has invalid byte bounds");
    }

    const JsonValue* declared_stride = view.find("byteStride");
    std::uint64_t stride = element_bytes;
    if (declared_stride != nullptr) {
        const auto value = small_integer(declared_stride);
        if (!value || *value < 0 || static_cast<std::uint64_t>(*value) % 4 != 0) {
            throw CompileError(prefix + " has an invalid byteStride");
        }
        stride = static_cast<std::uint64_t>(*value);
    }
    if (stride < element_bytes || stride > MAX_ACCESSOR_STRIDE || stride % component_bytes != 0) {
        throw CompileError(prefix + " has an invalid byteStride");
    }

    const std::uint64_t accessor_remainder = integer_mod(*accessor_offset, component_bytes);
    if (accessor_remainder != 0 ||
        (integer_mod(*view_offset, component_bytes) + accessor_remainder) % component_bytes != 0) {
        throw CompileError(prefix + " is not component-size aligned");
    }

    const auto view_start = size_value(*view_offset);
    const auto view_bytes = size_value(*view_length);
    if (!view_start || !view_bytes || *view_bytes > declared_size_ || *view_start > declared_size_ - *view_bytes) {
        throw CompileError(prefix + " bufferView exceeds the declared buffer");
    }
    const auto own_offset = size_value(*accessor_offset);
    const auto element_count = size_value(*count);
    if (!span_fits(own_offset, element_count, stride, element_bytes, *view_bytes)) {
        throw CompileError(prefix + " exceeds its bufferView");
    }
    // Both parts fit inside the declared buffer, so their sum cannot wrap.
    const std::uint64_t base = *view_start + *own_offset;
    if (!span_fits(base, element_count, stride, element_bytes, declared_size_)) {
        throw CompileError(prefix + " exceeds the GLB BIN chunk");
    }

    const JsonValue* normalized = object.find("normalized");
    bool is_normalized = false;
    if (normalized != nullptr) {
        if (!normalized->is_bool()) throw CompileError(prefix + " has an invalid normalized flag");
        is_normalized = normalized->as_bool();
    }
    if (is_normalized && *component_code == probe::GLTF_FLOAT) {
        throw CompileError(prefix + " has an invalid normalized flag");
    }
    return AccessorLayout{*component_code,
                          component_bytes,
                          components,
                          is_normalized,
                          base,
                          stride,
                          static_cast<std::size_t>(*element_count)};
}

// Decodes every element of a located accessor, converting each raw component with `convert`.
namespace {

// One loop per component type, so the type is decided once per accessor rather than per component.
template <typename T, typename Decode, typename Convert>
void decode_elements(const unsigned char* base, std::size_t count, std::uint64_t stride, std::size_t components,
                     std::size_t component_bytes, T* out, Decode decode, Convert convert) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* element = base + i * stride;
        for (std::size_t c = 0; c < components; ++c) *out++ = convert(decode(element + c * component_bytes));
    }
}

}  // namespace

template <typename T, typename Convert>
AccessorRows<T> AccessorReader::read(const AccessorLayout& layout, Convert convert) const {
    AccessorRows<T> rows;
    rows.width = layout.components;
    rows.values.resize(layout.count * layout.components);
    const auto* base = reinterpret_cast<const unsigned char*>(binary_.data()) + layout.base;
    auto decode_with = [&](auto decode) {
        decode_elements(base, layout.count, layout.stride, layout.components, layout.component_bytes,
                        rows.values.data(), decode, convert);
    };
    switch (layout.component_type) {
        case probe::GLTF_BYTE: decode_with(byte_component); break;
        case probe::GLTF_UNSIGNED_BYTE: decode_with(unsigned_byte_component); break;
        case probe::GLTF_SHORT: decode_with(short_component); break;
        case probe::GLTF_UNSIGNED_SHORT: decode_with(unsigned_short_component); break;
        case probe::GLTF_UNSIGNED_INT: decode_with(unsigned_int_component); break;
        default: decode_with(float_component); break;
    }
    return rows;
}

Rows AccessorReader::values(const JsonValue* index) const {
    const AccessorLayout layout = locate(index);
    if (!layout.normalized) return read<double>(layout, [](double raw) { return raw; });
    return read<double>(layout, [&layout](double raw) { return normalized_value(raw, layout.component_type); });
}

Rows AccessorReader::values(std::size_t index) const {
    const JsonValue value = JsonValue::unsigned_integer(index);
    return values(&value);
}

AccessorView AccessorReader::view(const JsonValue* index) const {
    return AccessorView(locate(index), reinterpret_cast<const unsigned char*>(binary_.data()));
}

std::span<const double> AccessorView::row(std::size_t r, double* out) const {
    for (std::size_t c = 0; c < layout_.components; ++c) out[c] = at(r, c);
    return {out, layout_.components};
}

IntegerRows AccessorReader::integer_values(const JsonValue* index) const {
    const AccessorLayout layout = locate(index);
    if (layout.component_type == probe::GLTF_FLOAT) return read<std::int64_t>(layout, truncated);
    // Integer components are exact in a double and fit an int64 unchanged.
    return read<std::int64_t>(layout, [](double raw) { return static_cast<std::int64_t>(raw); });
}

}  // namespace orvo::compiler
