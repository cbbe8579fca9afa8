/*
 * Compiles glTF animations into flat tables of keys, channels and animation records.
 * build_animations walks each animation and hands every channel to compile_channel, reserving
 * budget for each channel and animation record. compile_channel checks the sampler, target and key
 * data and appends the channel's keys to the shared keys array; each channel refers to its own run
 * by first_key and key_count. An animation in which no channel moves is also listed in
 * static_animations. add_bind_pose_fallback appends a clip with one still translation channel on
 * the first skin's skeleton root.
 */
#include "compiler/animations.hpp"

#include <algorithm>
#include <cmath>

#include "compiler/errors.hpp"
#include "compiler/identifiers.hpp"
#include "compiler/input_rules.hpp"
#include "probe/constants.hpp"

namespace orvo::compiler {
namespace {

// An output row narrower or wider than the channel's path, checked before the row is padded.
CompileError wrong_component_count() {
    return CompileError("animation output has the wrong component count");
}

// Key values of 3 components are padded with one 0.0.
Vec4 padded(std::span<const double> value) {
    // Zero-initialised, so a 3-component value gets 0.0 as its fourth entry. The caller checks row
    // width first, and rows of one accessor share one width.
    Vec4 out{};
    std::copy(value.begin(), value.end(), out.begin());
    return out;
}

// Only the keys from `first` onward are examined, which are the current channel's keys. For
// example, two keys both valued (1,2,3,0) with zero tangents give false.
bool moves(const std::vector<KeyRecord>& keys, std::size_t first) {
    for (std::size_t k = first; k < keys.size(); ++k) {
        if (keys[k].value != keys[first].value) return true;
        for (std::size_t i = 0; i < 4; ++i) {
            if (keys[k].in_tangent[i] != 0.0 || keys[k].out_tangent[i] != 0.0) return true;
        }
    }
    return false;
}

// Compiles one channel into its keys and record; true when the channel moves.
bool compile_channel(const JsonValue& channel, const JsonValue::Array& samplers, const AccessorReader& reader,
                     std::size_t node_count, const std::set<std::size_t>& joint_nodes, PayloadBudget& budget,
                     AnimationSections& sections, double& duration) {
    if (!channel.is_object()) throw CompileError("animation channel must be an object");
    // The channel's sampler index is resolved within this animation's own samplers.
    const JsonValue& sampler = _item(samplers, channel.find("sampler"), "animation sampler").value;
    const Rows input = reader.values(sampler.find("input"));

    const JsonValue* interpolation_value = sampler.find("interpolation");
    // An absent interpolation counts as LINEAR; a present one must be a known string.
    std::string interpolation = "LINEAR";
    if (interpolation_value != nullptr) {
        const bool known =
            interpolation_value->is_string() && lookup(INTERPOLATION_IDS, interpolation_value->as_string()).has_value();
        if (!known) throw CompileError("unsupported animation interpolation " + quoted_value(interpolation_value));
        interpolation = interpolation_value->as_string();
    }
    const bool cubic = interpolation == "CUBICSPLINE";

    static const JsonValue empty_target = JsonValue::object();
    const JsonValue* target = channel.find("target");
    // An absent target is treated as an empty object and so falls into the unsupported-target
    // error.
    if (target == nullptr) target = &empty_target;
    const JsonValue* path_value = target->is_object() ? target->find("path") : nullptr;
    const auto path =
        path_value != nullptr && path_value->is_string() ? lookup(PATH_IDS, path_value->as_string()) : std::nullopt;
    if (!path) throw CompileError("animation channel has an unsupported target");
    const std::string& path_name = path_value->as_string();
    // The node index must be below node_count.
    const auto node = index_below(target->find("node"), node_count);
    if (!node) throw CompileError("animation channel targets an invalid node");
    if (path_name == "scale" && joint_nodes.contains(*node)) {
        throw CompileError("joint scale animation requires a normal-matrix palette in a later renderer profile");
    }

    const Rows output = reader.values(sampler.find("output"));
    // Rotation takes 4 components and translation and scale take 3; the weights case is refused on
    // the next line.
    const std::size_t components = path_name == "rotation" || path_name == "weights" ? 4 : 3;
    if (path_name == "weights") throw CompileError("morph-weight animation requires cache version 2");
    const std::size_t key_count = input.size();
    // CUBICSPLINE output holds three rows per key (in-tangent, value, out-tangent). For example, 4
    // keys need 12 output rows.
    if (output.size() != (cubic ? 3 * key_count : key_count)) {
        throw CompileError("animation sampler input/output counts do not match");
    }

    // Budget is reserved for all keys before any are appended.
    budget.reserve(key_count, KEY_FORMAT_BYTES);
    const std::size_t first_key = sections.keys.size();
    double previous = 0.0;
    for (std::size_t k = 0; k < key_count; ++k) {
        const double time = input[k][0];
        // Times must strictly increase; the first key may be at 0.
        if (!std::isfinite(time) || time < 0.0 || (k > 0 && time <= previous)) {
            throw CompileError("animation input times must be finite, non-negative, and increasing");
        }
        previous = time;
        // Duration is the animation's largest key time across all its channels.
        duration = std::max(duration, time);
        KeyRecord key;
        key.time = time;
        std::span<const double> value;
        if (cubic) {
            // Row 3k is the in-tangent, 3k + 1 the value and 3k + 2 the out-tangent.
            const auto in_tangent = output[3 * k];
            value = output[3 * k + 1];
            const auto out_tangent = output[3 * k + 2];
            _finite_row(in_tangent, "animation incoming tangent");
            _finite_row(value, "animation value");
            _finite_row(out_tangent, "animation outgoing tangent");
            if (value.size() != components) throw wrong_component_count();
            key.in_tangent = padded(in_tangent);
            key.out_tangent = padded(out_tangent);
        } else {
            value = output[k];
            _finite_row(value, "animation value");
            if (value.size() != components) throw wrong_component_count();
        }
        key.value = padded(value);
        sections.keys.push_back(key);
    }

    const bool moving = moves(sections.keys, first_key);
    ChannelRecord record;
    record.target_node = static_cast<std::uint32_t>(*node);
    record.path = *path;
    // Always found, because the name was either checked against the table above or left as the
    // LINEAR default.
    record.interpolation = *lookup(INTERPOLATION_IDS, interpolation);
    record.first_key = static_cast<std::uint32_t>(first_key);
    record.key_count = static_cast<std::uint32_t>(key_count);
    record.component_count = static_cast<std::uint32_t>(components);
    sections.channels.push_back(record);
    if (moving) ++sections.motion_channels;
    return moving;
}

}  // namespace

AnimationSections build_animations(const JsonValue& document, const AccessorReader& reader, std::size_t node_count,
                                   const std::set<std::size_t>& joint_nodes, StringTable& strings,
                                   PayloadBudget& budget) {
    AnimationSections sections;
    const auto& animations = compiler::_array(document, "animations");
    static const JsonValue empty = JsonValue::array();
    for (std::size_t a = 0; a < animations.size(); ++a) {
        const std::string label = "animation[" + std::to_string(a) + "]";
        const JsonValue& animation = animations[a];
        if (!animation.is_object()) throw CompileError(label + " must be an object");
        const std::size_t first_channel = sections.channels.size();
        double duration = 0.0;
        const JsonValue* samplers = animation.find("samplers");
        const JsonValue* channels = animation.find("channels");
        // Absent samplers or channels count as empty arrays, so such an animation gets no
        // channels, zero duration, and is listed as static.
        if (samplers == nullptr) samplers = &empty;
        if (channels == nullptr) channels = &empty;
        if (!samplers->is_array()) throw CompileError("animation samplers must be an array");
        if (!channels->is_array()) throw CompileError("animation channels must be an array");
        // A missing name falls back to "animation_" plus the index.
        const std::string name = _source_name(animation.find("name"), "animation_" + std::to_string(a), label);

        bool moving = false;
        for (const auto& channel : channels->as_array()) {
            // Each channel's record budget is reserved before the channel is compiled.
            budget.reserve(1, CHANNEL_FORMAT_BYTES);
            if (compile_channel(channel, samplers->as_array(), reader, node_count, joint_nodes, budget, sections,
                                duration)) {
                moving = true;
            }
        }
        if (!moving) sections.static_animations.push_back(name);
        budget.reserve(1, ANIMATION_FORMAT_BYTES);
        AnimationRecord record;
        record.name = strings.add(name);
        record.duration = duration;
        record.first_channel = static_cast<std::uint32_t>(first_channel);
        // Counts the channels this animation appended, since they occupy one contiguous run from
        // first_channel.
        record.channel_count = static_cast<std::uint32_t>(sections.channels.size() - first_channel);
        sections.animations.push_back(record);
    }
    return sections;
}

void add_bind_pose_fallback(AnimationSections& sections, const SkinSections& skins, const NodeTable& nodes,
                            StringTable& strings) {
    if (skins.skins.empty()) throw CompileError("bind-pose fallback requires a skinned character");
    // The fallback animates only the first skin's skeleton root.
    const std::uint32_t root = skins.skins.front().skeleton_root;
    const Vec3& translation = nodes.records[root].translation;
    // The root's own translation, padded with 0.0, is used as the key value, so the clip holds the
    // root in place.
    const Vec4 value = {translation[0], translation[1], translation[2], 0.0};
    const auto first_key = static_cast<std::uint32_t>(sections.keys.size());
    // Two identical keys at times 0 and 1 with zero tangents give a one-second clip that does not
    // move.
    sections.keys.push_back(KeyRecord{0.0, value, {}, {}});
    sections.keys.push_back(KeyRecord{1.0, value, {}, {}});
    ChannelRecord channel;
    channel.target_node = root;
    channel.path = *lookup(PATH_IDS, "translation");
    channel.interpolation = *lookup(INTERPOLATION_IDS, "LINEAR");
    channel.first_key = first_key;
    channel.key_count = 2;
    channel.component_count = 3;
    const auto first_channel = static_cast<std::uint32_t>(sections.channels.size());
    sections.channels.push_back(channel);
    AnimationRecord animation;
    animation.name = strings.add(BIND_POSE_CLIP);
    animation.duration = 1.0;
    animation.first_channel = first_channel;
    animation.channel_count = 1;
    sections.animations.push_back(animation);
    // The fallback clip is also listed among the static animations.
    sections.static_animations.push_back(std::string(probe::BIND_POSE_FALLBACK));
}

}  // namespace orvo::compiler
