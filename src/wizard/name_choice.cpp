#include "wizard/name_choice.hpp"

#include "foundation/text.hpp"
#include "probe/constants.hpp"

namespace orvo::wizard {

const std::vector<AliasRow> CLIP_ALIASES = {
    {"race.steer", {"steer", "turn", "drive"}},
    {"race.reverse", {"reverse", "backward", "back"}},
    {"race.boost", {"boost", "turbo", "dash"}},
    {"race.damage", {"damage", "hurt", "hit"}},
    {"race.item", {"item", "throw", "attack"}},
    {"race.spin", {"spin", "spinning"}},
    {"race.airborne", {"airborne", "jump", "air"}},
    {"race.land", {"land", "landing"}},
    {"race.finish_win", {"finishwin", "victory", "win", "celebrate"}},
    {"race.finish_lose", {"finishlose", "defeat", "lose", "sad"}},
    {"select.idle", {"selectidle", "idle"}},
    {"select.hover", {"selecthover", "hover"}},
    {"select.confirm", {"selectconfirm", "confirm", "selected"}},
};

const std::vector<std::string_view> FALLBACK_CLIP_ALIASES = {"idle", "default", "fallback", "rest"};

const std::vector<AliasRow> SOCKET_ALIASES = {
    {"seat", {"seat", "root", "hips", "pelvis", "armature"}}, {"head", {"head", "headbone", "neck"}},
    {"hand.left", {"handl", "lefthand", "handleft"}},         {"hand.right", {"handr", "righthand", "handright"}},
    {"foot.left", {"footl", "leftfoot", "footleft"}},         {"foot.right", {"footr", "rightfoot", "footright"}},
};

std::string normalized(std::string_view value) {
    std::string key;
    for (char c : case_folded(value)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(c);
    }
    return key;
}

std::optional<std::string> choose(std::span<const std::string> named, std::span<const std::string_view> aliases) {
    std::vector<std::string> keys;
    keys.reserve(named.size());
    for (const auto& name : named) keys.push_back(normalized(name));
    for (auto alias : aliases) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == alias) return named[i];
        }
    }
    for (auto alias : aliases) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].find(alias) != std::string::npos) return named[i];
        }
    }
    return std::nullopt;
}

std::string infer_fallback(std::span<const std::string> clip_names) {
    if (auto chosen = choose(clip_names, FALLBACK_CLIP_ALIASES)) return *chosen;
    if (!clip_names.empty()) return clip_names.front();
    return std::string(probe::BIND_POSE_FALLBACK);
}

std::vector<std::pair<std::string, std::string>> infer_sockets(std::span<const std::string> node_names) {
    std::vector<std::pair<std::string, std::string>> sockets;
    for (const auto& row : SOCKET_ALIASES) {
        if (auto node = choose(node_names, row.aliases)) sockets.emplace_back(row.name, std::move(*node));
    }
    return sockets;
}

}  // namespace orvo::wizard
