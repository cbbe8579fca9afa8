#include "compiler/byte_writer.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "compiler/errors.hpp"

namespace orvo::compiler {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "cache floats are IEEE 754 binary32 converted from binary64");

void refuse_f32(double value) {
    if (!std::isfinite(value)) throw CompileError("compiled value is not finite");
    throw CompileError("compiled value is outside FLOAT range");
}

void ByteWriter::bytes(const void* data, std::size_t length) {
    std::memcpy(cursor_, data, length);
    cursor_ += length;
}

}  // namespace orvo::compiler
