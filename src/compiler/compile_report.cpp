/*
 * Turns a CompileReport into the JSON object that the library prints and stores. The compiler
 * identity and the cache format name come first. The report's fields follow in the order the
 * struct declares them. Small local helpers turn counts into unsigned JSON integers, string
 * vectors and the four per-LOD counts into arrays, and table-indexed values into their names.
 * Optional members become JSON null when absent, so every report carries the same key set. Each
 * call builds a new object from the fields alone.
 */
#include "compiler/compile_report.hpp"

#include "compiler/source_digest.hpp"

namespace orvo::compiler {
namespace {

// Every count, whether a 32-bit mask or a 64-bit byte total, goes through this one
// unsigned-integer constructor, so all counts are written the same way.
JsonValue count(std::uint64_t value) {
    return JsonValue::unsigned_integer(value);
}

JsonValue text_list(const std::vector<std::string>& texts) {
    JsonValue list = JsonValue::array();
    for (const auto& text : texts) list.push_back(text);
    return list;
}

// Always writes REPORT_LOD_LEVELS entries, base level first. Levels the model lacks still appear
// and hold 0, the value-initialised default of LodCounts.
JsonValue lod_list(const LodCounts& values) {
    JsonValue list = JsonValue::array();
    for (auto value : values) list.push_back(count(value));
    return list;
}

// A name the compiler itself took from `table`, so it is always there.
template <typename Value, std::size_t N>
JsonValue table_name(const NameTable<Value, N>& table, Value value) {
    // The unchecked .value() is what depends on that guarantee: a value outside the table would
    // throw here instead of producing a name.
    return JsonValue(name_of(table, value).value());
}

}  // namespace

JsonValue CompileReport::to_json() const {
    JsonValue report = JsonValue::object();
    // These two leading members say which compiler wrote the report and which cache layout it
    // describes, ahead of the per-compile facts.
    report.set("compiler", COMPILER_ID);
    report.set("format", CACHE_FORMAT_NAME);
    report.set("bytes", count(bytes));
    report.set("sha256", sha256);
    report.set("source_sha256", source_sha256);
    report.set("character_id", character_id);
    report.set("display_name", display_name);
    // The donor is stored as its index in DONOR_IDS and written by name, so readers of the JSON
    // never need the table.
    report.set("donor", table_name(DONOR_IDS, donor));
    report.set("vehicle_mask", count(vehicle_mask));
    report.set("vertices", count(vertices));
    report.set("indices", count(indices));
    report.set("triangles", count(triangles));
    report.set("primitives", count(primitives));
    report.set("lod_levels", count(lod_levels));

    report.set("materials", count(materials));
    report.set("textures", count(textures));
    report.set("encoded_texture_bytes", count(encoded_texture_bytes));
    report.set("decoded_texture_bytes", count(decoded_texture_bytes));
    report.set("ktx2_texture_count", count(ktx2_texture_count));
    report.set("ktx2_source_bytes", count(ktx2_source_bytes));
    report.set("ktx2_etc1s_count", count(ktx2_etc1s_count));
    report.set("ktx2_uastc_count", count(ktx2_uastc_count));
    // Both mip bounds stay 0 when no KTX2 texture was counted, so a 0 minimum means something only
    // when ktx2_texture_count is nonzero.
    report.set("ktx2_mip_levels_min", count(ktx2_mip_levels_min));
    report.set("ktx2_mip_levels_max", count(ktx2_mip_levels_max));

    report.set("authored_tangent_primitives", count(authored_tangent_primitives));
    report.set("generated_tangent_primitives", count(generated_tangent_primitives));
    report.set("authored_tangent_repaired_vertices", count(authored_tangent_repaired_vertices));
    report.set("generated_tangent_degenerate_uv_triangles", count(generated_tangent_degenerate_uv_triangles));
    report.set("tangent_fallback_vertices", count(tangent_fallback_vertices));
    report.set("normal_map_tangent_fallback_vertices", count(normal_map_tangent_fallback_vertices));

    report.set("nodes", count(nodes));
    report.set("skins", count(skins));
    report.set("joints", count(joints));
    report.set("animations", count(animations));
    report.set("animation_channels", count(animation_channels));
    report.set("motion_channels", count(motion_channels));
    report.set("static_animations", text_list(static_animations));
    report.set("disabled_semantics", text_list(disabled_semantics));
    report.set("semantic_mask", count(semantic_mask));
    report.set("disabled_semantic_mask", count(disabled_semantic_mask));
    report.set("animation_keys", count(animation_keys));
    report.set("lod_vertices", lod_list(lod_vertices));
    report.set("lod_triangles", lod_list(lod_triangles));
    report.set("lod_primitives", lod_list(lod_primitives));

    report.set("semantics", count(semantics));
    report.set("sockets", count(sockets));
    report.set("source_schema", source_schema);
    report.set("source_forward", source_forward);
    report.set("source_height_m", source_height_m);
    report.set("target_height_m", target_height_m);
    report.set("ground_anchor_m", JsonValue::array({ground_anchor_m[0], ground_anchor_m[1], ground_anchor_m[2]}));
    report.set("attachment_contexts", text_list(attachment_contexts));
    report.set("calibration_explicit", calibration_explicit);
    report.set("identity_portrait", identity_portrait);
    // Each of the three identity members tests the optional on its own. Without identity names all
    // three are still written, as null, so the keys do not depend on the schema.
    report.set("identity_short_name", identity_names ? JsonValue(identity_names->short_name) : JsonValue());
    report.set("identity_narration_name", identity_names ? JsonValue(identity_names->narration_name) : JsonValue());
    report.set("identity_sort_label", identity_names ? JsonValue(identity_names->sort_label) : JsonValue());
    report.set("identity_portrait_bytes", count(identity_portrait_bytes));
    // The three colour bytes become a three-element JSON array. Schemas without a minimap colour
    // get null.
    report.set("minimap_rgb",
               minimap_rgb ? JsonValue::array({(*minimap_rgb)[0], (*minimap_rgb)[1], (*minimap_rgb)[2]}) : JsonValue());
    // Like the donor, the rig mode is written by name, here from RIG_MODE_IDS. Schemas without a
    // rig get null.
    report.set("rig_mode", rig_mode ? table_name(RIG_MODE_IDS, *rig_mode) : JsonValue());
    report.set("rig_reviewed", rig_reviewed);
    report.set("rig_roles", count(rig_roles));
    report.set("joint_constraints", count(joint_constraints));
    report.set("secondary_chains", count(secondary_chains));
    report.set("secondary_joints", count(secondary_joints));
    report.set("rig_role_mask", count(rig_role_mask));
    return report;
}

}  // namespace orvo::compiler
