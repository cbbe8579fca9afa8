#include "collada/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "collada/constants.hpp"
#include "collada/errors.hpp"
#include "foundation/text.hpp"

namespace orvo::collada {
namespace {

constexpr std::size_t MATRIX_VALUES = 16;

// from_chars takes "-" but not "+": one leading "+" before a digit, a point or a letter is dropped.
std::string_view without_plus(std::string_view word) {
    if (word.size() >= 2 && word[0] == '+' && word[1] != '-' && word[1] != '+') word.remove_prefix(1);
    return word;
}

bool parse_integer_word(std::string_view word, std::int64_t& value) {
    word = without_plus(word);
    if (word.empty()) return false;
    const auto digits = word.front() == '-' ? word.substr(1) : word;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

}  // namespace

void malformed_numbers() {
    throw ConversionError("COLLADA numeric array is malformed");
}

bool parse_number(std::string_view word, double& value) {
    word = without_plus(word);
    if (word.empty()) return false;
    // Hexadecimal floating point is no COLLADA number; from_chars would not take it either, but a "0x"
    // prefix must not be read as a zero followed by junk.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (end != word.data() + word.size()) return false;
    if (error == std::errc::result_out_of_range) {
        // Beyond the double range: the value strtod gives (an infinity, or a zero or subnormal), so that
        // such a number is judged where it is used, like any other non-finite or tiny value.
        const std::string copy(word);
        value = std::strtod(copy.c_str(), nullptr);
        return true;
    }
    return error == std::errc();
}

std::vector<double> _numbers(std::string_view text) {
    std::vector<double> values;
    for_each_number(text, [&](double value) { values.push_back(value); });
    return values;
}

std::vector<std::int64_t> _integers(std::string_view text) {
    std::vector<std::int64_t> values;
    probe::for_each_word(text, [&](std::string_view word) {
        std::int64_t value = 0;
        if (!parse_integer_word(word, value)) throw ConversionError("COLLADA integer array is malformed");
        values.push_back(value);
    });
    return values;
}

std::int64_t _integer_attribute(std::string_view value, std::string_view name) {
    std::int64_t result = 0;
    if (!parse_integer_word(probe::strip_whitespace(value), result)) {
        throw ConversionError("COLLADA attribute " + orvo::quoted(name) + " must be an integer");
    }
    return result;
}

Matrix _transpose_matrix(const std::vector<double>& values) {
    if (values.size() != MATRIX_VALUES) throw ConversionError("COLLADA matrix must contain 16 finite values");
    Matrix column_major{};
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t column = 0; column < 4; ++column) {
            const double value = values[row * 4 + column];
            if (!std::isfinite(value)) throw ConversionError("COLLADA matrix must contain 16 finite values");
            column_major[column * 4 + row] = value;
        }
    }
    return column_major;
}

Vec3 _transform_point(const Matrix& m, const Vec3& p) {
    return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3], m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
            m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]};
}

Vec3 _transform_direction(const Matrix& m, const Vec3& d) {
    return normalized({m[0] * d[0] + m[1] * d[1] + m[2] * d[2], m[4] * d[0] + m[5] * d[1] + m[6] * d[2],
                       m[8] * d[0] + m[9] * d[1] + m[10] * d[2]});
}

Vec3 normalized(const Vec3& d) {
    double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (std::isinf(length)) {
        // The squares overflowed although the components may be finite: measure the direction scaled
        // down by its largest component instead. A non-finite component stays non-finite, for the
        // binary32 check to refuse.
        const double scale = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
        if (!std::isfinite(scale)) return d;
        const Vec3 scaled = {d[0] / scale, d[1] / scale, d[2] / scale};
        length = std::sqrt(scaled[0] * scaled[0] + scaled[1] * scaled[1] + scaled[2] * scaled[2]);
        return {scaled[0] / length, scaled[1] / length, scaled[2] / length};
    }
    if (std::isnan(length)) return d;
    if (length < MIN_NORMAL_LENGTH) return {0.0, 1.0, 0.0};
    return {d[0] / length, d[1] / length, d[2] / length};
}

float to_float32(double value) {
    // Values from the largest binary32 up to half a unit beyond it round down to it; from there on they
    // round to infinity. The range is tested first: converting a double outside it is undefined.
    constexpr double ROUNDS_TO_INFINITY = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
    if (!std::isfinite(value) || std::fabs(value) >= ROUNDS_TO_INFINITY) {
        throw ConversionError("COLLADA value does not fit a 32-bit float");
    }
    return static_cast<float>(value);
}

}  // namespace orvo::collada
