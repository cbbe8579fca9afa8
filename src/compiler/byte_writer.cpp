#include "compiler/byte_writer.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "compiler/errors.hpp"

namespace orvo::compiler {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "cache floats are IEEE 754 binary32 converted from binary64");

float to_f32(double value) {
    if (!std::isfinite(value)) throw CompileError("compiled value is not finite");
    // Under IEEE 754 the conversion rounds to nearest, ties to even; a value that rounds past the
    // largest binary32 becomes infinity, which the cache never holds.
    const auto rounded = static_cast<float>(value);
    if (std::isinf(rounded)) throw CompileError("compiled value is outside FLOAT range");
    return rounded;
}

void ByteWriter::f32(double value) {
    u32(std::bit_cast<std::uint32_t>(to_f32(value)));
}

}  // namespace orvo::compiler
