// The LOD helper: the settings that may be requested, the checks on the helper file, and one run of the
// helper with its request and every check on its result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "lod/constants.hpp"

namespace orvo::lod {

struct LodSettings {
    std::vector<double> ratios;
    std::vector<double> error_limits;
};

// One to three (ratio, error limit) pairs, each given as a JSON number (never a Boolean); ratios finite,
// at least MIN_TRIANGLE_RATIO and strictly falling; error limits finite, 0 to MAX_ERROR_LIMIT and never
// falling. LodBuildError "LOD{level} triangle ratio must be ..." / "LOD{level} error limit must be ...".
LodSettings _validate_settings(const std::vector<JsonValue>& ratios, const std::vector<JsonValue>& error_limits);

// The default settings as JSON numbers, for callers that pass them on to _validate_settings.
std::vector<JsonValue> default_ratios();
std::vector<JsonValue> default_error_limits();

// An absolute path to a regular, non-symlink file with an execute bit; returns it, or LodBuildError.
std::filesystem::path _validate_helper(const std::filesystem::path& helper);

// The vertex attributes sent with a request: `columns` values per vertex, row after row, and one weight
// per column.
struct AttributeMatrix {
    std::size_t columns = 0;
    std::vector<double> values;
    std::vector<double> weights;
    std::size_t rows() const { return columns == 0 ? 0 : values.size() / columns; }
};

// Appends `values` to `out` as single-precision little-endian values after checking that each is finite:
// LodBuildError "{label} contains a non-finite component".
void _flatten(std::span<const double> values, std::string_view label, std::string& out);

struct HelperResult {
    std::vector<std::uint32_t> indices;
    double error = 0.0;
};

// The request bytes for one simplification step (the layout is in constants.hpp's names; little-endian,
// unpadded). `positions` holds 3 values per vertex.
std::string _helper_request(std::span<const double> positions, const AttributeMatrix& attributes,
                            std::span<const std::uint32_t> indices, std::uint32_t target_index_count,
                            double target_error);

// Checks the result document of one run whose request held `request_index_count` indices over
// `vertex_count` vertices: the size, the header, the bounded metadata (version, a whole number of
// triangles no more than requested, a finite non-negative error), then every index. LodBuildError
// "the LOD helper returned ..." at the first broken rule.
HelperResult _check_helper_result(std::string_view result, std::size_t request_index_count, std::size_t vertex_count);

// Runs the helper once on one request and checks its result. `timeout_seconds` is HELPER_TIMEOUT_SECONDS
// on every command path (tests pass less; the message names the fixed bound).
HelperResult _run_helper(const std::filesystem::path& helper, std::span<const double> positions,
                         const AttributeMatrix& attributes, std::span<const std::uint32_t> indices,
                         std::uint32_t target_index_count, double target_error,
                         int timeout_seconds = HELPER_TIMEOUT_SECONDS);

}  // namespace orvo::lod
