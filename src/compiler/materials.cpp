#include "compiler/materials.hpp"

#include "compiler/errors.hpp"
#include "compiler/input_rules.hpp"

namespace orvo::compiler {

// Interim form: every material is written with its name and the neutral factors, and no texture is
// compiled yet. Texture roles, samplers, image payloads, the decoded budget and the material factors
// replace this as one unit, keeping the order in which names enter the string table (textures, then
// materials).
MaterialSections build_materials(const JsonValue& document, std::string_view /*binary*/, const Geometry& /*geometry*/,
                                 StringTable& strings) {
    MaterialSections sections;
    const auto& materials = _array(document, "materials");
    const std::size_t count = materials.empty() ? 1 : materials.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string label = "material[" + std::to_string(i) + "]";
        const JsonValue* name = nullptr;
        if (!materials.empty()) {
            if (!materials[i].is_object()) throw CompileError(label + " must be an object");
            name = materials[i].find("name");
        }
        MaterialRecord record;
        record.name = strings.add(_source_name(name, "material_" + std::to_string(i), label));
        sections.materials.push_back(record);
    }
    return sections;
}

}  // namespace orvo::compiler
