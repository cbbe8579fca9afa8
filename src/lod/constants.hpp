// Constants of the LOD builder: the helper protocol, its bounds and the default levels.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace orvo::lod {

// First 8 bytes of every request and result, and the protocol version both carry.
inline constexpr std::string_view PROTOCOL_MAGIC = "ORVOLOD1";
inline constexpr std::uint32_t PROTOCOL_VERSION = 1;

// The simplification library the shipped helper is built on, recorded in every generated model.
inline constexpr std::string_view MESHOPTIMIZER_VERSION = "1.2";
inline constexpr std::string_view MESHOPTIMIZER_COMMIT = "9d9890c73011d75920af614485296d1e03e95448";

// Largest result accepted from the helper, in bytes; standard output is not read past it.
inline constexpr std::uint64_t MAX_HELPER_OUTPUT = 33554432;
// Bytes of the helper's standard error kept for its diagnostic; the rest is drained and dropped.
inline constexpr std::uint64_t MAX_HELPER_DIAGNOSTIC_BYTES = 4096;
// Time one helper run may take.
inline constexpr int HELPER_TIMEOUT_SECONDS = 120;

// Levels generated when no settings are given, and the bounds on settings.
inline constexpr std::size_t MAX_LOD_LEVELS = 3;
inline constexpr std::array<double, MAX_LOD_LEVELS> DEFAULT_RATIOS = {0.5, 0.25, 0.125};
inline constexpr std::array<double, MAX_LOD_LEVELS> DEFAULT_ERROR_LIMITS = {0.01, 0.025, 0.05};
inline constexpr double MIN_TRIANGLE_RATIO = 0.01;
inline constexpr double MAX_ERROR_LIMIT = 0.25;

// Option bits of a request, and the word every request carries.
inline constexpr std::uint32_t SIMPLIFY_LOCK_BORDER = 1;
inline constexpr std::uint32_t SIMPLIFY_REGULARIZE_LIGHT = 64;
inline constexpr std::uint32_t SIMPLIFY_OPTIONS = SIMPLIFY_LOCK_BORDER | SIMPLIFY_REGULARIZE_LIGHT;

// Request and result layout.
inline constexpr std::size_t REQUEST_HEADER_BYTES = 36;
inline constexpr std::size_t RESULT_HEADER_BYTES = 20;
inline constexpr std::size_t MAX_ATTRIBUTE_COLUMNS = 32;
// A triangle list: index counts are multiples of this, and a level keeps at least one triangle.
inline constexpr std::uint32_t TRIANGLE_INDICES = 3;

// Schema of the build report.
inline constexpr std::string_view SCHEMA = "orvo-character-lod-result-v1";

}  // namespace orvo::lod
