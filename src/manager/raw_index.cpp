// The raw GLB intake index that the launcher's review screen reads.
#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/launcher_index.hpp"
#include "manager/raw_intake.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// Reals carry nine significant digits: enough for a review screen, and the same text on every platform.
constexpr int INDEX_REAL_DIGITS = 9;
// Written for any name that is not a string, such as the null that socket_node gives when no seat
// or head was inferred.
constexpr std::string_view ABSENT_FIELD = "-";

std::string real_field(const JsonValue& number) {
    return general_real(number.as_double(), INDEX_REAL_DIGITS);
}

// Each bounds entry holds a min and a max corner of three numbers, so the two bounds add 12
// fields.
void append_corner(std::vector<std::string>& fields, const JsonValue& corner) {
    for (const auto& value : corner.as_array()) fields.push_back(real_field(value));
}

// Names go through hex_lower rather than being written as raw text.
std::string name_field(const JsonValue& name) {
    return name.is_string() ? hex_lower(name.as_string()) : std::string(ABSENT_FIELD);
}

std::string line(const std::vector<std::string>& fields) {
    return join_lines(fields, "\t") + "\n";
}

}  // namespace

// Every key looked up must be present, as in inspect_raw_glb's result. The header has 24 fields:
// schema, digest, six counts, height, clip and node counts, twelve bound coordinates and the LOD
// level count.
std::string _raw_glb_index_text(const JsonValue& inventory) {
    auto at = [&inventory](std::string_view key) -> const JsonValue& { return *inventory.find(key); };
    std::vector<std::string> header = {std::string(RAW_INTAKE_SCHEMA), at("model_sha256").as_string()};
    for (auto key : {"vertices", "triangles", "materials", "textures", "skins", "joints"}) {
        header.push_back(at(key).integer_decimal());
    }
    header.push_back(real_field(at("source_height_m")));
    // With no animations the clips list holds only the bind-pose placeholder, so for an
    // inspect_raw_glb inventory this count is never 0.
    header.push_back(std::to_string(at("clips").as_array().size()));
    header.push_back(std::to_string(at("nodes").as_array().size()));
    for (auto key : {"mesh_local_bounds", "scene_world_bounds"}) {
        for (const auto& corner : at(key).as_array()) append_corner(header, corner);
    }
    header.push_back(at("lod_levels").integer_decimal());

    std::string text = line(header);
    // Fallback, seat and head are given in that fixed order.
    text += line({"defaults", name_field(at("fallback")), name_field(at("seat")), name_field(at("head"))});
    for (const auto& clip : at("clips").as_array()) text += line({"clip", name_field(clip)});
    for (const auto& node : at("nodes").as_array()) text += line({"node", name_field(node)});
    return text;
}

// The destination must be the launcher's own index file in the prepared directory, and this is
// checked before the model is inspected.
JsonValue write_raw_glb_index(const fs::path& model_path, const fs::path& directory, const fs::path& index_path) {
    const fs::path destination =
        _launcher_index_path(_prepare_directory(directory), index_path, RAW_INTAKE_INDEX_NAME,
                             "raw GLB index must use the launcher's exact file inside the character directory");
    JsonValue inventory = inspect_raw_glb(model_path);
    _write_atomic(destination, _raw_glb_index_text(inventory));
    // index_file is added after the text is written, so it appears in the returned report but not
    // in the index.
    inventory.set("index_file", RAW_INTAKE_INDEX_NAME);
    return inventory;
}

}  // namespace orvo::manager
