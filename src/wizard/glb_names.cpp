#include "wizard/glb_names.hpp"

#include "foundation/text.hpp"
#include "probe/glb/glb_values.hpp"
#include "probe/glb/scene_materials.hpp"

namespace orvo::wizard {

std::vector<std::string> clip_names(const JsonValue& document) {
    std::vector<std::string> names;
    const JsonValue::Array& animations = probe::_array(document, "animations");
    for (std::size_t index = 0; index < animations.size(); ++index) {
        if (animations[index].is_object()) names.push_back(probe::effective_animation_name(animations[index], index));
    }
    return names;
}

std::vector<std::string> node_names(const JsonValue& document, bool keep_blank) {
    std::vector<std::string> names;
    for (const auto& node : probe::_array(document, "nodes")) {
        const JsonValue* name = node.is_object() ? node.find("name") : nullptr;
        if (name == nullptr || !name->is_string() || name->as_string().empty()) continue;
        if (keep_blank || !is_blank_text(name->as_string())) names.push_back(name->as_string());
    }
    return names;
}

}  // namespace orvo::wizard
