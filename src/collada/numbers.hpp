// Numbers in COLLADA texts and the transforms the converter applies with them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "probe/authoring/xml_stream.hpp"

namespace orvo::collada {

using Matrix = std::array<double, 16>;
using Vec3 = std::array<double, 3>;

// Calls visit(value) for each whitespace-separated number of the text (an optional sign, decimal digits
// with an optional fraction and exponent, or inf, infinity and nan). ConversionError "COLLADA numeric
// array is malformed" for any other word.
template <typename Visit>
void for_each_number(std::string_view text, Visit&& visit);
// All of them.
std::vector<double> _numbers(std::string_view text);

// Whitespace-separated integers (optional sign, decimal digits, within 64 bits). ConversionError "COLLADA
// integer array is malformed" for any other word.
std::vector<std::int64_t> _integers(std::string_view text);

// One attribute value as an integer (surrounding whitespace allowed). ConversionError "COLLADA attribute
// '{name}' must be an integer" otherwise.
std::int64_t _integer_attribute(std::string_view value, std::string_view name);

// One number as _numbers reads it, or nothing.
bool parse_number(std::string_view word, double& value);

// 16 finite numbers in row-major order to column-major; otherwise ConversionError "COLLADA matrix must
// contain 16 finite values".
Matrix _transpose_matrix(const std::vector<double>& values);

// A point through a row-major matrix: (m0·x + m1·y + m2·z + m3, m4·x + ... + m7, m8·x + ... + m11).
Vec3 _transform_point(const Matrix& row_major, const Vec3& point);
// A direction through the upper-left 3 × 3 part, normalised; shorter than MIN_NORMAL_LENGTH gives (0, 1, 0).
Vec3 _transform_direction(const Matrix& row_major, const Vec3& direction);
// Normalised as above.
Vec3 normalized(const Vec3& direction);

// The nearest binary32 value of a computed value; ConversionError "COLLADA value does not fit a 32-bit
// float" when it is not finite or rounds beyond the binary32 range.
float to_float32(double value);

[[noreturn]] void malformed_numbers();

template <typename Visit>
void for_each_number(std::string_view text, Visit&& visit) {
    probe::for_each_word(text, [&](std::string_view word) {
        double value = 0.0;
        if (!parse_number(word, value)) malformed_numbers();
        visit(value);
    });
}

}  // namespace orvo::collada
