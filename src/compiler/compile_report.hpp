// The compile report: the facts of one compile that the library shows and indexes, held as typed
// fields so that its readers never look keys up in JSON. Owns all of its data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/identifiers.hpp"
#include "foundation/json_value.hpp"

namespace orvo::compiler {

// The format the report names: the cache's second layout.
inline constexpr std::string_view CACHE_FORMAT_NAME = "orcc-v2";
// LOD levels the report counts: the base and three MSFT_lod levels.
inline constexpr std::size_t REPORT_LOD_LEVELS = 4;

using LodCounts = std::array<std::uint64_t, REPORT_LOD_LEVELS>;

// The names the identity shows outside the race; each defaults to the display name.
struct IdentityNames {
    std::string short_name;
    std::string narration_name;
    std::string sort_label;
};

struct CompileReport {
    std::uint64_t bytes = 0;    // length of the cache
    std::string sha256;         // of the cache, lowercase hex
    std::string source_sha256;  // the cache source digest given, lowercase hex
    std::string character_id;
    std::string display_name;
    std::uint32_t donor = 0;  // the donor's number in DONOR_IDS
    std::uint32_t vehicle_mask = 0;
    std::uint64_t vertices = 0;
    std::uint64_t indices = 0;
    std::uint64_t triangles = 0;
    std::uint64_t primitives = 0;
    std::uint64_t lod_levels = 1;
    std::uint64_t materials = 0;
    std::uint64_t textures = 0;
    std::uint64_t encoded_texture_bytes = 0;
    std::uint64_t decoded_texture_bytes = 0;
    std::uint64_t ktx2_texture_count = 0;
    std::uint64_t ktx2_source_bytes = 0;
    std::uint64_t ktx2_etc1s_count = 0;
    std::uint64_t ktx2_uastc_count = 0;
    std::uint64_t ktx2_mip_levels_min = 0;  // 0 without KTX2 textures
    std::uint64_t ktx2_mip_levels_max = 0;
    std::uint64_t authored_tangent_primitives = 0;
    std::uint64_t generated_tangent_primitives = 0;
    std::uint64_t authored_tangent_repaired_vertices = 0;
    std::uint64_t generated_tangent_degenerate_uv_triangles = 0;
    std::uint64_t tangent_fallback_vertices = 0;
    std::uint64_t normal_map_tangent_fallback_vertices = 0;
    std::uint64_t nodes = 0;
    std::uint64_t skins = 0;
    std::uint64_t joints = 0;
    std::uint64_t animations = 0;  // the bind-pose clip included
    std::uint64_t animation_channels = 0;
    std::uint64_t motion_channels = 0;
    std::vector<std::string> static_animations;   // animation order
    std::vector<std::string> disabled_semantics;  // sorted, without duplicates
    std::uint32_t semantic_mask = 0;
    std::uint32_t disabled_semantic_mask = 0;
    std::uint64_t animation_keys = 0;
    LodCounts lod_vertices{};
    LodCounts lod_triangles{};
    LodCounts lod_primitives{};
    std::uint64_t semantics = 0;
    std::uint64_t sockets = 0;
    std::string source_schema;
    std::string source_forward;
    double source_height_m = 0.0;
    double target_height_m = 0.0;
    std::array<double, 3> ground_anchor_m{};
    std::vector<std::string> attachment_contexts;  // context-id order
    bool calibration_explicit = false;
    bool identity_portrait = false;
    std::optional<IdentityNames> identity_names;  // identity schemas only
    std::uint64_t identity_portrait_bytes = 0;
    std::optional<std::array<std::uint8_t, 3>> minimap_rgb;  // identity schemas only
    std::optional<RigMode> rig_mode;                         // rig schemas only
    bool rig_reviewed = false;
    std::uint64_t rig_roles = 0;
    std::uint64_t joint_constraints = 0;
    std::uint64_t secondary_chains = 0;
    std::uint64_t secondary_joints = 0;
    std::uint32_t rig_role_mask = 0;

    // The report object as the library prints and stores it: "compiler", "format", then one member
    // per field in the order above; the donor and the rig mode by name, the identity names as
    // "identity_short_name", "identity_narration_name" and "identity_sort_label", absent options null.
    JsonValue to_json() const;
};

}  // namespace orvo::compiler
