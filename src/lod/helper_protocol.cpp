/*
 * Turns LOD settings and a helper executable into checked inputs, then runs one simplification
 * step through the helper. The work flows from `_run_helper` through `_helper_request` and
 * `run_bounded_process` to `_check_helper_result`. The request is the magic, six little-endian
 * words and one float, which make the 36-byte header, followed by positions, attribute values,
 * weights as single-precision floats and the 32-bit indices. The result is read back as the magic,
 * version, index count and error, then the indices. Every rule broken on either side throws
 * LodBuildError with one line for the user.
 */
#include "lod/helper_protocol.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/bounded_process.hpp"
#include "foundation/byte_order.hpp"
#include "foundation/text.hpp"
#include "lod/errors.hpp"

namespace orvo::lod {
namespace fs = std::filesystem;

namespace {

// Level numbers start at 1, so level 2 gives "LOD2".
std::string level_prefix(std::size_t level) {
    return "LOD" + std::to_string(level);
}

void append_f32(std::string& out, float value) {
    // The float's bit pattern is copied unchanged into a word, so the helper reads back exactly
    // the rounded value written here.
    std::uint32_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    append_le32(out, bits);
}

float read_f32(std::string_view bytes, std::size_t offset) {
    const std::uint32_t bits = read_le32(bytes, offset);
    float value = 0.0F;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Every count in the request header is one 32-bit word; a larger count cannot be encoded and is
// refused instead of being truncated.
std::uint32_t narrow_count(std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max()) {
        throw LodBuildError("simplifier attributes are not a bounded matrix");
    }
    return static_cast<std::uint32_t>(count);
}

// Each double becomes one JsonValue number, so defaults pass through the same checks as user
// settings.
std::vector<JsonValue> as_json(const std::array<double, MAX_LOD_LEVELS>& values) {
    return {values.begin(), values.end()};
}

}  // namespace

std::vector<JsonValue> default_ratios() {
    return as_json(DEFAULT_RATIOS);
}
std::vector<JsonValue> default_error_limits() {
    return as_json(DEFAULT_ERROR_LIMITS);
}

LodSettings _validate_settings(const std::vector<JsonValue>& ratios, const std::vector<JsonValue>& error_limits) {
    if (ratios.empty() || ratios.size() > MAX_LOD_LEVELS || ratios.size() != error_limits.size()) {
        throw LodBuildError("LOD generation requires one to three ratio/error pairs");
    }
    LodSettings settings;
    // Starting at 1.0 forces LOD1's ratio below 1, and -1.0 leaves LOD1's error bounded only by 0.
    // For example, ratios 0.5, 0.5 fail at LOD2 because they are not strictly lower, and errors
    // 0.02, 0.01 fail at LOD2 because they fall.
    double previous_ratio = 1.0;
    double previous_error = -1.0;
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        const std::size_t level = i + 1;
        const JsonValue& ratio = ratios[i];
        if (!ratio.is_number() || !std::isfinite(ratio.as_double()) || ratio.as_double() < MIN_TRIANGLE_RATIO ||
            ratio.as_double() >= previous_ratio) {
            throw LodBuildError(level_prefix(level) +
                                " triangle ratio must be finite, at least 0.01, and lower than the preceding level");
        }
        const JsonValue& error = error_limits[i];
        if (!error.is_number() || !std::isfinite(error.as_double()) || error.as_double() < 0.0 ||
            error.as_double() > MAX_ERROR_LIMIT || error.as_double() < previous_error) {
            throw LodBuildError(level_prefix(level) +
                                " error limit must be finite, from 0 to 0.25, and no lower than the preceding level");
        }
        previous_ratio = ratio.as_double();
        previous_error = error.as_double();
        settings.ratios.push_back(previous_ratio);
        settings.error_limits.push_back(previous_error);
    }
    return settings;
}

fs::path _validate_helper(const fs::path& helper) {
    if (!helper.is_absolute()) throw LodBuildError("the LOD helper path must be absolute");
    struct stat status {};
    // lstat does not follow links, so a symlink reports its own type, fails S_ISREG and is refused
    // even if its target is a regular file.
    if (::lstat(helper.c_str(), &status) != 0) throw LodBuildError("the pinned LOD helper is missing");
    if (!S_ISREG(status.st_mode)) throw LodBuildError("the LOD helper must be a regular, non-symlink file");
    // Any one of the owner, group or other execute bits is enough.
    if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) throw LodBuildError("the LOD helper is not executable");
    return helper;
}

void _flatten(std::span<const double> values, std::string_view label, std::string& out) {
    for (double value : values) {
        if (!std::isfinite(value)) throw LodBuildError(std::string(label) + " contains a non-finite component");
        // Nearest single-precision value, ties to even (the default rounding mode).
        const auto narrow = static_cast<float>(value);
        // A finite double beyond single-precision range, such as 1e39, rounds to infinity here and
        // is refused like a non-finite input.
        if (!std::isfinite(narrow)) throw LodBuildError(std::string(label) + " contains a non-finite component");
        append_f32(out, narrow);
    }
}

std::string _helper_request(std::span<const double> positions, const AttributeMatrix& attributes,
                            std::span<const std::uint32_t> indices, std::uint32_t target_index_count,
                            double target_error) {
    // `vertices` rounds down, so the check below also demands that positions be a whole multiple
    // of 3.
    const std::size_t vertices = positions.size() / 3;
    // The attribute matrix must have at least one column and whole rows, and exactly one row per
    // POSITION vertex.
    if (attributes.columns == 0 || attributes.values.size() % attributes.columns != 0 || attributes.rows() == 0 ||
        attributes.rows() != vertices || positions.size() % 3 != 0) {
        throw LodBuildError("simplifier attribute rows do not match POSITION");
    }
    if (attributes.columns > MAX_ATTRIBUTE_COLUMNS || attributes.weights.size() != attributes.columns) {
        throw LodBuildError("simplifier attributes are not a bounded matrix");
    }
    std::string request;
    // Four bytes per float or index, so the request is built without reallocation.
    request.reserve(REQUEST_HEADER_BYTES +
                    4 * (positions.size() + attributes.values.size() + attributes.weights.size() + indices.size()));
    request.append(PROTOCOL_MAGIC);
    append_le32(request, PROTOCOL_VERSION);
    append_le32(request, narrow_count(vertices));
    append_le32(request, narrow_count(indices.size()));
    append_le32(request, narrow_count(attributes.columns));
    append_le32(request, target_index_count);
    append_le32(request, SIMPLIFY_OPTIONS);
    // The error limit is sent as a float; `_validate_settings` keeps it within 0 to 0.25.
    append_f32(request, static_cast<float>(target_error));
    _flatten(positions, "POSITION", request);
    _flatten(attributes.values, "simplification attributes", request);
    _flatten(attributes.weights, "simplification attributes", request);
    for (std::uint32_t index : indices) append_le32(request, index);
    return request;
}

HelperResult _run_helper(const fs::path& helper, std::span<const double> positions, const AttributeMatrix& attributes,
                         std::span<const std::uint32_t> indices, std::uint32_t target_index_count, double target_error,
                         int timeout_seconds) {
    const std::string request = _helper_request(positions, attributes, indices, target_index_count, target_error);

    BoundedProcessRequest run_request;
    run_request.arguments = {helper.string()};
    run_request.standard_input = request;
    // An oversized result stops the helper, while an oversized diagnostic is only cut, so a
    // failure can still report its first bytes.
    run_request.standard_output = {MAX_HELPER_OUTPUT, StreamOverflow::kill};
    run_request.standard_error = {MAX_HELPER_DIAGNOSTIC_BYTES, StreamOverflow::truncate};
    run_request.timeout_seconds = timeout_seconds;
    const BoundedProcessResult run = run_bounded_process(run_request);

    if (!run.started || run.timed_out) {
        throw LodBuildError("the pinned LOD helper could not complete within " +
                            std::to_string(HELPER_TIMEOUT_SECONDS) + " seconds");
    }
    // Reading stopped at the bound and the helper was stopped: its result is too large whatever it was.
    if (run.overflowed) throw LodBuildError("the LOD helper returned an invalid result size");
    if (run.status != 0) {
        // The helper's standard error is reduced to one printable line, so its bytes cannot break
        // the message.
        const std::string diagnostic = printable_diagnostic(run.stderr_bytes);
        throw LodBuildError(diagnostic.empty() ? "LOD simplification failed"
                                               : "LOD simplification failed: " + diagnostic);
    }

    // The result is checked against this request's own index count and vertex count.
    return _check_helper_result(run.stdout_bytes, indices.size(), positions.size() / 3);
}

HelperResult _check_helper_result(std::string_view result, std::size_t request_index_count, std::size_t vertex_count) {
    if (result.size() < RESULT_HEADER_BYTES || result.size() > MAX_HELPER_OUTPUT) {
        throw LodBuildError("the LOD helper returned an invalid result size");
    }
    if (result.substr(0, PROTOCOL_MAGIC.size()) != PROTOCOL_MAGIC) {
        throw LodBuildError("the LOD helper returned an invalid result header");
    }
    const std::uint32_t version = read_le32(result, 8);
    // The count is held in 64 bits, so `4 * count` in the size check cannot overflow.
    const std::uint64_t count = read_le32(result, 12);
    const double error = read_f32(result, 16);
    // The count must be a whole number of triangles, from one triangle up to the requested index
    // count. The size must match the count exactly: a count of 6 requires 20 + 24 = 44 bytes, so
    // both trailing bytes and missing bytes are refused.
    if (version != PROTOCOL_VERSION || count < TRIANGLE_INDICES || count > request_index_count ||
        count % TRIANGLE_INDICES != 0 || result.size() != RESULT_HEADER_BYTES + 4 * count || !std::isfinite(error) ||
        error < 0.0) {
        throw LodBuildError("the LOD helper returned invalid bounded metadata");
    }
    HelperResult out;
    out.error = error;
    out.indices.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t index = read_le32(result, RESULT_HEADER_BYTES + 4 * i);
        // Each index is checked against the request's vertices, so later lookups by index stay
        // inside the source attributes.
        if (index >= vertex_count) throw LodBuildError("the LOD helper returned an out-of-range index");
        out.indices.push_back(index);
    }
    return out;
}

}  // namespace orvo::lod
