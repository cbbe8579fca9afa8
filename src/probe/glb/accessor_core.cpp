/*
 * Out-of-line layout helpers: the alignment residue of a byte offset and the byteStride a buffer
 * view may declare.
 */
#include "probe/glb/accessor_core.hpp"

#include "probe/glb/glb_values.hpp"

namespace orvo::probe {

std::uint32_t byte_offset_residue(const JsonValue& offset) {
    return integer_residue(offset, ACCESSOR_RESIDUE_MODULUS);
}

std::optional<std::uint64_t> declared_byte_stride(const JsonValue& stride) {
    if (!integer_in_range(stride, GLTF_MIN_BYTE_STRIDE, GLTF_MAX_BYTE_STRIDE)) return std::nullopt;
    const std::int64_t value = *stride.as_int64();
    // A value that passes the range check can still fail here: 6 lies in range but is not a
    // multiple of 4.
    if (value % GLTF_BYTE_STRIDE_ALIGNMENT != 0) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

}  // namespace orvo::probe
