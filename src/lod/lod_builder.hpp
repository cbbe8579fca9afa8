// Generated levels of detail: a character-ready GLB in, a new GLB out in which every mesh-instancing node
// gains up to three simplified levels declared with MSFT_lod, and the exact report of the generation.
//
// The source is never modified: the builder works on a copy of the document, keeps the source binary
// byte for byte and appends the new data after it. Vertex attributes of the levels are byte copies of
// the source's elements; only the triangle lists come from the helper.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/accessor_reader.hpp"
#include "foundation/json_value.hpp"
#include "lod/helper_protocol.hpp"

namespace orvo::lod {

struct LodBuild {
    std::string glb;
    JsonValue report;  // schema "orvo-character-lod-result-v1"
};

// Refusals are LodBuildError; accessor failures of the shared reader pass through as CompileError.
LodBuild build_lods(std::string_view glb, const std::filesystem::path& helper,
                    const std::vector<JsonValue>& ratios = default_ratios(),
                    const std::vector<JsonValue>& error_limits = default_error_limits());

// ----- the pieces of the construction, exposed for their tests -----

// The output binary, and the document copy whose "bufferViews" array describes it.
struct OutputBinary {
    std::string bytes;
    JsonValue* document = nullptr;
};

// Pads the binary to a multiple of 4, appends `payload` as a new view of buffer 0 with `target` (and
// `byte_stride` when not 0) and returns the view's index.
std::size_t _append_bytes(OutputBinary& output, std::string_view payload, std::int64_t target,
                          std::uint32_t byte_stride = 0);

// The selected elements of one accessor, copied unchanged, and how they are laid out. Elements whose size
// is not a multiple of 4 (two-byte texture coordinates, three-byte colours) each get a slot rounded up to 4
// bytes, zero-filled after the element, so that every vertex element of a level starts 4-byte aligned;
// `stride` is then the slot size, else 0 (tightly packed, the element size).
struct ElementBytes {
    std::string bytes;
    std::uint32_t stride = 0;
};
ElementBytes _accessor_element_bytes(const JsonValue& document, std::string_view source_binary,
                                     const JsonValue& accessor_index, std::span<const std::uint32_t> selected);

struct CompactPrimitive {
    JsonValue primitive;
    std::size_t vertices = 0;
};
// The level-`level` primitive for `accepted` indices of `source`: its vertices in order of first use,
// attributes copied byte for byte, u32 indices; `positions` are the source's (3 per vertex) for the
// POSITION bounds.
CompactPrimitive _compact_primitive(JsonValue& document, std::string_view source_binary, OutputBinary& output,
                                    std::span<const double> positions, const JsonValue& source,
                                    std::span<const std::uint32_t> accepted, std::size_t level);

// `preferred` when not in `used`, else the first free "{preferred}_2", "_3", ...; marks it used.
std::string _unique_name(std::set<std::string>& used, const std::string& preferred);

}  // namespace orvo::lod
