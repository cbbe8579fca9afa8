/*
 * Collects binary payloads into one buffer, each starting at a 4-byte aligned offset, and records
 * a buffer view for each one. add also records an accessor on that view. finish pads the buffer,
 * attaches views, accessors and the single buffer to the document, serializes it, frames both
 * chunks as GLB bytes and empties the buffer.
 */
#include "collada/glb_builder.hpp"

#include "collada/constants.hpp"
#include "collada/errors.hpp"
#include "foundation/json.hpp"
#include "probe/constants.hpp"
#include "probe/glb/glb_container.hpp"

namespace orvo::collada {
namespace {

using probe::GLB_FRAME_BYTES;

// Bytes needed to reach the next multiple of the alignment, 0 when already aligned. With an
// alignment of 4, size 10 gives 2.
std::size_t padding_to_alignment(std::size_t size) {
    return (probe::GLB_CHUNK_ALIGNMENT - size % probe::GLB_CHUNK_ALIGNMENT) % probe::GLB_CHUNK_ALIGNMENT;
}

[[noreturn]] void too_large() {
    throw ConversionError("converted GLB exceeds the 512 MiB authoring limit");
}

static_assert(MAX_GLB_OUTPUT_BYTES == 536870912, "the refusal names 512 MiB");
// Lets every byteOffset, byteLength and chunk length stay inside GLB's 32-bit fields.
static_assert(MAX_GLB_OUTPUT_BYTES < UINT32_MAX, "every GLB length fits its 32-bit field");

JsonValue reals(const std::vector<double>& values) {
    auto array = JsonValue::array();
    for (double value : values) array.push_back(JsonValue(value));
    return array;
}

}  // namespace

std::int64_t GlbBuilder::append_view(std::string_view payload, std::int64_t target) {
    const std::size_t offset = buffer_.size() + padding_to_alignment(buffer_.size());
    // Refused before anything is copied: the buffer never grows beyond what the GLB may hold.
    if (offset > MAX_GLB_OUTPUT_BYTES - GLB_FRAME_BYTES ||
        payload.size() > MAX_GLB_OUTPUT_BYTES - GLB_FRAME_BYTES - offset) {
        too_large();
    }
    // Zero bytes fill the gap from the previous payload to the aligned offset.
    buffer_.resize(offset, '\0');
    buffer_.append(payload);
    auto view = JsonValue::object();
    view.set("buffer", 0);
    view.set("byteOffset", JsonValue::unsigned_integer(offset));
    view.set("byteLength", JsonValue::unsigned_integer(payload.size()));
    if (target != 0) view.set("target", target);
    views_.push_back(std::move(view));
    return static_cast<std::int64_t>(views_.as_array().size() - 1);
}

std::int64_t GlbBuilder::add(std::string_view payload, std::int64_t component, std::string_view kind,
                             std::uint64_t count, std::int64_t target,
                             const std::optional<std::vector<double>>& minimum,
                             const std::optional<std::vector<double>>& maximum) {
    auto accessor = JsonValue::object();
    // The accessor index counts accessors only; views added by add_blob do not shift it.
    accessor.set("bufferView", append_view(payload, target));
    accessor.set("componentType", component);
    accessor.set("count", JsonValue::unsigned_integer(count));
    accessor.set("type", kind);
    if (minimum) accessor.set("min", reals(*minimum));
    if (maximum) accessor.set("max", reals(*maximum));
    accessors_.push_back(std::move(accessor));
    return static_cast<std::int64_t>(accessors_.as_array().size() - 1);
}

std::int64_t GlbBuilder::add_blob(std::string_view payload) {
    return append_view(payload, 0);
}

std::string GlbBuilder::finish(JsonValue document) {
    // Pads the binary chunk's end to the alignment before its length is recorded.
    buffer_.resize(buffer_.size() + padding_to_alignment(buffer_.size()), '\0');
    document.set("bufferViews", std::move(views_));
    document.set("accessors", std::move(accessors_));
    auto buffer = JsonValue::object();
    buffer.set("byteLength", JsonValue::unsigned_integer(buffer_.size()));
    document.set("buffers", JsonValue::array({std::move(buffer)}));

    std::string json = _json_bytes(document);
    // Assumes the canonical serialization always ends in one line feed.
    json.pop_back();  // the canonical form's final line feed
    // GLB pads the JSON chunk with spaces, not zeros.
    json.append(padding_to_alignment(json.size()), ' ');
    // Checks the whole file, JSON plus binary plus framing, against the output limit.
    if (json.size() > MAX_GLB_OUTPUT_BYTES - GLB_FRAME_BYTES - buffer_.size()) too_large();
    std::string glb = probe::glb_file_bytes(json, buffer_);
    buffer_.clear();
    buffer_.shrink_to_fit();
    return glb;
}

}  // namespace orvo::collada
