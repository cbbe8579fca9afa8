// The GLB container: a 12-byte header followed by chunks, the first of them JSON.
//
// Input is hostile. parse_glb reads only inside the given bytes and throws ProbeError for every
// container problem. The result owns the parsed JSON document but NOT the binary chunk: `binary` is a
// view into the caller's bytes (the chunk is used in place, never copied), so the caller keeps the
// input alive as long as it uses the view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_value.hpp"

namespace orvo::probe {

// Header (magic, version, length) plus one chunk header: the shortest possible GLB.
inline constexpr std::size_t GLB_HEADER_BYTES = 12;
inline constexpr std::size_t GLB_CHUNK_HEADER_BYTES = 8;
inline constexpr std::size_t GLB_MIN_BYTES = GLB_HEADER_BYTES + GLB_CHUNK_HEADER_BYTES;
inline constexpr std::uint32_t GLB_VERSION = 2;
// Chunk lengths (and so chunk starts) keep 4-byte alignment.
inline constexpr std::uint32_t GLB_CHUNK_ALIGNMENT = 4;
// The fixed part of a two-chunk GLB: its header and both chunk headers.
inline constexpr std::size_t GLB_FRAME_BYTES = GLB_HEADER_BYTES + 2 * GLB_CHUNK_HEADER_BYTES;

// The chunks of a GLB whose framing passed every container check, as views into the input.
struct GlbChunks {
    std::string_view json;                   // the JSON chunk's payload, padding included
    std::optional<std::string_view> binary;  // payload of the BIN chunk
};

// The container checks of parse_glb without parsing the JSON: the same ProbeError messages for the header
// and chunk framing, in the same order.
GlbChunks _glb_chunks(std::string_view bytes);

struct ParsedGlb {
    JsonValue document;                      // always an object
    std::optional<std::string_view> binary;  // payload of the BIN chunk, a view into the input
};

// Splits a GLB into its JSON document and binary chunk. Throws ProbeError with the container's
// messages ("GLB input exceeds 536870912 bytes", "invalid GLB chunk size", "invalid GLB JSON: ...",
// "GLB JSON root must be an object", ...). Bounded by MAX_INPUT_BYTES.
ParsedGlb parse_glb(std::string_view bytes);

// The GLB holding `json_chunk` and `bin_chunk`, each already padded to GLB_CHUNK_ALIGNMENT. The writer has
// checked the total against its own output bound, which keeps every length within 32 bits.
std::string glb_file_bytes(std::string_view json_chunk, std::string_view bin_chunk);

}  // namespace orvo::probe
