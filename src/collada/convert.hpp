// COLLADA to GLB: one COLLADA 1.4 document of a narrow, common shape (skinned triangles, one skin
// controller, a joint hierarchy in the visual scene, up to four weights per vertex, PNG diffuse and
// normal textures) becomes a self-contained GLB. Everything outside that subset is refused with a
// ConversionError instead of being approximated. Units and a Z-up axis are converted by one shared root
// node, not by rewriting vertices. Equal documents and textures give byte-identical GLBs.
//
// Input is hostile: the XML parser fetches nothing and bounds entity expansion, every count and offset is
// checked before it is used, the joint walk is iterative, and textures must lie inside the document's
// directory.
#pragma once

#include <filesystem>
#include <string>

#include "collada/errors.hpp"
#include "foundation/json_value.hpp"

namespace orvo::collada {

struct Conversion {
    std::string glb;
    // "input", "output_bytes", "vertices", "triangles", "joints", "materials", "textures",
    // "source_unit_meter", "source_up_axis", "converted_to_meters", "generated_animation".
    JsonValue report;
};

// Converts the COLLADA file at `path`; its textures are looked up relative to its directory. Nothing is
// written anywhere. ConversionError for every refusal; a file that cannot be read is an operating-system
// error.
Conversion convert(const std::filesystem::path& path);

// The same for a document already in memory, with `path` naming it (for texture paths and the report).
Conversion convert_bytes(std::string_view bytes, const std::filesystem::path& path);

}  // namespace orvo::collada
