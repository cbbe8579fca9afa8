// Images, effects and materials: the output materials by symbol and the PNG textures they use.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "collada/document.hpp"
#include "collada/errors.hpp"
#include "foundation/file_read.hpp"
#include "foundation/text.hpp"
#include "probe/constants.hpp"

namespace orvo::collada {
namespace fs = std::filesystem;
namespace {

// A library material: its id, its effect id without '#', and its name, which defaults to the id.
struct Material {
    std::string id;
    std::string effect;
    std::string name;
};

// Image ids for the two texture slots; "" when the effect names none.
struct EffectImages {
    std::string diffuse;
    std::string normal;
};

// Whether `path` is `directory` or lies below it, compared component by component.
bool inside(const fs::path& path, const fs::path& directory) {
    // Each non-empty component of `directory` must equal the component of `path` at the same
    // position, and `path` may continue. For example, /a/b/c is inside /a/b, but /a/bc is not.
    auto at = path.begin();
    for (const auto& component : directory) {
        if (component.empty()) continue;  // the empty last component of a trailing slash
        if (at == path.end() || *at != component) return false;
        ++at;
    }
    return true;
}

// Each image's file: the init_from text as a path (backslashes as slashes, no URL decoding) relative to
// the document's directory, with links and ".." resolved. Every image must stay inside that directory,
// whether a material uses it or not.
std::map<std::string, fs::path> read_images(const ColladaDocument& document, const fs::path& dae_directory) {
    // Canonicalised like each resolved path, so the component comparison compares like with like.
    const auto directory = fs::weakly_canonical(dae_directory);
    std::map<std::string, fs::path> images;
    for (const auto image : document.path(document.root(), {"library_images", "image"})) {
        if (!document.has_attribute(image, "id")) continue;
        const auto init_from = document.child(image, "init_from");
        if (init_from == XmlTree::NONE || document.text(init_from).empty()) continue;
        std::string text(document.text(init_from));
        std::replace(text.begin(), text.end(), '\\', '/');
        // Resolving links and ".." before the check refuses "../x.png" and links that point
        // outside the directory.
        const auto resolved = fs::weakly_canonical(directory / fs::path(text));
        if (!inside(resolved, directory)) throw ConversionError("texture path escapes the COLLADA directory");
        // A later image with the same id replaces the earlier one.
        images[document.attribute_or(image, "id")] = resolved;
    }
    return images;
}

EffectImages effect_images(const ColladaDocument& document, Element effect) {
    std::map<std::string, std::string> parameters;
    // Maps each newparam sid to its surface init_from text, or else its sampler2D source. A
    // newparam without a sid is stored under "".
    for (const auto newparam : document.path(effect, {"profile_COMMON", "newparam"})) {
        const auto surface = document.first(newparam, {"surface", "init_from"});
        const auto sampler = document.first(newparam, {"sampler2D", "source"});
        std::optional<std::string> value;
        if (surface != XmlTree::NONE && !document.text(surface).empty()) {
            value = std::string(document.text(surface));
        } else if (sampler != XmlTree::NONE) {
            value = std::string(document.text(sampler));
        }
        if (value) parameters[document.attribute_or(newparam, "sid")] = *value;
    }
    // An unknown key maps to itself, so a texture attribute that already names an image id passes
    // through both lookups unchanged.
    const auto lookup = [&](const std::string& key) {
        const auto found = parameters.find(key);
        return found == parameters.end() ? key : found->second;
    };
    // The first "texture" directly inside any element of that name in the effect, through the parameter
    // map twice (sampler to surface to image).
    const auto image_of = [&](std::string_view channel) {
        for (const auto element : document.descendants(effect, channel)) {
            const auto texture = document.child(element, "texture");
            // For example, texture="diff-sampler" maps to "diff-surface", which maps to
            // "diff-png".
            if (texture != XmlTree::NONE) return lookup(lookup(document.attribute_or(texture, "texture")));
        }
        return std::string();
    };
    // The normal texture is taken from the "bump" channel.
    return {image_of("diffuse"), image_of("bump")};
}

class TextureResolver {
   public:
    TextureResolver(std::map<std::string, fs::path> images, GlbBuilder& builder, MaterialOutput& output)
        : images_(std::move(images)), builder_(builder), output_(output) {}

    // The texture index of an image id, appending the PNG at its first use; nothing for no id.
    std::optional<std::int64_t> resolve(const std::string& id) {
        if (id.empty()) return std::nullopt;
        // A repeated id returns the cached index, so each PNG is embedded once however many
        // materials use it.
        if (const auto found = used_.find(id); found != used_.end()) return found->second;
        const auto path = images_.find(id);
        const auto missing = [&] {
            return ConversionError("PNG texture " + orvo::quoted(id) + " is missing or too large");
        };
        if (path == images_.end()) throw missing();
        RegularFileRead read;
        try {
            // Read failures, refusals and oversize files all give the same "missing or too large"
            // message.
            read = read_regular_file(path->second, MAX_TEXTURE_BYTES, Links::follow);
        } catch (const std::system_error&) {
            throw missing();
        }
        if (read.refusal != RegularFileRead::Refusal::none) throw missing();
        const auto& signature = probe::PNG_SIGNATURE;
        // Only the signature is checked; the rest of the PNG is embedded as read.
        if (read.bytes.size() < signature.size() ||
            !std::equal(signature.begin(), signature.end(), read.bytes.begin(),
                        [](std::uint8_t want, char have) { return want == static_cast<std::uint8_t>(have); })) {
            throw ConversionError("texture " + orvo::quoted(path->second.filename().string()) + " is not PNG");
        }
        const auto view = builder_.add_blob(read.bytes);
        // Image and texture are appended together, so a texture's index always equals its image's
        // index.
        const auto index = static_cast<std::int64_t>(output_.images.as_array().size());
        output_.images.push_back(JsonValue::object({{"name", id}, {"mimeType", "image/png"}, {"bufferView", view}}));
        output_.textures.push_back(JsonValue::object({{"name", id}, {"source", index}, {"sampler", 0}}));
        used_.emplace(id, index);
        return index;
    }

   private:
    std::map<std::string, fs::path> images_;
    GlbBuilder& builder_;
    MaterialOutput& output_;
    std::map<std::string, std::int64_t> used_;
};

}  // namespace

MaterialOutput convert_materials(const ColladaDocument& document, const Skin& skin, Element visual_scene, Element mesh,
                                 const fs::path& dae_directory, GlbBuilder& builder) {
    // Read before any material is resolved, so an escaping path refuses the document even when no
    // material uses that image.
    auto images = read_images(document, dae_directory);

    std::map<std::string, EffectImages> effects;
    for (const auto effect : document.path(document.root(), {"library_effects", "effect"})) {
        if (document.has_attribute(effect, "id"))
            effects[document.attribute_or(effect, "id")] = effect_images(document, effect);
    }

    std::map<std::string, Material> materials;
    for (const auto element : document.path(document.root(), {"library_materials", "material"})) {
        Material material;
        // A material without an id is stored under "".
        material.id = document.attribute_or(element, "id");
        if (const auto instance = document.child(element, "instance_effect"); instance != XmlTree::NONE) {
            material.effect = std::string(reference(document.attribute_or(instance, "url")));
        }
        material.name = document.has_attribute(element, "name") ? document.attribute_or(element, "name") : material.id;
        materials[material.id] = material;
    }

    // Symbols bound where the visual scene instantiates the skin's controller; a later binding wins.
    std::map<std::string, std::string> bindings;
    const auto controller_id = document.has_attribute(skin.controller, "id")
                                   ? std::optional<std::string>(document.attribute_or(skin.controller, "id"))
                                   : std::nullopt;
    for (const auto instance : document.descendants(visual_scene, "instance_controller")) {
        // Only instances whose url, without '#', names this skin's controller contribute bindings;
        // with no controller id, none do.
        if (!controller_id || reference(document.attribute_or(instance, "url")) != *controller_id) continue;
        for (const auto bound : document.path(instance, {"bind_material", "technique_common", "instance_material"})) {
            const auto symbol = document.attribute_or(bound, "symbol");
            const auto target = document.attribute_or(bound, "target");
            // Bindings with an empty symbol or target are ignored, and a later binding for the
            // same symbol wins.
            if (!symbol.empty() && !target.empty()) bindings[symbol] = std::string(reference(target));
        }
    }

    MaterialOutput output;
    std::set<std::string> symbols;
    for (const auto triangles : document.children(mesh, "triangles"))
        symbols.insert(document.attribute_or(triangles, "material"));
    output.symbols.assign(symbols.begin(), symbols.end());

    TextureResolver textures(std::move(images), builder, output);
    for (const auto& symbol : output.symbols) {
        const auto bound = bindings.find(symbol);
        // With no binding, the symbol itself is tried as a material id, then symbol + "-material".
        // For example, symbol "Body" falls back to "Body-material".
        auto target = bound == bindings.end() ? symbol : bound->second;
        if (materials.count(target) == 0) {
            if (materials.count(symbol + "-material") == 0) {
                throw ConversionError("material symbol " + orvo::quoted(symbol) + " has no bound material");
            }
            target = symbol + "-material";
        }
        const auto& material = materials.at(target);
        auto pbr = JsonValue::object(
            {{"metallicFactor", MATERIAL_METALLIC_FACTOR}, {"roughnessFactor", MATERIAL_ROUGHNESS_FACTOR}});
        auto out = JsonValue::object({{"name", material.name}});
        // A material whose effect is not found, or has no images, is written without textures.
        const auto effect = effects.find(material.effect);
        if (effect != effects.end()) {
            // Symbols are sorted and diffuse resolves before normal, which fixes the order of
            // images and textures in the GLB.
            if (const auto diffuse = textures.resolve(effect->second.diffuse)) {
                pbr.set("baseColorTexture", JsonValue::object({{"index", *diffuse}}));
            }
            if (const auto normal = textures.resolve(effect->second.normal)) {
                out.set("normalTexture", JsonValue::object({{"index", *normal}}));
            }
        }
        out.set("pbrMetallicRoughness", std::move(pbr));
        output.materials.push_back(std::move(out));
    }
    return output;
}

}  // namespace orvo::collada
