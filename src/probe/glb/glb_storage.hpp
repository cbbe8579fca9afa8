// Storage checks of a GLB document: the single embedded buffer, buffer views and accessors.
//
// Runs on an untrusted document and reads no buffer data: only JSON facts and the binary chunk's
// size. Every problem is appended to the caller's capped error list; nothing throws. The result is
// indexed like the document's bufferViews and accessors, with an empty slot for every invalid entry;
// later rules read accessor data only through the descriptors.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "probe/diagnostics.hpp"
#include "probe/glb/glb_values.hpp"

namespace orvo::probe {

// A BIN chunk may carry at most this many bytes beyond the buffer's byteLength (4-byte padding).
inline constexpr std::uint64_t GLB_MAX_BIN_PADDING = 3;
// bufferView targets.
inline constexpr double GLTF_ARRAY_BUFFER = 34962;
inline constexpr double GLTF_ELEMENT_ARRAY_BUFFER = 34963;

struct GlbStorage {
    std::vector<std::optional<BufferViewRecord>> views;        // indexed like bufferViews
    std::vector<std::optional<AccessorDescriptor>> accessors;  // indexed like accessors
    // buffers[0].byteLength when the buffer passed every check; then every descriptor lies inside it
    // (and so inside the binary chunk). Without it descriptors are not proven to fit the chunk.
    std::optional<std::uint64_t> buffer_length;
};

GlbStorage _validate_glb_storage(const JsonValue& document, std::optional<std::string_view> binary,
                                 _BoundedDiagnostics& errors);

}  // namespace orvo::probe
