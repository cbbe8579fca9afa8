// Materials, textures and the texture-data section (compile steps 7 to 9).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/cache_format.hpp"
#include "compiler/geometry.hpp"
#include "compiler/records.hpp"

namespace orvo::compiler {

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

// Texture roles and cutoffs, then texture records in texture order, then material records in material
// order, adding texture names before material names.
MaterialSections build_materials(const JsonValue& document, std::string_view binary, const Geometry& geometry,
                                 StringTable& strings);

}  // namespace orvo::compiler
