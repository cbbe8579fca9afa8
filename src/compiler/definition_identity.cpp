// The identity step of the character definition: the identity records and the portrait they carry.
#include "compiler/definition.hpp"
#include "compiler/manifest_values.hpp"
#include "foundation/digest.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"
#include "probe/image/png.hpp"

namespace orvo::compiler {
namespace {

// Holds red, green and blue, in that order; the alpha byte comes from MINIMAP_OPAQUE_ALPHA.
constexpr std::size_t RGB_COMPONENTS = 3;
constexpr std::int64_t MAX_COLOUR_COMPONENT = 255;

// red + green x 2^8 + blue x 2^16 + opaque alpha x 2^24: the RGBA bytes in memory order.
std::uint32_t minimap_colour(const JsonValue* rgb, std::array<std::uint8_t, RGB_COMPONENTS>& components) {
    // Every refusal of the colour (missing, not an array, wrong length, bad component) raises this
    // one message.
    const auto fail = [] { return CompileError("manifest.identity.minimap_rgb must contain three bytes"); };
    if (rgb == nullptr || !rgb->is_array() || rgb->as_array().size() != RGB_COMPONENTS) throw fail();
    // Each component is ORed into its own byte above the alpha, so [255, 128, 0] gives 0xFF0080FF;
    // the components are also copied out for the report.
    std::uint32_t colour = MINIMAP_OPAQUE_ALPHA;
    for (std::size_t k = 0; k < RGB_COMPONENTS; ++k) {
        const auto component = small_integer(&rgb->as_array()[k]);
        // Anything that is not a small integer or lies outside 0..255 is refused, so the narrowing
        // to a byte below cannot wrap.
        if (!component || *component < 0 || *component > MAX_COLOUR_COMPONENT) throw fail();
        components[k] = static_cast<std::uint8_t>(*component);
        colour |= std::uint32_t{components[k]} << (8 * k);
    }
    return colour;
}

// An identity name the manifest gives (absent or null: not given).
std::optional<std::string> given_name(const JsonValue& identity, std::string_view key) {
    const JsonValue* name = identity.find(key);
    // Absent and null both mean not given, which later becomes string offset 0 in the records and
    // the display name in the report.
    if (is_absent(name)) return std::nullopt;
    return manifest_text(name, "manifest.identity." + std::string(key));
}

// The string offset of an optional name, 0 when the manifest does not give it.
std::uint32_t optional_offset(const std::optional<std::string>& name, StringTable& strings) {
    return name ? strings.add(*name) : 0;
}

}  // namespace

void _build_identity(const DefinitionInputs& inputs, StringTable& strings, DefinitionSections& out) {
    // Schemas outside the identity set leave out.identity empty and need neither a portrait nor
    // identity metadata.
    if (!manifest_schema_in(inputs.manifest, probe::IDENTITY_SCHEMAS)) return;
    if (!inputs.portrait) throw CompileError("source-v3/v4/v5 package omits portrait.png");
    // The PNG check's refusal is rethrown as a CompileError with the same message, so callers only
    // catch one failure type.
    try {
        probe::inspect_portrait_png(*inputs.portrait);
    } catch (const probe::ProbeError& error) {
        throw CompileError(error.what());
    }
    const JsonValue* identity = inputs.manifest.find("identity");
    if (identity == nullptr || !identity->is_object()) {
        throw CompileError("source-v3/v4/v5 package omits identity metadata");
    }
    const JsonValue* expected = identity->find("portrait_sha256");
    // The manifest value must be a string exactly equal to the portrait's digest; a missing value
    // or one that is not a string fails the same way.
    if (expected == nullptr || !expected->is_string() || expected->as_string() != _sha256(*inputs.portrait)) {
        throw CompileError("portrait.png digest does not match the manifest");
    }

    IdentityGroup group;
    group.identity.minimap_color = minimap_colour(identity->find("minimap_rgb"), group.minimap_rgb);
    group.portrait = std::string(*inputs.portrait);
    // The portrait fills its own section, so it starts at offset 0 and spans the whole byte
    // string.
    group.identity.portrait_offset = 0;
    group.identity.portrait_length = static_cast<std::uint32_t>(group.portrait.size());
    // Names are added to the string table in this order: short name, narration name, sort label.
    // Only the names that are given are added.
    const std::optional<std::string> short_name = given_name(*identity, "short_name");
    group.identity.short_name = optional_offset(short_name, strings);
    const std::optional<std::string> narration_name = given_name(*identity, "narration_name");
    group.names.narration_name = optional_offset(narration_name, strings);
    const std::optional<std::string> sort_label = given_name(*identity, "sort_label");
    group.names.sort_label = optional_offset(sort_label, strings);
    // Each name missing from the manifest is shown as out.display_name, read as it stands when
    // this step runs.
    group.shown_names = IdentityNames{short_name.value_or(out.display_name), narration_name.value_or(out.display_name),
                                      sort_label.value_or(out.display_name)};
    out.identity = std::move(group);
}

}  // namespace orvo::compiler
