/*
 * Checks glTF accessors against the model's single embedded buffer and decodes their elements. The
 * AccessorReader constructor validates the buffer and fixes declared_size_, the limit for every
 * later read. locate() turns an accessor index into an AccessorLayout after checking type, count,
 * view, stride, alignment and bounds. The layout then feeds either read(), which decodes every
 * element into rows, or an AccessorView, which decodes on demand. The component type is resolved
 * to a compile-time value once per accessor or element rather than once per component.
 */
#include "compiler/accessor_reader.hpp"

#include <optional>
#include <string>

#include "compiler/errors.hpp"
#include "compiler/input_rules.hpp"
#include "foundation/byte_order.hpp"
#include "probe/constants.hpp"
#include "probe/glb/accessor_core.hpp"
#include "probe/glb/glb_values.hpp"

namespace orvo::compiler {
namespace {

using probe::AccessorSpan;
using probe::ComponentReading;

// Used for the offsets and lengths below; absent offsets are replaced by zero before this check.
bool non_negative_integer(const JsonValue* value) {
    return is_integer(value) && value->integer_sign() >= 0;
}

}  // namespace

AccessorReader::AccessorReader(const JsonValue& document, std::string_view binary)
    : document_(document), binary_(binary) {
    const auto& buffers = compiler::_array(document, "buffers");
    // There must be exactly one buffer, it must be an object, and it must have no uri, meaning its
    // bytes are the GLB BIN chunk.
    if (buffers.size() != 1 || !buffers[0].is_object() || !is_absent(buffers[0].find("uri"))) {
        throw CompileError("compiler requires exactly one embedded GLB buffer");
    }
    const JsonValue* length = buffers[0].find("byteLength");
    // A length too large for 64 bits saturates, and so exceeds the chunk like any other too large.
    if (!is_integer(length) || length->integer_sign() <= 0 || probe::saturated_u64(*length) > binary.size()) {
        throw CompileError("GLB buffer byteLength exceeds the BIN chunk");
    }
    declared_size_ = probe::saturated_u64(*length);
}

AccessorLayout AccessorReader::locate(const JsonValue* index) const {
    // _item resolves the index into the accessors array and also yields the numeric index used in
    // messages.
    const Item accessor = _item(compiler::_array(document_, "accessors"), index, "accessor");
    const JsonValue& object = accessor.value;
    const std::string prefix = "accessor[" + std::to_string(accessor.index) + "]";

    if (object.contains("sparse")) throw CompileError(prefix + " uses sparse storage; normalize it before import");

    const JsonValue* component_type = object.find("componentType");
    const JsonValue* type = object.find("type");
    const auto component_code = small_integer(component_type);
    // A zero byte size marks a missing or unrecognised componentType, which is refused together
    // with an unknown type.
    const std::uint32_t component_bytes = component_code ? probe::GLTF_COMPONENT_BYTES(*component_code) : 0;
    const auto components =
        static_cast<std::uint32_t>(type != nullptr && type->is_string() ? TYPE_COMPONENTS(type->as_string()) : 0);
    if (component_bytes == 0 || components == 0) throw CompileError(prefix + " has an unsupported component/type");

    const JsonValue* count = object.find("count");
    // A count must be a positive integer; zero is refused as well.
    if (!is_integer(count) || count->integer_sign() <= 0) throw CompileError(prefix + " has an invalid count");

    // For example, a FLOAT VEC3 gives 4 * 3 = 12 bytes; MAT4 is the largest type, so the product
    // stays small.
    const std::uint64_t element_bytes = component_bytes * components;

    const JsonValue* view_index = object.find("bufferView");
    if (is_absent(view_index)) throw CompileError(prefix + " has no bufferView; normalize it before import");
    const JsonValue& view = _item(compiler::_array(document_, "bufferViews"), view_index, "bufferView").value;

    const JsonValue* buffer = view.find("buffer");
    // Only buffer 0 exists after the constructor's check, so any other reference is refused.
    if (!is_integer(buffer) || compare_integer(*buffer, 0) != 0) {
        throw CompileError(prefix + " references a non-GLB buffer");
    }

    // An absent byteOffset counts as zero, whether on the view or on the accessor.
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

    // A declared stride must be a valid byteStride, and the stride in use must hold one element.
    const JsonValue* stride_value = view.find("byteStride");
    const std::optional<std::uint64_t> declared_stride =
        stride_value != nullptr ? probe::declared_byte_stride(*stride_value) : std::nullopt;
    // A byteStride that is present but not valid leaves declared_stride empty, and the first
    // condition below refuses it.
    const std::uint64_t stride = probe::effective_stride(declared_stride, element_bytes);
    if ((stride_value != nullptr && !declared_stride) ||
        !probe::stride_holds_element(stride, element_bytes, component_bytes) || stride > MAX_ACCESSOR_STRIDE) {
        throw CompileError(prefix + " has an invalid byteStride");
    }

    // Alignment is checked on each offset's residue separately, so it does not depend on first
    // forming their possibly huge sum.
    if (!probe::component_aligned(probe::byte_offset_residue(*accessor_offset),
                                  probe::byte_offset_residue(*view_offset), component_bytes)) {
        throw CompileError(prefix + " is not component-size aligned");
    }

    // Sizes too large for 64 bits saturate, which no range below can hold.
    const std::uint64_t view_start = probe::saturated_u64(*view_offset);
    const std::uint64_t view_bytes = probe::saturated_u64(*view_length);
    // The view itself must fit in the declared buffer before the accessor is placed within it.
    if (!range_within(view_start, view_bytes, declared_size_)) {
        throw CompileError(prefix + " bufferView exceeds the declared buffer");
    }
    // For example, offset 8, count 10, stride 12 and element 12 bytes need 8 + 9 * 12 + 12 = 128
    // bytes of the view.
    const AccessorSpan in_view{probe::saturated_u64(*accessor_offset), probe::saturated_u64(*count), stride,
                               element_bytes};
    if (!in_view.within(view_bytes)) throw CompileError(prefix + " exceeds its bufferView");
    // Both offsets lie inside the declared buffer, so their sum cannot wrap.
    const AccessorSpan in_buffer{view_start + in_view.offset, in_view.count, stride, element_bytes};
    if (!in_buffer.within(declared_size_)) throw CompileError(prefix + " exceeds the GLB BIN chunk");

    // The flag must be a Boolean, and a float component cannot be normalized.
    const JsonValue* normalized = object.find("normalized");
    const bool is_normalized = normalized != nullptr && normalized->is_bool() && normalized->as_bool();
    // component_code has a value here because component_bytes was nonzero. A present but
    // non-Boolean flag is refused even when it would be false.
    if ((normalized != nullptr && !normalized->is_bool()) || (is_normalized && *component_code == probe::GLTF_FLOAT)) {
        throw CompileError(prefix + " has an invalid normalized flag");
    }
    return AccessorLayout{static_cast<std::uint32_t>(*component_code), component_bytes, components, is_normalized,
                          in_buffer};
}

namespace {

// One loop per component type, so the type is decided once per accessor rather than per component.
template <std::uint32_t ComponentType, ComponentReading Reading, typename T>
void decode_elements(std::string_view binary, AccessorSpan span, std::uint32_t components, T* out) {
    for (std::uint64_t i = 0; i < span.count; ++i, out += components) {
        probe::read_element<ComponentType, Reading>(binary, span.element_offset(i), components, out);
    }
}

}  // namespace

// Decodes every element of a located accessor.
template <ComponentReading Reading, typename T>
AccessorRows<T> AccessorReader::read(const AccessorLayout& layout) const {
    AccessorRows<T> rows;
    rows.width = layout.components;
    // For example, 1000 VEC3 elements give 3000 values; the allocator leaves them uninitialised
    // for decode_elements to fill.
    rows.values.resize(layout.span.count * layout.components);
    // The lambda receives the component type as a compile-time value, selecting one instantiation
    // of decode_elements.
    probe::with_component_type(layout.component_type, [&](auto type) {
        decode_elements<decltype(type)::value, Reading>(binary_, layout.span, layout.components, rows.values.data());
    });
    return rows;
}

Rows AccessorReader::values(const JsonValue* index) const {
    const AccessorLayout layout = locate(index);
    // Normalized accessors are scaled as they are decoded; others keep their stored values.
    if (layout.normalized) return read<ComponentReading::normalized, double>(layout);
    return read<ComponentReading::stored, double>(layout);
}

Rows AccessorReader::values(std::size_t index) const {
    // The index is wrapped as a JSON value so that it passes through the same lookup and checks as
    // a document index.
    const JsonValue value = JsonValue::unsigned_integer(index);
    return values(&value);
}

AccessorView AccessorReader::view(const JsonValue* index) const {
    return AccessorView(locate(index), binary_);
}

std::span<const double> AccessorView::row(std::size_t r, double* out) const {
    // The values of `at`, with the component type decided once per element rather than per component.
    using enum ComponentReading;
    const std::uint64_t offset = layout_.span.element_offset(r);
    const bool known = probe::with_component_type(layout_.component_type, [&](auto type) {
        constexpr std::uint32_t component_type = decltype(type)::value;
        if (layout_.normalized) {
            probe::read_element<component_type, normalized>(payload_, offset, layout_.components, out);
        } else {
            probe::read_element<component_type, stored>(payload_, offset, layout_.components, out);
        }
    });
    // When with_component_type does not dispatch the type, the element is read component by
    // component through at().
    if (!known) {
        for (std::size_t c = 0; c < layout_.components; ++c) out[c] = at(r, c);
    }
    return {out, layout_.components};
}

IntegerRows AccessorReader::integer_values(const JsonValue* index) const {
    // Float components are truncated to integers under the integer reading.
    return read<ComponentReading::integer, std::int64_t>(locate(index));
}

}  // namespace orvo::compiler
