/*
 * Compiles the document's materials and textures into records in three passes. texture_uses walks
 * every material first, giving each texture a role from the slots it fills and one alpha cutoff,
 * and refusing conflicts. build_textures then reads each texture's image and checks KTX2 transfer
 * metadata against that role. It adds each image's decoded size to a capped running total and
 * appends the payload to texture_data. Finally the material records are made with the checked slot
 * indices. A document without materials compiles as one empty material, and the budget is reserved
 * before each group of records.
 */
#include "compiler/materials.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "compiler/errors.hpp"
#include "compiler/input_rules.hpp"
#include "compiler/texture_images.hpp"

namespace orvo::compiler {
namespace {

// For example, indexed("material", 3) gives "material[3]" for the messages.
std::string indexed(std::string_view label, std::size_t index) {
    return std::string(label) + "[" + std::to_string(index) + "]";
}

const JsonValue& empty_object() {
    // A material without a pbrMetallicRoughness block is viewed with this shared empty object, so
    // every lookup in it misses and the defaults apply.
    static const JsonValue empty = JsonValue::object();
    return empty;
}

// One material as the compile reads it: the material object and its metallic-roughness block.
struct MaterialView {
    const JsonValue& material;
    const JsonValue& pbr;
};

MaterialView material_view(const JsonValue& material, std::size_t i) {
    if (!material.is_object()) throw CompileError(indexed("material", i) + " must be an object");
    const JsonValue* pbr = material.find("pbrMetallicRoughness");
    if (pbr == nullptr) return MaterialView{material, empty_object()};
    // Only a present block of the wrong type is refused; an absent one was handled above.
    if (!pbr->is_object()) throw CompileError("pbrMetallicRoughness must be an object");
    return MaterialView{material, *pbr};
}

// The texture reference objects of the five slots, in record order (nullptr when absent).
std::array<const JsonValue*, MATERIAL_SLOTS> slot_references(const MaterialView& view) {
    return {view.pbr.find("baseColorTexture"), view.pbr.find("metallicRoughnessTexture"),
            view.material.find("normalTexture"), view.material.find("occlusionTexture"),
            view.material.find("emissiveTexture")};
}

// The texture of each slot, checked against the texture list; nothing for an empty slot.
using SlotTextures = std::array<std::optional<std::size_t>, MATERIAL_SLOTS>;

bool is_mask(const JsonValue& material) {
    const JsonValue* mode = material.find("alphaMode");
    // A non-string alphaMode is simply not MASK here; alpha_mode_flags refuses it later, when the
    // material record is built.
    return mode != nullptr && mode->is_string() && mode->as_string() == "MASK";
}

// The materials to compile: the document's, or one empty material when it has none.
const JsonValue::Array& compiled_materials(const JsonValue& document) {
    // The function-local static single empty object makes a document with no materials, or an
    // empty list, compile one material at index 0 with all defaults.
    static const JsonValue::Array implied = {JsonValue::object()};
    const JsonValue::Array& materials = compiler::_array(document, "materials");
    return materials.empty() ? implied : materials;
}

// What the texture-role step decides per texture: its role (0 until a material uses it) and the alpha
// cutoff of the last masked material that uses it as base colour.
struct TextureUse {
    std::uint32_t role = TEXTURE_ROLE_UNASSIGNED;
    std::optional<double> cutoff;
};

struct TextureUses {
    std::vector<TextureUse> textures;  // indexed like the document's textures
    std::vector<SlotTextures> slots;   // indexed like the compiled materials
};

// The fallback-tangent vertices of the primitives drawn with material `i`.
std::uint64_t tallied(const Geometry& geometry, std::size_t i) {
    // Only keys 0 and up are looked up, so vertices tallied under -1 (primitives without a
    // material) never reach a normal-map count.
    const auto tally = geometry.fallback_tally.find(static_cast<std::int64_t>(i));
    return tally != geometry.fallback_tally.end() ? tally->second : 0;
}

TextureUses texture_uses(const JsonValue::Array& materials, std::size_t texture_count, const Geometry& geometry,
                         TextureCounters& counters) {
    TextureUses uses;
    // Every texture gets an entry, so textures no material uses stay TEXTURE_ROLE_UNASSIGNED.
    uses.textures.resize(texture_count);
    for (std::size_t i = 0; i < materials.size(); ++i) {
        const MaterialView view = material_view(materials[i], i);
        const auto references = slot_references(view);
        std::array<std::optional<std::int64_t>, MATERIAL_SLOTS> given;
        // Each reference's shape and texCoord are checked before any index is range-checked.
        for (std::size_t slot = 0; slot < MATERIAL_SLOTS; ++slot) given[slot] = _material_texture(references[slot]);
        // A material's tally is added once, whatever the number of primitives drawn with it, and
        // before its normal index is range-checked.
        if (given[SLOT_NORMAL]) counters.normal_map_tangent_fallback_vertices += tallied(geometry, i);
        SlotTextures& textures = uses.slots.emplace_back();
        for (std::size_t slot = 0; slot < MATERIAL_SLOTS; ++slot) {
            if (!given[slot]) continue;
            // The sign test comes before the unsigned cast. An index too large for int64 arrives
            // as the int64 maximum and fails here as well.
            if (*given[slot] < 0 || static_cast<std::uint64_t>(*given[slot]) >= texture_count) {
                throw CompileError(indexed("material", i) + " texture index is out of range");
            }
            const auto t = static_cast<std::size_t>(*given[slot]);
            textures[slot] = t;
            TextureUse& use = uses.textures[t];
            // A texture may fill several slots, in one material or many, only when SLOT_ROLES
            // gives those slots the same role; the first role met fixes it.
            if (use.role != TEXTURE_ROLE_UNASSIGNED && use.role != SLOT_ROLES[slot]) {
                throw CompileError(indexed("texture", t) + " is reused across incompatible color/data roles");
            }
            use.role = SLOT_ROLES[slot];
        }
        if (!is_mask(view.material)) continue;
        const JsonValue* cutoff_value = view.material.find("alphaCutoff");
        // An absent cutoff takes the default, while a present null is refused by _finite_scalar.
        const double cutoff = cutoff_value == nullptr
                                  ? DEFAULT_ALPHA_CUTOFF
                                  : _finite_scalar(*cutoff_value, indexed("material", i) + " alphaCutoff");
        // The cutoff range includes both ends, so 0.0 and 1.0 are accepted.
        if (cutoff < 0.0 || cutoff > 1.0) throw CompileError(indexed("material", i) + " has an invalid alphaCutoff");
        if (const auto base = textures[SLOT_BASE_COLOR]) {
            TextureUse& use = uses.textures[*base];
            // Masked materials sharing a base-colour texture must agree within
            // ALPHA_CUTOFF_TOLERANCE, and the last one's cutoff is kept. Textures used only by
            // non-masked materials keep no cutoff.
            if (use.cutoff && std::fabs(*use.cutoff - cutoff) > ALPHA_CUTOFF_TOLERANCE) {
                throw CompileError(indexed("texture", *base) + " is reused with conflicting alpha cutoffs");
            }
            use.cutoff = cutoff;
        }
    }
    return uses;
}

// A KTX2 file must carry the transfer function its role implies: sRGB for colour (and for a texture
// no material uses), linear for data and normal maps.
void check_ktx2_transfer(const probe::Ktx2Info& info, std::uint32_t role, std::size_t t) {
    // An unused texture is expected to be sRGB because it is stored with the colour role.
    const bool srgb_expected = role == TEXTURE_ROLE_UNASSIGNED || role == TEXTURE_ROLE_COLOR;
    if (info.srgb == srgb_expected) return;
    throw CompileError(indexed("texture", t) + " uses " + (info.srgb ? "sRGB" : "linear") +
                       " KTX2 transfer metadata but its material role requires " +
                       (srgb_expected ? "sRGB color/emissive" : "linear data/normal") + " data");
}

void count_ktx2(const probe::Ktx2Info& info, std::size_t payload_bytes, TextureCounters& counters) {
    counters.ktx2_texture_count += 1;
    counters.ktx2_source_bytes += payload_bytes;
    (info.uastc ? counters.ktx2_uastc_count : counters.ktx2_etc1s_count) += 1;
    counters.ktx2_mip_levels.push_back(info.levels);
}

std::int32_t sampler_value(const JsonValue& sampler, std::string_view field, std::int32_t fallback,
                           std::span<const std::int32_t> allowed, std::size_t t) {
    // An absent field takes the default. A present null or real fails small_integer and is
    // refused, as is any integer missing from the allowed list.
    const JsonValue* value = sampler.find(field);
    if (value == nullptr) return fallback;
    const auto number = small_integer(value);
    if (!number || std::find(allowed.begin(), allowed.end(), *number) == allowed.end()) {
        throw CompileError("sampler for " + indexed("texture", t) + " has invalid " + std::string(field));
    }
    return static_cast<std::int32_t>(*number);
}

void read_sampler(const JsonValue& document, const JsonValue& texture, std::size_t t, TextureRecord& record) {
    const JsonValue* index = texture.find("sampler");
    // An absent or null sampler index gives every field its default; a present index must name an
    // object in samplers.
    const JsonValue& sampler =
        is_absent(index) ? empty_object() : _item(compiler::_array(document, "samplers"), index, "sampler").value;
    record.wrap_s = sampler_value(sampler, "wrapS", DEFAULT_WRAP, WRAP_VALUES, t);
    record.wrap_t = sampler_value(sampler, "wrapT", DEFAULT_WRAP, WRAP_VALUES, t);
    record.min_filter = sampler_value(sampler, "minFilter", DEFAULT_MIN_FILTER, MIN_FILTER_VALUES, t);
    record.mag_filter = sampler_value(sampler, "magFilter", DEFAULT_MAG_FILTER, MAG_FILTER_VALUES, t);
}

void build_textures(const JsonValue& document, std::string_view binary, const std::vector<TextureUse>& uses,
                    StringTable& strings, PayloadBudget& budget, MaterialSections& out) {
    const JsonValue::Array& textures = compiler::_array(document, "textures");
    for (std::size_t t = 0; t < textures.size(); ++t) {
        const JsonValue& texture = textures[t];
        if (!texture.is_object()) throw CompileError(indexed("texture", t) + " must be an object");
        const ImagePayload image = _image_bytes(document, binary, _texture_source(document, texture));
        if (image.ktx2) {
            check_ktx2_transfer(*image.ktx2, uses[t].role, t);
            count_ktx2(*image.ktx2, image.bytes.size(), out.counters);
            out.counters.decoded_texture_bytes += image.ktx2->decoded_bytes;
        } else {
            // A non-KTX2 image is counted by _rgba_mip_bytes of its width and height, rather than
            // by its payload size.
            out.counters.decoded_texture_bytes += _rgba_mip_bytes(image.size.width, image.size.height);
        }
        // The running total is checked after each texture, so the refusal comes at the first
        // texture that crosses the cap.
        if (out.counters.decoded_texture_bytes > probe::MAX_DECODED_TEXTURE_BYTES) {
            static_assert(probe::MAX_DECODED_TEXTURE_BYTES == 512 * 1024 * 1024, "the message says 512 MiB");
            throw CompileError("decoded RGBA character textures exceed the 512 MiB v1 budget");
        }
        // An image used by several textures is stored once per texture; the budget keeps the copies
        // of a hostile model within the cache's size cap (and the offset within 32 bits).
        budget.reserve(image.bytes.size(), 1);
        TextureRecord record;
        // The offset is the data length before this append: textures of 100 and 40 bytes get
        // offsets 0 and 100.
        record.data_offset = static_cast<std::uint32_t>(out.texture_data.size());
        record.data_length = static_cast<std::uint32_t>(image.bytes.size());
        out.texture_data.append(image.bytes);
        read_sampler(document, texture, t, record);
        record.name =
            strings.add(_source_name(texture.find("name"), "texture_" + std::to_string(t), indexed("texture", t)));
        record.image_type = image.image_type;
        // A texture that no material uses is stored with the colour role, the same role that its
        // KTX2 check assumed.
        record.role = uses[t].role == TEXTURE_ROLE_UNASSIGNED ? TEXTURE_ROLE_COLOR : uses[t].role;
        // The width goes in the low 16 bits and the height above it: 512 by 256 gives 512 + 256 ×
        // 65536 = 16777728.
        record.dimensions = image.size.width + image.size.height * 65536U;
        out.textures.push_back(record);
    }
}

std::uint32_t alpha_mode_flags(const JsonValue& material) {
    static constexpr std::array<std::string_view, 3> MODES = {"OPAQUE", "MASK", "BLEND"};
    const JsonValue* mode = material.find("alphaMode");
    if (mode == nullptr) return 0;
    const auto found = mode->is_string() ? std::find(MODES.begin(), MODES.end(), mode->as_string()) : MODES.end();
    if (found == MODES.end()) throw CompileError("unsupported material alphaMode");
    // The position in MODES is the flag value: OPAQUE 0, MASK 1, BLEND 2. An absent mode also
    // gives 0, and a non-string mode is refused.
    return static_cast<std::uint32_t>(found - MODES.begin());
}

template <std::size_t N>
std::array<double, N> factor(const JsonValue& object, std::string_view key, const std::array<double, N>& fallback) {
    const JsonValue* value = object.find(key);
    // An absent factor takes the fallback; a present one must be finite, within FLOAT range and
    // have exactly N components.
    if (value == nullptr) return fallback;
    const std::vector<double> numbers = _finite(*value, key);
    if (numbers.size() != N) throw CompileError("material factor has an invalid component count");
    std::array<double, N> out{};
    std::copy(numbers.begin(), numbers.end(), out.begin());
    return out;
}

double scalar(const JsonValue* object, std::string_view key, std::string_view label, double fallback) {
    // A null object stands for an empty slot, so a material without a normal texture gets a normal
    // scale of 1.0.
    const JsonValue* value = object == nullptr ? nullptr : object->find(key);
    return value == nullptr ? fallback : _finite_scalar(*value, label);
}

MaterialRecord material_record(const JsonValue& material, std::size_t i, const SlotTextures& textures,
                               StringTable& strings) {
    const MaterialView view = material_view(material, i);
    MaterialRecord record;
    record.flags = alpha_mode_flags(material);
    const JsonValue* double_sided = material.find("doubleSided");
    // A present doubleSided of false leaves the flag clear, while any non-Boolean is refused.
    if (double_sided != nullptr && !double_sided->is_bool()) throw CompileError("material doubleSided must be Boolean");
    if (double_sided != nullptr && double_sided->as_bool()) record.flags |= MATERIAL_DOUBLE_SIDED;
    record.base_color_factor = factor<4>(view.pbr, "baseColorFactor", {1.0, 1.0, 1.0, 1.0});
    record.emissive_factor = factor<3>(material, "emissiveFactor", {0.0, 0.0, 0.0});
    record.name =
        strings.add(_source_name(material.find("name"), "material_" + std::to_string(i), indexed("material", i)));
    for (std::size_t slot = 0; slot < MATERIAL_SLOTS; ++slot) {
        // The size budget holds the texture list far below 2^31.
        record.textures[slot] = textures[slot] ? static_cast<std::int32_t>(*textures[slot]) : -1;
    }
    record.metallic_factor = scalar(&view.pbr, "metallicFactor", "metallicFactor", 1.0);
    record.roughness_factor = scalar(&view.pbr, "roughnessFactor", "roughnessFactor", 1.0);
    const auto references = slot_references(view);
    record.normal_scale = scalar(references[SLOT_NORMAL], "scale", "normal scale", 1.0);
    record.occlusion_strength = scalar(references[SLOT_OCCLUSION], "strength", "occlusion strength", 1.0);
    // The cutoff is stored for every alpha mode, but the zero-to-one check in texture_uses applies
    // only to MASK materials.
    record.alpha_cutoff = scalar(&material, "alphaCutoff", "alphaCutoff", DEFAULT_ALPHA_CUTOFF);
    return record;
}

}  // namespace

std::optional<std::int64_t> _material_texture(const JsonValue* reference) {
    if (reference == nullptr) return std::nullopt;
    const JsonValue* index = reference->find("index");
    // The reference must be an object with an integer index.
    if (!reference->is_object() || !is_integer(index)) throw CompileError("material texture reference is invalid");
    const JsonValue* coordinates = reference->find("texCoord");
    // Only an integer texCoord of zero passes; 0.0, a string or 1 is refused.
    if (coordinates != nullptr && !(coordinates->is_integer() && coordinates->integer_sign() == 0)) {
        throw CompileError("modern-skeletal-v1 supports TEXCOORD_0 only");
    }
    // An index too large for int64 becomes the int64 maximum, so the range check in texture_uses
    // refuses it rather than it vanishing.
    return index->as_int64().value_or(std::numeric_limits<std::int64_t>::max());
}

std::size_t _texture_source(const JsonValue& document, const JsonValue& texture) {
    const JsonValue* extensions = texture.find("extensions");
    if (extensions != nullptr && !extensions->is_object()) throw CompileError("texture extensions must be an object");
    const JsonValue* basisu = extensions == nullptr ? nullptr : extensions->find("KHR_texture_basisu");
    const JsonValue* source = nullptr;
    // When KHR_texture_basisu is present, its source is used and the texture's own source is not
    // read.
    if (basisu != nullptr) {
        if (!basisu->is_object()) throw CompileError("KHR_texture_basisu must be an object");
        source = basisu->find("source");
        if (!is_integer(source)) throw CompileError("KHR_texture_basisu does not name an image source");
    } else {
        source = texture.find("source");
        if (!is_integer(source)) throw CompileError("texture does not name an image source");
    }
    // The chosen image index must fall within the images list, or the compile is refused with
    // "invalid image index".
    return item_index(compiler::_array(document, "images"), source, "image");
}

MaterialSections build_materials(const JsonValue& document, std::string_view binary, const Geometry& geometry,
                                 StringTable& strings, PayloadBudget& budget) {
    MaterialSections sections;
    const JsonValue::Array& materials = compiled_materials(document);
    const std::size_t texture_count = compiler::_array(document, "textures").size();
    // Counted first, so that no index written into a record can pass 2^31.
    budget.reserve(texture_count, TEXTURE_FORMAT_BYTES);
    // Roles must be settled before build_textures, which uses them for the KTX2 transfer check and
    // for each record's role.
    const TextureUses uses = texture_uses(materials, texture_count, geometry, sections.counters);
    build_textures(document, binary, uses.textures, strings, budget, sections);
    // The material records are reserved only after every texture payload has been reserved.
    budget.reserve(materials.size(), MATERIAL_FORMAT_BYTES);
    for (std::size_t i = 0; i < materials.size(); ++i)
        sections.materials.push_back(material_record(materials[i], i, uses.slots[i], strings));
    return sections;
}

// Gives the same normal-map total as texture_uses without building any records. Its only check on
// a normal reference is its shape, not whether its index is in range.
std::uint64_t _normal_map_fallback_vertices(const JsonValue& document, const Geometry& geometry) {
    const JsonValue::Array& materials = compiled_materials(document);
    std::uint64_t vertices = 0;
    for (std::size_t i = 0; i < materials.size(); ++i) {
        const auto references = slot_references(material_view(materials[i], i));
        if (_material_texture(references[SLOT_NORMAL])) vertices += tallied(geometry, i);
    }
    return vertices;
}

}  // namespace orvo::compiler
