// Every record layout of the runtime cache, in the engine's field order.
//
// Values are held as the compiler computed them (doubles for single-precision fields); packing rounds
// them. Each layout's size is checked at compile time against the size the engine expects.
#pragma once

#include <cstdint>

#include "compiler/record_layout.hpp"

namespace orvo::compiler {

// Marks an absent index in unsigned index fields (primitive material and skin).
inline constexpr std::uint32_t NO_INDEX = 0xFFFFFFFF;

// fields() defines the packed layout, not the order of the members; this record has sixteen
// four-byte floats plus four two-byte joints, 64 + 8 = 72 bytes, the size asserted at the end of
// the file.
struct VertexRecord {
    Vec3 position{};
    Vec3 normal{};
    Vec4 tangent{};  // x, y, z, handedness exactly -1 or 1
    Vec2 texcoord{};
    // Held as 16-bit values, so each joint index must be at most 65535 to fit the packed field.
    std::array<std::uint16_t, 4> joints{};
    Vec4 weights{};  // sum 1
    auto fields() const {
        return std::tuple{F32<3>{position}, F32<3>{normal}, F32<4>{tangent},
                          F32<2>{texcoord}, U16<4>{joints}, F32<4>{weights}};
    }
};

struct IndexRecord {
    std::uint32_t vertex = 0;  // absolute index into the vertex section
    auto fields() const { return std::tuple{U32<>{vertex}}; }
};

// Eight 32-bit words, 8 × 4 = 32 bytes. Only material and skin default to NO_INDEX; node and
// lod_level default to 0, which is a valid value.
struct PrimitiveRecord {
    std::uint32_t first_vertex = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    std::uint32_t material = NO_INDEX;
    std::uint32_t node = 0;
    std::uint32_t skin = NO_INDEX;
    std::uint32_t lod_level = 0;
    auto fields() const {
        return std::tuple{
            U32<8>{{first_vertex, vertex_count, first_index, index_count, material, node, skin, lod_level}}};
    }
};

// Counted in four-byte words, 2 + 5 + 4 + 3 + 5 + 1 = 20 words, or 80 bytes. The last word is a
// constant zero with no matching member; dropping it from fields() would fail the size assert.
struct MaterialRecord {
    std::uint32_t name = 0;
    std::uint32_t flags = 0;                                   // bits 0-1 alpha mode, bit 2 double-sided
    // Signed so that -1 can mark an empty slot, unlike PrimitiveRecord, whose absent indices use
    // NO_INDEX in unsigned fields.
    std::array<std::int32_t, 5> textures{-1, -1, -1, -1, -1};  // base colour, metallic-roughness, normal,
                                                               // occlusion, emissive; -1 for none
    Vec4 base_color_factor{1.0, 1.0, 1.0, 1.0};
    Vec3 emissive_factor{};
    double metallic_factor = 1.0;
    double roughness_factor = 1.0;
    double normal_scale = 1.0;
    double occlusion_strength = 1.0;
    double alpha_cutoff = 0.5;
    auto fields() const {
        return std::tuple{U32<2>{{name, flags}},
                          I32<5>{textures},
                          F32<4>{base_color_factor},
                          F32<3>{emissive_factor},
                          F32<5>{{metallic_factor, roughness_factor, normal_scale, occlusion_strength, alpha_cutoff}},
                          U32<>{0}};
    }
};

// Ten 32-bit words, 40 bytes; data_offset and data_length are unsigned 32-bit, so neither can
// exceed 4294967295.
struct TextureRecord {
    std::uint32_t name = 0;
    std::uint32_t image_type = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t data_length = 0;
    std::int32_t wrap_s = 10497;
    std::int32_t wrap_t = 10497;
    std::int32_t min_filter = 9987;
    std::int32_t mag_filter = 9729;
    std::uint32_t role = 1;
    // Example: a 512 × 256 image packs as 512 | (256 << 16) = 0x01000200, so each side must be at
    // most 65535.
    std::uint32_t dimensions = 0;  // width in bits 0-15, height in bits 16-31
    auto fields() const {
        return std::tuple{U32<4>{{name, image_type, data_offset, data_length}},
                          I32<4>{{wrap_s, wrap_t, min_filter, mag_filter}}, U32<2>{{role, dimensions}}};
    }
};

// 4 + 4 + 12 + 16 + 12 = 48 bytes. The defaults give an identity transform: zero translation, the
// identity quaternion (0, 0, 0, 1) with w last, and unit scale.
struct NodeRecord {
    std::uint32_t name = 0;
    std::int32_t parent = -1;
    Vec3 translation{};
    Vec4 rotation{0.0, 0.0, 0.0, 1.0};
    Vec3 scale{1.0, 1.0, 1.0};
    auto fields() const {
        return std::tuple{U32<>{name}, I32<>{parent}, F32<3>{translation}, F32<4>{rotation}, F32<3>{scale}};
    }
};

// Four words, 16 bytes. build_skins sets first_joint to the joint section's size before appending,
// so skin s owns JointRecords from first_joint up to, but not including, first_joint +
// joint_count. It also sets name to the handle returned by the string table.
struct SkinRecord {
    std::uint32_t name = 0;
    std::uint32_t first_joint = 0;
    std::uint32_t joint_count = 0;
    std::uint32_t skeleton_root = 0;
    auto fields() const { return std::tuple{U32<4>{{name, first_joint, joint_count, skeleton_root}}}; }
};

// One signed word and sixteen floats, 4 + 64 = 68 bytes. build_skins fills node only with indices
// it has checked against the node count.
struct JointRecord {
    std::int32_t node = 0;
    Mat4 inverse_bind{};  // column-major
    auto fields() const { return std::tuple{I32<>{node}, F32<16>{inverse_bind}}; }
};

// One float duration packed between unsigned words, 4 + 4 + 8 = 16 bytes.
struct AnimationRecord {
    std::uint32_t name = 0;
    double duration = 0.0;
    std::uint32_t first_channel = 0;
    std::uint32_t channel_count = 0;
    auto fields() const { return std::tuple{U32<>{name}, F32<>{duration}, U32<2>{{first_channel, channel_count}}}; }
};

// Six unsigned words, 6 × 4 = 24 bytes.
struct ChannelRecord {
    std::uint32_t target_node = 0;
    std::uint32_t path = 0;
    std::uint32_t interpolation = 0;
    std::uint32_t first_key = 0;
    std::uint32_t key_count = 0;
    std::uint32_t component_count = 0;
    auto fields() const {
        return std::tuple{U32<6>{{target_node, path, interpolation, first_key, key_count, component_count}}};
    }
};

// One time float and three four-float vectors, 4 + 3 × 16 = 52 bytes. Both tangent vectors are
// always packed, so every key costs 52 bytes.
struct KeyRecord {
    double time = 0.0;
    Vec4 value{};  // a 3-component value is followed by 0.0
    Vec4 in_tangent{};
    Vec4 out_tangent{};
    auto fields() const { return std::tuple{F32<>{time}, F32<4>{value}, F32<4>{in_tangent}, F32<4>{out_tangent}}; }
};

// 16 + 12 + 12 + 16 + 4 + 4 = 64 bytes. Scale is packed before translation here, the reverse of
// NodeRecord's order, and rotation defaults to (0, 0, 0, 1).
struct CharacterRecord {
    std::uint32_t id = 0;
    std::uint32_t display_name = 0;
    std::uint32_t donor = 0;
    std::uint32_t renderer_profile = 0;
    Vec3 definition_scale{1.0, 1.0, 1.0};
    Vec3 definition_translation{};
    Vec4 definition_rotation{0.0, 0.0, 0.0, 1.0};
    double lod_bias = 0.0;
    std::uint32_t vehicle_mask = 0;
    auto fields() const {
        return std::tuple{U32<4>{{id, display_name, donor, renderer_profile}},
                          F32<3>{definition_scale},
                          F32<3>{definition_translation},
                          F32<4>{definition_rotation},
                          F32<>{lod_bias},
                          U32<>{vehicle_mask}};
    }
};

// Three words and one float, 12 + 4 = 16 bytes; blend defaults to 0.15.
struct SemanticRecord {
    std::uint32_t semantic = 0;
    std::uint32_t clip = 0;
    std::uint32_t flags = 0;  // 1 loops, 2 disabled
    double blend = 0.15;
    auto fields() const { return std::tuple{U32<3>{{semantic, clip, flags}}, F32<>{blend}}; }
};

struct SocketRecord {
    std::uint32_t semantic = 0;
    std::uint32_t node = 0;
    auto fields() const { return std::tuple{U32<2>{{semantic, node}}}; }
};

// 8 + 12 + 16 + 4 + 8 = 48 bytes. ground is followed by a constant zero word with no member, which
// brings the record to the 48 bytes asserted below.
struct AttachmentRecord {
    std::uint32_t context = 0;
    std::uint32_t anchor = 0;
    Vec3 translation{};
    Vec4 rotation{0.0, 0.0, 0.0, 1.0};
    double scale = 1.0;
    std::uint32_t ground = 0;
    auto fields() const {
        return std::tuple{U32<2>{{context, anchor}}, F32<3>{translation}, F32<4>{rotation}, F32<>{scale},
                          U32<2>{{ground, 0}}};
    }
};

// 36 + 4 + 8 + 8 + 8 = 64 bytes. The last eight bytes are two constant zero floats with no member,
// and the two unsigned words sit between float groups.
struct CalibrationRecord {
    Vec3 bounds_min{};
    Vec3 bounds_max{};
    Vec3 ground_anchor{};
    double source_height = 0.0;
    std::uint32_t source_forward = 0;
    std::uint32_t explicit_calibration = 0;
    double defined_height = 0.0;
    double target_height = 0.0;
    auto fields() const {
        return std::tuple{F32<3>{bounds_min},
                          F32<3>{bounds_max},
                          F32<3>{ground_anchor},
                          F32<>{source_height},
                          U32<2>{{source_forward, explicit_calibration}},
                          F32<2>{{defined_height, target_height}},
                          F32<2>{{0.0, 0.0}}};
    }
};

// Six words, 24 bytes. The first word is a constant 1 rather than a member, so image_type is
// packed second.
struct IdentityRecord {
    std::uint32_t image_type = 1;  // PNG
    std::uint32_t portrait_offset = 0;
    std::uint32_t portrait_length = 0;
    std::uint32_t minimap_color = 0;
    std::uint32_t short_name = 0;
    auto fields() const {
        return std::tuple{U32<6>{{1, image_type, portrait_offset, portrait_length, minimap_color, short_name}}};
    }
};

// Two members plus a constant zero word, 3 × 4 = 12 bytes.
struct IdentityNamesRecord {
    std::uint32_t narration_name = 0;
    std::uint32_t sort_label = 0;
    auto fields() const { return std::tuple{U32<3>{{narration_name, sort_label, 0}}}; }
};

// Four unsigned words, 16 bytes.
struct RigRecord {
    std::uint32_t mode = 0;
    std::uint32_t reviewed = 0;
    std::uint32_t role_count = 0;
    std::uint32_t role_mask = 0;
    auto fields() const { return std::tuple{U32<4>{{mode, reviewed, role_count, role_mask}}}; }
};

// 16 + 16 + 12 = 44 bytes; rest_rotation defaults to the identity quaternion (0, 0, 0, 1).
struct RigRoleRecord {
    std::uint32_t role = 0;
    std::uint32_t node = 0;
    std::uint32_t inferred = 0;
    std::uint32_t confidence = 0;  // thousandths
    Vec4 rest_rotation{0.0, 0.0, 0.0, 1.0};
    Vec3 bend_axis{};
    auto fields() const {
        return std::tuple{U32<4>{{role, node, inferred, confidence}}, F32<4>{rest_rotation}, F32<3>{bend_axis}};
    }
};

// 8 + 12 + 12 = 32 bytes. The three angles pack in the order swing limit, twist minimum, twist
// maximum.
struct JointConstraintRecord {
    std::uint32_t role = 0;
    std::uint32_t node = 0;
    Vec3 twist_axis{};
    double swing_limit_degrees = 0.0;
    double twist_min_degrees = 0.0;
    double twist_max_degrees = 0.0;
    auto fields() const {
        return std::tuple{U32<2>{{role, node}}, F32<3>{twist_axis},
                          F32<3>{{swing_limit_degrees, twist_min_degrees, twist_max_degrees}}};
    }
};

// 16 + 16 + 12 = 44 bytes; the four scalars pack in their declared order, ahead of bend_axis.
struct SecondaryChainRecord {
    std::uint32_t name = 0;
    std::uint32_t root_node = 0;
    std::uint32_t first_joint = 0;
    std::uint32_t joint_count = 0;
    double stiffness_hz = 0.0;
    double damping_ratio = 0.0;
    double inertia = 0.0;
    double max_angle_degrees = 0.0;
    Vec3 bend_axis{};
    auto fields() const {
        return std::tuple{U32<4>{{name, root_node, first_joint, joint_count}},
                          F32<4>{{stiffness_hz, damping_ratio, inertia, max_angle_degrees}}, F32<3>{bend_axis}};
    }
};

// Three members followed by a constant zero word, 16 bytes.
struct SecondaryJointRecord {
    std::uint32_t node = 0;
    std::uint32_t chain = 0;
    std::uint32_t order = 0;
    auto fields() const { return std::tuple{U32<4>{{node, chain, order, 0}}}; }
};

// Three members followed by a constant word 1 with no member, 16 bytes.
struct ProvenanceRecord {
    std::uint32_t license = 0;
    std::uint32_t attribution = 0;
    std::uint32_t source_url = 0;
    auto fields() const { return std::tuple{U32<4>{{license, attribution, source_url, 1}}}; }
};

// Record sizes the engine maps; the writer of each layout must produce exactly these.
inline constexpr std::uint32_t VERTEX_FORMAT_BYTES = 72;
inline constexpr std::uint32_t INDEX_FORMAT_BYTES = 4;
inline constexpr std::uint32_t PRIMITIVE_FORMAT_BYTES = 32;
inline constexpr std::uint32_t MATERIAL_FORMAT_BYTES = 80;
inline constexpr std::uint32_t TEXTURE_FORMAT_BYTES = 40;
inline constexpr std::uint32_t NODE_FORMAT_BYTES = 48;
inline constexpr std::uint32_t SKIN_FORMAT_BYTES = 16;
inline constexpr std::uint32_t JOINT_FORMAT_BYTES = 68;
inline constexpr std::uint32_t ANIMATION_FORMAT_BYTES = 16;
inline constexpr std::uint32_t CHANNEL_FORMAT_BYTES = 24;
inline constexpr std::uint32_t KEY_FORMAT_BYTES = 52;
inline constexpr std::uint32_t CHARACTER_FORMAT_BYTES = 64;
inline constexpr std::uint32_t SEMANTIC_FORMAT_BYTES = 16;
inline constexpr std::uint32_t SOCKET_FORMAT_BYTES = 8;
inline constexpr std::uint32_t ATTACHMENT_FORMAT_BYTES = 48;
inline constexpr std::uint32_t CALIBRATION_FORMAT_BYTES = 64;
inline constexpr std::uint32_t IDENTITY_FORMAT_BYTES = 24;
inline constexpr std::uint32_t IDENTITY_NAMES_FORMAT_BYTES = 12;
inline constexpr std::uint32_t RIG_FORMAT_BYTES = 16;
inline constexpr std::uint32_t RIG_ROLE_FORMAT_BYTES = 44;
inline constexpr std::uint32_t JOINT_CONSTRAINT_FORMAT_BYTES = 32;
inline constexpr std::uint32_t SECONDARY_CHAIN_FORMAT_BYTES = 44;
inline constexpr std::uint32_t SECONDARY_JOINT_FORMAT_BYTES = 16;
inline constexpr std::uint32_t PROVENANCE_FORMAT_BYTES = 16;

// Each assert compares a layout's computed size with the engine's constant. Adding, removing or
// widening a field in fields() without updating the matching constant stops the build.
static_assert(record_bytes<VertexRecord> == VERTEX_FORMAT_BYTES);
static_assert(record_bytes<IndexRecord> == INDEX_FORMAT_BYTES);
static_assert(record_bytes<PrimitiveRecord> == PRIMITIVE_FORMAT_BYTES);
static_assert(record_bytes<MaterialRecord> == MATERIAL_FORMAT_BYTES);
static_assert(record_bytes<TextureRecord> == TEXTURE_FORMAT_BYTES);
static_assert(record_bytes<NodeRecord> == NODE_FORMAT_BYTES);
static_assert(record_bytes<SkinRecord> == SKIN_FORMAT_BYTES);
static_assert(record_bytes<JointRecord> == JOINT_FORMAT_BYTES);
static_assert(record_bytes<AnimationRecord> == ANIMATION_FORMAT_BYTES);
static_assert(record_bytes<ChannelRecord> == CHANNEL_FORMAT_BYTES);
static_assert(record_bytes<KeyRecord> == KEY_FORMAT_BYTES);
static_assert(record_bytes<CharacterRecord> == CHARACTER_FORMAT_BYTES);
static_assert(record_bytes<SemanticRecord> == SEMANTIC_FORMAT_BYTES);
static_assert(record_bytes<SocketRecord> == SOCKET_FORMAT_BYTES);
static_assert(record_bytes<AttachmentRecord> == ATTACHMENT_FORMAT_BYTES);
static_assert(record_bytes<CalibrationRecord> == CALIBRATION_FORMAT_BYTES);
static_assert(record_bytes<IdentityRecord> == IDENTITY_FORMAT_BYTES);
static_assert(record_bytes<IdentityNamesRecord> == IDENTITY_NAMES_FORMAT_BYTES);
static_assert(record_bytes<RigRecord> == RIG_FORMAT_BYTES);
static_assert(record_bytes<RigRoleRecord> == RIG_ROLE_FORMAT_BYTES);
static_assert(record_bytes<JointConstraintRecord> == JOINT_CONSTRAINT_FORMAT_BYTES);
static_assert(record_bytes<SecondaryChainRecord> == SECONDARY_CHAIN_FORMAT_BYTES);
static_assert(record_bytes<SecondaryJointRecord> == SECONDARY_JOINT_FORMAT_BYTES);
static_assert(record_bytes<ProvenanceRecord> == PROVENANCE_FORMAT_BYTES);

}  // namespace orvo::compiler
