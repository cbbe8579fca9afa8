// Animation clips into animation, channel and key records, and the bind-pose fallback clip.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "compiler/accessor_reader.hpp"
#include "compiler/cache_format.hpp"
#include "compiler/payload_budget.hpp"
#include "compiler/records.hpp"
#include "compiler/skins.hpp"

namespace orvo::compiler {

// The clip compiled for the manifest's "$bind" fallback.
inline constexpr std::string_view BIND_POSE_CLIP = "__orvo_bind_pose__";

struct AnimationSections {
    std::vector<AnimationRecord> animations;
    std::vector<ChannelRecord> channels;
    std::vector<KeyRecord> keys;
    std::vector<std::string> static_animations;  // clips in which no channel changes, in order
    std::uint64_t motion_channels = 0;
};

// Adds each animation's name to the string table after its channels are read.
AnimationSections build_animations(const JsonValue& document, const AccessorReader& reader, std::size_t node_count,
                                   const std::set<std::size_t>& joint_nodes, StringTable& strings,
                                   PayloadBudget& budget);

// A one-channel clip holding the first skin's skeleton root at its bind translation: "bind-pose
// fallback requires a skinned character". Adds the clip name and "$bind" to the static names.
void add_bind_pose_fallback(AnimationSections& sections, const SkinSections& skins, const NodeTable& nodes,
                            StringTable& strings);

}  // namespace orvo::compiler
