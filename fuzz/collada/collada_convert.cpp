// The COLLADA to GLB converter on arbitrary bytes, as a document in a private folder that holds a few
// small PNG textures under the names the seeds use. A converted model must be a GLB container the probe
// reads, of the size the report gives, and converting the same document again gives the same bytes.
#include <array>
#include <filesystem>
#include <optional>

#include "collada/convert.hpp"
#include "foundation/file_write.hpp"
#include "foundation/json.hpp"
#include "foundation/private_temp.hpp"
#include "fuzz_target.hpp"
#include "probe/errors.hpp"
#include "probe/glb/glb_report.hpp"
#include "small_png.hpp"

namespace {

// The texture names the seeds use, each holding the small PNG.
constexpr std::array<std::string_view, 4> kTextureNames = {"skin.png", "normal.png", "CesiumMan.png",
                                                           "CesiumLogoFlat.png"};

// The document's path; the folder (made once, removed at exit) is never written again.
const std::filesystem::path& document_path() {
    static const orvo::PrivateTempDir folder("orvo-fuzz-collada.");
    static const std::filesystem::path path = [] {
        for (std::string_view name : kTextureNames)
            orvo::write_scratch_file(folder.path() / name, orvo::fuzz::kSmallPng);
        // A texture that is not PNG, and a sub-folder to be named as a texture.
        orvo::write_scratch_file(folder.path() / "skin.jpg", "\xff\xd8\xff\xe0");
        std::filesystem::create_directory(folder.path() / "textures");
        return folder.path() / "model.dae";
    }();
    return path;
}

}  // namespace

ORVO_FUZZ_TARGET() {
    const std::filesystem::path& path = document_path();
    return orvo::fuzz::outcome_of<orvo::collada::ConversionError>([&] {
        const orvo::collada::Conversion conversion = orvo::collada::convert_bytes(bytes, path);
        const orvo::JsonValue* size = conversion.report.find("output_bytes");
        if (size == nullptr || !size->is_integer() ||
            size->as_int64() != std::optional<std::int64_t>(static_cast<std::int64_t>(conversion.glb.size()))) {
            orvo::fuzz::fault("conversion report misstates the GLB size", orvo::_json_bytes(conversion.report));
        }
        try {
            (void)orvo::probe::inspect_glb_bytes(conversion.glb);
        } catch (const orvo::probe::ProbeError& error) {
            orvo::fuzz::fault("converted model is not a GLB the probe reads", error.what());
        }
        if (orvo::collada::convert_bytes(bytes, path).glb != conversion.glb) {
            orvo::fuzz::fault("converting the same document twice gives different bytes", "");
        }
    });
}
