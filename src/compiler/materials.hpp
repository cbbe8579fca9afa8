// Materials, textures and the texture-data section (the texture-role, texture and material steps of
// a compile): one role per texture (colour, data or normal) decided over all materials, alpha cutoffs
// shared through base colour textures, KTX2 transfer functions checked against those roles, the
// encoded images copied once into the texture-data section under the 512 MiB decoded budget, and the
// material records.
//
// The document and binary payload are untrusted; every check refuses the whole compile.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/cache_format.hpp"
#include "compiler/geometry.hpp"
#include "compiler/identifiers.hpp"
#include "compiler/payload_budget.hpp"
#include "compiler/records.hpp"

namespace orvo::compiler {

// Two masked materials may share a base colour texture when their cutoffs differ by at most half of
// one 8-bit alpha step (1/510), since the engine compares against 8-bit alpha.
inline constexpr double ALPHA_CUTOFF_TOLERANCE = 0.00196078431372549;
inline constexpr double DEFAULT_ALPHA_CUTOFF = 0.5;
// Material record flag bit of a double-sided material (bits 0 and 1 hold the alpha mode).
inline constexpr std::uint32_t MATERIAL_DOUBLE_SIDED = 4;

// The five texture slots of a material record, in record order, and the role each imposes.
enum MaterialSlot : std::size_t {
    SLOT_BASE_COLOR = 0,
    SLOT_METALLIC_ROUGHNESS = 1,
    SLOT_NORMAL = 2,
    SLOT_OCCLUSION = 3,
    SLOT_EMISSIVE = 4,
};
inline constexpr std::size_t MATERIAL_SLOTS = 5;
inline constexpr std::array<std::uint32_t, MATERIAL_SLOTS> SLOT_ROLES = {
    TEXTURE_ROLE_COLOR, TEXTURE_ROLE_DATA, TEXTURE_ROLE_NORMAL, TEXTURE_ROLE_DATA, TEXTURE_ROLE_COLOR};

// glTF sampler values the engine accepts, and the defaults of an absent member or sampler.
inline constexpr std::int32_t DEFAULT_WRAP = 10497;
inline constexpr std::int32_t DEFAULT_MIN_FILTER = 9987;
inline constexpr std::int32_t DEFAULT_MAG_FILTER = 9729;
inline constexpr std::array<std::int32_t, 3> WRAP_VALUES = {10497, 33071, 33648};
inline constexpr std::array<std::int32_t, 6> MIN_FILTER_VALUES = {9728, 9729, 9984, 9985, 9986, 9987};
inline constexpr std::array<std::int32_t, 2> MAG_FILTER_VALUES = {9728, 9729};

struct TextureCounters {
    std::uint64_t decoded_texture_bytes = 0;
    std::uint64_t ktx2_texture_count = 0;
    std::uint64_t ktx2_source_bytes = 0;
    std::uint64_t ktx2_etc1s_count = 0;
    std::uint64_t ktx2_uastc_count = 0;
    std::vector<std::uint64_t> ktx2_mip_levels;  // one entry per KTX2 texture
    std::uint64_t normal_map_tangent_fallback_vertices = 0;
};

struct MaterialSections {
    std::vector<MaterialRecord> materials;  // at least one
    std::vector<TextureRecord> textures;
    std::string texture_data;
    TextureCounters counters;
};

// A material's texture reference (absent is nullptr): the texture index, or nothing when absent.
// "material texture reference is invalid", "modern-skeletal-v1 supports TEXCOORD_0 only". An index
// too large for 64 bits is given as the largest value, which no texture list reaches.
std::optional<std::int64_t> _material_texture(const JsonValue* reference);

// The index among the document's images of the image a texture draws from: the KHR_texture_basisu source when that
// extension is given, else the texture's own source. "texture extensions must be an object",
// "KHR_texture_basisu must be an object", "KHR_texture_basisu does not name an image source", "texture
// does not name an image source", "invalid image index {index}".
std::size_t _texture_source(const JsonValue& document, const JsonValue& texture);

// Texture roles and cutoffs, then texture records in texture order, then material records in material
// order, adding texture names before material names. A document without materials compiles as if it
// held one empty material. `binary` is the BIN chunk; texture records and payloads are counted
// against the cache's size budget before they are built.
MaterialSections build_materials(const JsonValue& document, std::string_view binary, const Geometry& geometry,
                                 StringTable& strings, PayloadBudget& budget);

// The counter normal_map_tangent_fallback_vertices of build_materials alone, for a document whose
// materials build_materials has accepted, from the geometry's fallback tally.
std::uint64_t _normal_map_fallback_vertices(const JsonValue& document, const Geometry& geometry);

}  // namespace orvo::compiler
