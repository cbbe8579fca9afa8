/*
 * Assembles a COLLADA document as one string from the DaeParts fields. A default effect, scene and
 * triangle list are filled in where the matching field is empty, so a test can replace one piece
 * at a time. Each data source is generated with its array count and accessor count computed from
 * its values.
 */
#include "support/dae_builder.hpp"

namespace orvo::test {

// Vertex, normal and texcoord inputs sit at offsets 0, 1 and 2, so each triangle corner takes
// three indices from p. count is written as given and not checked against p.
std::string dae_triangles(const std::string& material, const std::string& p, int count) {
    return "<triangles material=\"" + material + "\" count=\"" + std::to_string(count) +
           "\"><input semantic=\"VERTEX\" source=\"#body-vertices\" offset=\"0\"/>"
           "<input semantic=\"NORMAL\" source=\"#body-normals\" offset=\"1\"/>"
           "<input semantic=\"TEXCOORD\" source=\"#body-uv\" offset=\"2\" set=\"0\"/><p>" +
           p + "</p></triangles>";
}

std::string DaeParts::build() const {
    const std::string default_effects =
        "<effect id=\"body-effect\"><profile_COMMON>"
        "<newparam sid=\"skin-surface\"><surface type=\"2D\"><init_from>skin-png</init_from></surface></newparam>"
        "<newparam sid=\"skin-sampler\"><sampler2D><source>skin-surface</source></sampler2D></newparam>"
        "<technique sid=\"common\"><phong><diffuse><texture texture=\"skin-sampler\" texcoord=\"UVMap\"/></diffuse>"
        "</phong></technique></profile_COMMON></effect>";
    const std::string default_scene =
        "<node id=\"hips\" name=\"hips\" sid=\"hips\" type=\"JOINT\"><matrix sid=\"transform\">1 0 0 0 0 1 0 1 0 0 1 0 "
        "0 0 "
        "0 1</matrix><node id=\"head\" name=\"head\" sid=\"head\" type=\"JOINT\"/></node>"
        "<node id=\"body\" name=\"body\" type=\"NODE\"><instance_controller "
        "url=\"#body-skin\"><skeleton>#hips</skeleton>"
        "<bind_material><technique_common><instance_material symbol=\"body-material\" target=\"#body-material\"/>"
        "</technique_common></bind_material></instance_controller></node>";
    // Counts runs of non-space characters, with only ' ' as a separator: "0 0 1" gives 3, but tabs
    // or newlines would not split words.
    auto count = [](const std::string& text) {
        std::size_t words = 0;
        bool in_word = false;
        for (char c : text) {
            const bool space = c == ' ';
            if (!space && !in_word) ++words;
            in_word = !space;
        }
        return std::to_string(words);
    };
    // The accessor count is the value count divided by the stride, rounded down. For example, the
    // 8 UV values with stride 2 give an accessor count of 4.
    auto source = [&](const std::string& id, const std::string& array, const std::string& values, int stride) {
        const auto n = std::stoul(count(values));
        return "<source id=\"" + id + "\"><" + array + " id=\"" + id + "-array\" count=\"" + count(values) + "\">" +
               values + "</" + array + "><technique_common><accessor source=\"#" + id + "-array\" count=\"" +
               std::to_string(n / static_cast<unsigned long>(stride)) + "\" stride=\"" + std::to_string(stride) +
               "\"/></technique_common></source>";
    };
    // root_attributes and asset are inserted verbatim.
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA " + root_attributes + ">";
    text += "<asset>" + asset + "</asset>";
    // The animations library is written only when there are animations. The images and materials
    // libraries are always written, even when empty.
    if (!animations.empty()) text += "<library_animations>" + animations + "</library_animations>";
    text += "<library_images>" + images + "</library_images>";
    text += "<library_effects>" + (effects.empty() ? default_effects : effects) + "</library_effects>";
    text += "<library_materials>" + materials + "</library_materials>";
    text += "<library_geometries><geometry id=\"body-mesh\" name=\"body\"><mesh>";
    text += source("body-positions", "float_array", positions, 3);
    // The normals are a single fixed normal, so every normal index in p must be 0.
    text += source("body-normals", "float_array", "0 0 1", 3);
    text += source("body-uv", "float_array", "0 0 1 0 1 1 0 1", 2);
    text += "<vertices id=\"body-vertices\"><input semantic=\"POSITION\" source=\"#body-positions\"/></vertices>";
    // mesh_extra follows the triangles inside the mesh element.
    text += (triangles.empty() ? dae_triangles("body-material") : triangles) + mesh_extra;
    text += "</mesh></geometry></library_geometries>";
    text += "<library_controllers><controller id=\"body-skin\"><skin source=\"#body-mesh\"><bind_shape_matrix>" +
            bind_shape + "</bind_shape_matrix>";
    // Joint names use stride 1 and the inverse bind matrices stride 16, one 4x4 matrix each.
    text += source("body-joints", "Name_array", joints, 1);
    text += source("body-binds", "float_array", inverse_binds, 16);
    text += source("body-weights", "float_array", weights, 1);
    text +=
        "<joints><input semantic=\"JOINT\" source=\"#body-joints\"/><input semantic=\"INV_BIND_MATRIX\" "
        "source=\"#body-binds\"/></joints>";
    // The vertex_weights count is fixed at 4, whatever vcount and v hold.
    text +=
        "<vertex_weights count=\"4\"><input semantic=\"JOINT\" source=\"#body-joints\" offset=\"0\"/>"
        "<input semantic=\"WEIGHT\" source=\"#body-weights\" offset=\"1\"/><vcount>" +
        vcount + "</vcount><v>" + v + "</v></vertex_weights></skin></controller></library_controllers>";
    text += "<library_visual_scenes><visual_scene id=\"Scene\">" + (scene.empty() ? default_scene : scene) +
            "</visual_scene></library_visual_scenes>";
    // extra goes after the visual scenes and before the scene element that instantiates "#Scene".
    text += extra + "<scene><instance_visual_scene url=\"#Scene\"/></scene></COLLADA>\n";
    return text;
}

}  // namespace orvo::test
