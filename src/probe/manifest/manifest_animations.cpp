// The manifest's animation block: the fallback clip, the state map and the disabled states, judged
// against the clip names of the GLB inspection report.
#include <set>

#include "foundation/text.hpp"
#include "probe/manifest/manifest.hpp"
#include "probe/manifest/manifest_checks.hpp"
#include "probe/patterns.hpp"

namespace orvo::probe::manifest_detail {
namespace {

constexpr std::array<std::string_view, 3> ANIMATION_MEMBERS = {"fallback", "states", "disabled_states"};
constexpr std::string_view RESERVED_STATE = "fallback";

// The `name` of every entry of the report's `animations` list (the inspection names unnamed clips
// animation_{index}). The report is the system's own, but it is read as defensively as a manifest.
std::set<std::string, std::less<>> clip_names(const JsonValue& report) {
    std::set<std::string, std::less<>> names;
    const JsonValue* animations = report.find("animations");
    if (animations == nullptr || !animations->is_array()) return names;
    for (const auto& entry : animations->as_array()) {
        const JsonValue* name = entry.find("name");
        if (is_text(name)) names.insert(name->as_string());
    }
    return names;
}

void check_fallback(ManifestCheck& check, const JsonValue* animations,
                    const std::set<std::string, std::less<>>& clips) {
    const JsonValue* fallback = animations != nullptr ? animations->find("fallback") : nullptr;
    if (!is_text(fallback)) {
        check.add("manifest.animations.fallback is required");
    } else if (fallback->as_string() != BIND_POSE_FALLBACK && !clips.contains(fallback->as_string())) {
        check.add("manifest.animations.fallback does not name a GLB animation");
    }
}

void check_states(ManifestCheck& check, const JsonValue& states, const std::set<std::string, std::less<>>& clips) {
    for (const auto& member : states.as_object()) {
        if (member.key == RESERVED_STATE) {
            check.add("animation mapping 'fallback' is reserved; use manifest.animations.fallback instead");
            continue;
        }
        // Only the fallback may stand for the bind pose, even in a model with a clip named "$bind".
        bool names_clip = is_text(&member.value) && member.value.as_string() != BIND_POSE_FALLBACK &&
                          clips.contains(member.value.as_string());
        if (!matches_semantic(member.key) || !names_clip) {
            check.add("animation mapping " + orvo::quoted(member.key) + " does not name a GLB animation");
        }
    }
    if (states.as_object().size() > MAX_ANIMATION_STATES) {
        check.add("manifest.animations.states exceeds " + std::to_string(MAX_ANIMATION_STATES) + " mappings");
    }
}

// A list of at most MAX_DISABLED_STATES distinct texts, or nothing.
std::optional<std::vector<std::string>> disabled_names(const JsonValue* disabled) {
    std::vector<std::string> names;
    if (disabled == nullptr) return names;  // default empty
    if (!disabled->is_array() || disabled->as_array().size() > MAX_DISABLED_STATES) return std::nullopt;
    std::set<std::string_view> seen;
    for (const auto& item : disabled->as_array()) {
        if (!item.is_string() || !seen.insert(item.as_string()).second) return std::nullopt;
        names.push_back(item.as_string());
    }
    return names;
}

void check_disabled_states(ManifestCheck& check, const JsonValue* disabled, const JsonValue* states) {
    auto names = disabled_names(disabled);
    if (!names) {
        check.add("manifest.animations.disabled_states must contain at most " + std::to_string(MAX_DISABLED_STATES) +
                  " unique semantic names");
        return;
    }
    if (states != nullptr && !states->is_object()) return;
    std::vector<std::string> unsupported;
    std::vector<std::string> unmapped;
    for (const auto& name : *names) {
        if (!contains(DISABLEABLE_SEMANTICS, name)) unsupported.push_back(listed_name(name));
        if (states == nullptr || states->find(name) == nullptr) unmapped.push_back(listed_name(name));
    }
    if (!unsupported.empty()) {
        check.add("manifest.animations.disabled_states contains unsupported engine semantics: " + joined(unsupported));
    }
    if (!unmapped.empty()) check.add("manifest.animations.disabled_states names unmapped states: " + joined(unmapped));
}

}  // namespace

void check_animations(ManifestCheck& check, const JsonValue& report) {
    auto clips = clip_names(report);
    const JsonValue* animations = check.field("animations");
    check_fallback(check, animations, clips);
    if (animations == nullptr || !animations->is_object()) return;
    report_unknown_members(check, *animations, ANIMATION_MEMBERS, "manifest.animations");
    const JsonValue* states = animations->find("states");  // absent: an empty map
    if (states != nullptr && !states->is_object()) {
        check.add("manifest.animations.states must be an object");
    } else if (states != nullptr) {
        check_states(check, *states, clips);
    }
    check_disabled_states(check, animations->find("disabled_states"), states);
}

}  // namespace orvo::probe::manifest_detail
