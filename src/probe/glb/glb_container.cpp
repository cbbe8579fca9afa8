/*
 * Reads and writes the GLB container framing. _glb_chunks checks the size cap, magic, version and
 * declared length, then walks the chunk headers, keeping views of the one JSON chunk and the
 * optional BIN chunk and passing over chunks of any other type. parse_glb runs those checks,
 * strips trailing padding from the JSON payload, parses it strictly and turns JSON syntax errors
 * into ProbeError. glb_file_bytes goes the other way, framing two chunks behind a header.
 */
#include "probe/glb/glb_container.hpp"

#include <string>

#include "foundation/byte_order.hpp"
#include "foundation/json.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"

namespace orvo::probe {

namespace {

// Writers pad the JSON chunk with spaces (or, in practice, NULs); the padding is not part of the text.
std::string_view strip_json_padding(std::string_view text) {
    // Trims from the end one byte at a time, so a payload made only of padding becomes an empty
    // view.
    while (!text.empty()) {
        char last = text.back();
        if (last != ' ' && last != '\t' && last != '\r' && last != '\n' && last != '\0') break;
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

GlbChunks _glb_chunks(std::string_view bytes) {
    // The cap is tested before any other check, so oversized input fails with this message
    // whatever its content.
    if (bytes.size() > MAX_INPUT_BYTES) {
        throw ProbeError("GLB input exceeds " + std::to_string(MAX_INPUT_BYTES) + " bytes");
    }
    // At least 20 bytes means the reads at offsets 4 and 8 and the first chunk header are all
    // inside the input.
    if (bytes.size() < GLB_MIN_BYTES) throw ProbeError("GLB is shorter than its header and JSON chunk");
    if (bytes.substr(0, 4) != GLB_MAGIC) throw ProbeError("GLB magic is not 'glTF'");
    const std::uint32_t version = read_le32(bytes, 4);
    if (version != GLB_VERSION) {
        throw ProbeError("unsupported GLB version " + std::to_string(version) + "; expected " +
                         std::to_string(GLB_VERSION));
    }
    const std::uint32_t declared = read_le32(bytes, 8);
    // The declared length must equal the real size exactly, so both truncated input and trailing
    // bytes fail here.
    if (declared != bytes.size()) {
        throw ProbeError("GLB declares " + std::to_string(declared) + " bytes but contains " +
                         std::to_string(bytes.size()));
    }

    std::optional<std::string_view> json;
    std::optional<std::string_view> binary;
    std::size_t offset = GLB_HEADER_BYTES;
    bool first = true;
    while (offset < bytes.size()) {
        // Sizes are compared by what remains, so an untrusted length is never added to an offset
        // before it is known to fit.
        const std::size_t remaining = bytes.size() - offset;
        if (remaining < GLB_CHUNK_HEADER_BYTES) throw ProbeError("truncated GLB chunk header");
        const std::uint32_t length = read_le32(bytes, offset);
        const std::uint32_t type = read_le32(bytes, offset + 4);
        // The subtraction cannot wrap because remaining is at least 8 here. Example: with 20 bytes
        // remaining, a length of 12 fits, but 16 exceeds 20 - 8 and throws.
        if (length % GLB_CHUNK_ALIGNMENT != 0 || length > remaining - GLB_CHUNK_HEADER_BYTES) {
            throw ProbeError("invalid GLB chunk size");
        }
        const std::string_view payload = bytes.substr(offset + GLB_CHUNK_HEADER_BYTES, length);
        // Only the first chunk is held to the JSON type; later chunks of unknown type are skipped
        // without error.
        if (first && type != GLB_JSON_CHUNK) throw ProbeError("first GLB chunk is not JSON");
        if (type == GLB_JSON_CHUNK) {
            if (json) throw ProbeError("GLB contains multiple JSON chunks");
            json = payload;
        } else if (type == GLB_BIN_CHUNK) {
            if (binary) throw ProbeError("GLB contains multiple BIN chunks");
            binary = payload;
        }
        first = false;
        // Stays at or below bytes.size() because the length was checked against what remained.
        offset += GLB_CHUNK_HEADER_BYTES + length;
    }

    // At least one chunk was read (the input holds a chunk header) and it was JSON.
    return GlbChunks{*json, binary};
}

ParsedGlb parse_glb(std::string_view bytes) {
    const GlbChunks chunks = _glb_chunks(bytes);
    ParsedGlb parsed;
    try {
        // Padding is removed before parsing, so the strict parser never sees the spaces or NULs
        // that writers append.
        parsed.document = json_loads_strict(strip_json_padding(chunks.json), "GLB JSON");
    } catch (const JsonSyntaxError& error) {
        throw ProbeError(std::string("invalid GLB JSON: ") + error.what());
    }
    if (!parsed.document.is_object()) throw ProbeError("GLB JSON root must be an object");
    parsed.binary = chunks.binary;
    return parsed;
}

// Writes the JSON chunk first, which satisfies the first-chunk rule of _glb_chunks, and always
// writes a BIN chunk, one of length zero when bin_chunk is empty; nothing is padded here.
std::string glb_file_bytes(std::string_view json_chunk, std::string_view bin_chunk) {
    const std::size_t total = GLB_FRAME_BYTES + json_chunk.size() + bin_chunk.size();
    std::string glb;
    glb.reserve(total);
    glb.append(GLB_MAGIC);
    append_le32(glb, GLB_VERSION);
    append_le32(glb, static_cast<std::uint32_t>(total));
    append_le32(glb, static_cast<std::uint32_t>(json_chunk.size()));
    append_le32(glb, GLB_JSON_CHUNK);
    glb.append(json_chunk);
    append_le32(glb, static_cast<std::uint32_t>(bin_chunk.size()));
    append_le32(glb, GLB_BIN_CHUNK);
    glb.append(bin_chunk);
    return glb;
}

}  // namespace orvo::probe
