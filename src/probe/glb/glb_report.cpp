/*
 * Builds the JSON inspection report for a GLB. _inspect_glb_document parses the container, then
 * runs its checks in a fixed order: asset version, external URIs, storage, accessor usage, scene
 * and materials, extension lists, meshes, world bounds, runtime ceilings, animations and character
 * requirements. Every check appends to one bounded diagnostics list, whose finished lines go into
 * the report beside the counts and bounds. The storage descriptors feed the accessor-usage rules,
 * and the per-mesh bounds from check_meshes feed _world_bounds. ExactSum keeps the vertex and
 * triangle totals exact past 64 bits.
 */
#include "probe/glb/glb_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "foundation/bounded.hpp"
#include "foundation/digest.hpp"
#include "foundation/text.hpp"
#include "probe/constants.hpp"
#include "probe/diagnostics.hpp"
#include "probe/glb/accessor_usage.hpp"
#include "probe/glb/glb_container.hpp"
#include "probe/glb/glb_storage.hpp"
#include "probe/glb/glb_values.hpp"
#include "probe/glb/scene_materials.hpp"
#include "probe/glb/world_bounds.hpp"

namespace orvo::probe {

namespace {

// An exact non-negative sum of JSON integers of any size (counts may hold up to 128 digits each).
class ExactSum {
   public:
    // The fast path holds only while no decimal total exists and the value fits int64. An
    // overflowing uint64 sum, or a value beyond int64, moves the total to decimal digits, and
    // every later add then goes through add_decimal.
    void add(const JsonValue& value) {
        if (auto small = value.as_int64(); small && !big_) {
            std::uint64_t sum = 0;
            if (!__builtin_add_overflow(small_, static_cast<std::uint64_t>(*small), &sum)) {
                small_ = sum;
                return;
            }
        }
        add_decimal(value.integer_decimal());
    }
    // Adds floor(value / 3).
    void add_third(const JsonValue& value) {
        // Integers that fit int64 are divided directly. Larger ones use long division over their
        // digits. Example "10": digit 1 gives quotient 0, remainder 1; digit 0 gives current 10,
        // quotient 3, remainder 1, so "03", which is 3.
        if (auto small = value.as_int64()) {
            add(JsonValue::unsigned_integer(static_cast<std::uint64_t>(*small) / 3));
            return;
        }
        std::string quotient;
        unsigned remainder = 0;
        for (char digit : value.integer_decimal()) {
            const unsigned current = remainder * 10 + static_cast<unsigned>(digit - '0');
            quotient.push_back(static_cast<char>('0' + current / 3));
            remainder = current % 3;
        }
        add(JsonValue::integer_from_decimal(quotient));
    }
    JsonValue value() const {
        return big_ ? JsonValue::integer_from_decimal(*big_) : JsonValue::unsigned_integer(small_);
    }
    // A decimal total arises only after a uint64 overflow or from a value of at least 2^63, so any
    // decimal total is treated as exceeding every 64-bit limit.
    bool exceeds(std::uint64_t limit) const { return big_ || small_ > limit; }
    std::string decimal() const { return big_ ? *big_ : std::to_string(small_); }

   private:
    // Schoolbook addition from the least significant digit, with the digits reversed at the end.
    // Example: total 999 plus "1" produces 0, 0, 0, then the final carry 1, giving "0001",
    // reversed to "1000". On the first switch the current small total is the starting operand.
    void add_decimal(const std::string& digits) {
        std::string total = big_ ? *big_ : std::to_string(small_);
        std::string out;
        int carry = 0;
        for (std::size_t i = 0; i < std::max(total.size(), digits.size()) || carry; ++i) {
            int a = i < total.size() ? total[total.size() - 1 - i] - '0' : 0;
            int b = i < digits.size() ? digits[digits.size() - 1 - i] - '0' : 0;
            out.push_back(static_cast<char>('0' + (a + b + carry) % 10));
            carry = (a + b + carry) / 10;
        }
        std::reverse(out.begin(), out.end());
        big_ = out;
    }

    std::uint64_t small_ = 0;
    std::optional<std::string> big_;
};

// The accessor object a reference (possibly absent) names, when it is a valid index of an object.
const JsonValue* referenced_accessor(const JsonValue& document, const JsonValue* reference) {
    // gltf_index validates the reference against the accessor count, so an absent or out-of-range
    // reference yields nullptr rather than an accessor.
    const auto index = gltf_index(reference, _array(document, "accessors").size());
    return index ? _accessor(document, *index) : nullptr;
}

// The count member of an accessor object (possibly absent) when it is a non-negative integer.
const JsonValue* accessor_count(const JsonValue* accessor) {
    if (accessor == nullptr) return nullptr;
    const JsonValue* count = accessor->find("count");
    // Counts that fail _gltf_integer are dropped, so callers add nothing for them.
    return count != nullptr && _gltf_integer(*count) ? count : nullptr;
}

// An array of exactly three numbers.
bool three_numbers(const JsonValue* value) {
    if (value == nullptr || !value->is_array() || value->as_array().size() != 3) return false;
    for (const auto& item : value->as_array()) {
        if (!item.is_number()) return false;
    }
    return true;
}

// Declared bounds as JSON numbers (integers stay integers), widened member by member.
struct DeclaredBounds {
    // Members stay JSON numbers so that integer bounds compare and print exactly. Doubles appear
    // only through as_doubles.
    std::array<JsonValue, 3> min;
    std::array<JsonValue, 3> max;

    template <typename Values>
    void widen(const Values& low, const Values& high) {
        for (std::size_t k = 0; k < 3; ++k) {
            // Minimums and maximums are widened independently, and nothing checks that a min is at
            // most its max.
            if (compare_numbers(low[k], min[k]) < 0) min[k] = low[k];
            if (compare_numbers(high[k], max[k]) > 0) max[k] = high[k];
        }
    }
    Bounds as_doubles() const {
        Bounds out;
        for (std::size_t k = 0; k < 3; ++k) {
            out.min[k] = min[k].as_double();
            out.max[k] = max[k].as_double();
        }
        return out;
    }
};

void widen(std::optional<DeclaredBounds>& bounds, const JsonValue::Array& low, const JsonValue::Array& high) {
    if (!bounds) {
        // The first contributing accessor copies its three values as they are; later ones only
        // widen them.
        bounds = DeclaredBounds{{low[0], low[1], low[2]}, {high[0], high[1], high[2]}};
    } else {
        bounds->widen(low, high);
    }
}

JsonValue json_vector(const std::array<double, 3>& values) {
    return JsonValue::array({JsonValue(values[0]), JsonValue(values[1]), JsonValue(values[2])});
}

JsonValue json_vector(const std::array<JsonValue, 3>& values) {
    return JsonValue::array({values[0], values[1], values[2]});
}

JsonValue text_list(const std::vector<std::string>& lines) {
    JsonValue out = JsonValue::array();
    for (const auto& line : lines) out.push_back(JsonValue(line));
    return out;
}

// printf's %.6g: six significant digits, trailing zeros removed.
std::string format_g6(double value) {
    return general_real(value, 6);
}

bool text_array(const JsonValue* value) {
    if (value == nullptr || !value->is_array()) return false;
    for (const auto& item : value->as_array()) {
        if (!item.is_string()) return false;
    }
    return true;
}

// Step of the extension rules for one member; gives the names when the member is a valid list.
std::vector<std::string> check_extension_list(const JsonValue& document, std::string_view member,
                                              _BoundedDiagnostics& errors) {
    // An absent member gives no names and no error. A non-string-array gives one error and no
    // names, so later rules treat the list as empty.
    const JsonValue* value = document.find(member);
    if (value == nullptr) return {};
    if (!text_array(value)) {
        errors.append(std::string(member) + " must be an array of strings");
        return {};
    }
    std::vector<std::string> names;
    std::set<std::string> seen;
    bool duplicate = false;
    for (const auto& item : value->as_array()) {
        names.push_back(item.as_string());
        // Duplicates are kept in the returned names, and one error covers them however many
        // repeat.
        duplicate = duplicate || !seen.insert(item.as_string()).second;
    }
    if (duplicate) errors.append(std::string(member) + " contains duplicates");
    return names;
}

// Mesh statistics gathered while the primitive rules run.
struct MeshStatistics {
    // Counts only object primitives, including ones skipped later for bad attributes.
    std::uint64_t primitive_count = 0;
    ExactSum vertex_count;
    ExactSum triangle_count;
    bool skinned_primitive = false;
    // An entry stays empty for a non-object mesh and for a mesh with no POSITION accessor carrying
    // three-number min and max.
    std::vector<std::optional<Bounds>> mesh_bounds;  // indexed like meshes
    // The union of every mesh's local bounds, kept as JSON numbers for the report.
    std::optional<DeclaredBounds> all_bounds;
};

MeshStatistics check_meshes(const JsonValue& document, _BoundedDiagnostics& errors) {
    MeshStatistics statistics;
    const auto& meshes = _array(document, "meshes");
    statistics.mesh_bounds.resize(meshes.size());
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const std::string mesh_prefix = "meshes[" + std::to_string(m) + "]";
        // A non-object mesh gets an error and leaves its mesh_bounds entry empty.
        if (!meshes[m].is_object()) {
            errors.append(mesh_prefix + " must be an object");
            continue;
        }
        const JsonValue* primitives = meshes[m].find("primitives");
        // Absent or non-array primitives are skipped here without an error.
        if (primitives == nullptr || !primitives->is_array()) continue;
        std::optional<DeclaredBounds> mesh_bounds;
        for (std::size_t p = 0; p < primitives->as_array().size(); ++p) {
            const JsonValue& primitive = primitives->as_array()[p];
            if (!primitive.is_object()) continue;
            ++statistics.primitive_count;
            const std::string prefix = mesh_prefix + ".primitives[" + std::to_string(p) + "]";
            const JsonValue* mode = primitive.find("mode");
            // An absent mode is accepted. Any present mode must equal 4 numerically.
            if (mode != nullptr && !numeric_equals(*mode, 4)) errors.append(prefix + " must use TRIANGLES mode");
            const JsonValue* indices = primitive.find("indices");
            if (indices == nullptr) errors.append(prefix + " must be indexed");
            // A count that is not a non-negative integer counts as 0, which three divides.
            if (const JsonValue* count = accessor_count(referenced_accessor(document, indices))) {
                // floor(count/3) is added even when the count is not a multiple of three. Example:
                // 10 indices add 3 triangles and also raise the divisibility error.
                statistics.triangle_count.add_third(*count);
                if (integer_residue(*count, 3) != 0) errors.append(prefix + " index count is not divisible by three");
            }
            // Absent attributes act as an empty object, so the primitive reports the three missing
            // semantics instead of the non-object error.
            static const JsonValue empty_attributes = JsonValue::object();
            const JsonValue* attributes = primitive.find("attributes");
            if (attributes == nullptr) attributes = &empty_attributes;
            if (!attributes->is_object()) {
                errors.append(prefix + ".attributes must be an object");
                continue;
            }
            for (std::string_view semantic : {"POSITION", "NORMAL", "TEXCOORD_0"}) {
                if (!attributes->contains(semantic)) errors.append(prefix + " is missing " + std::string(semantic));
            }
            const bool joints = attributes->contains("JOINTS_0");
            // Either semantic alone is an error. Only JOINTS_0 marks the primitive as skinned for
            // the character rule.
            if (joints != attributes->contains("WEIGHTS_0")) {
                errors.append(prefix + " must provide JOINTS_0 and WEIGHTS_0 together");
            }
            statistics.skinned_primitive = statistics.skinned_primitive || joints;
            if (attributes->contains("JOINTS_1") || attributes->contains("WEIGHTS_1")) {
                errors.append(prefix + " exceeds the v1 four-influence skinning contract");
            }
            const JsonValue* accessor = referenced_accessor(document, attributes->find("POSITION"));
            // Vertex totals come from the POSITION accessor's count alone, not from the other
            // attributes.
            if (const JsonValue* count = accessor_count(accessor)) statistics.vertex_count.add(*count);
            // Bounds contribute only when both min and max are arrays of exactly three numbers.
            if (accessor != nullptr && three_numbers(accessor->find("min")) && three_numbers(accessor->find("max"))) {
                widen(mesh_bounds, accessor->find("min")->as_array(), accessor->find("max")->as_array());
            }
        }
        if (mesh_bounds) {
            // The double form feeds _world_bounds, and the JSON form is merged into the mesh-local
            // union.
            statistics.mesh_bounds[m] = mesh_bounds->as_doubles();
            if (!statistics.all_bounds) {
                statistics.all_bounds = mesh_bounds;
            } else {
                statistics.all_bounds->widen(mesh_bounds->min, mesh_bounds->max);
            }
        }
    }
    return statistics;
}

}  // namespace

// Keeps only the report; the parsed document is dropped.
JsonValue inspect_glb_bytes(std::string_view bytes, bool require_character) {
    return std::move(_inspect_glb_document(bytes, require_character).report);
}

GlbInspection _inspect_glb_document(std::string_view bytes, bool require_character) {
    ParsedGlb parsed = parse_glb(bytes);
    const JsonValue& document = parsed.document;
    _BoundedDiagnostics errors;
    std::vector<std::string> warnings;

    const JsonValue* asset = document.find("asset");
    const JsonValue* version = asset != nullptr && asset->is_object() ? asset->find("version") : nullptr;
    // The version must be the string "2.0" exactly, so a number such as 2.0 fails.
    if (version == nullptr || !version->is_string() || version->as_string() != "2.0") {
        errors.append("asset.version must be exactly '2.0'");
    }
    for (std::string_view member : {"buffers", "images"}) {
        const auto& entries = _array(document, member);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Any object with a uri member counts as external, whatever the member holds.
            if (entries[i].is_object() && entries[i].contains("uri")) {
                errors.append(std::string(member) + "[" + std::to_string(i) +
                              "] is external; source GLB must be self-contained");
            }
        }
    }

    // Storage runs first because its accessor descriptors drive the accessor-usage rules.
    // parsed.binary views the caller's bytes, which outlive this call.
    const GlbStorage storage = _validate_glb_storage(document, parsed.binary, errors);
    _validate_glb_accessor_usage(document, storage.accessors, parsed.binary, errors);
    _validate_glb_scene_and_materials(document, errors);

    const auto required = check_extension_list(document, "extensionsRequired", errors);
    // An invalid extensionsUsed yields no names, so any listed required extension then also fails
    // the subset rule.
    const auto used = check_extension_list(document, "extensionsUsed", errors);
    const std::set<std::string> used_set(used.begin(), used.end());
    std::set<std::string> unsupported;
    bool subset = true;
    for (const auto& name : required) {
        subset = subset && used_set.contains(name);
        // A std::set keeps unsupported names sorted and unique, so the message lists each name
        // once, joined with ", ".
        if (!contains(SUPPORTED_REQUIRED_EXTENSIONS, name)) unsupported.insert(name);
    }
    if (!subset) errors.append("extensionsRequired must be a subset of extensionsUsed");
    if (!unsupported.empty()) {
        errors.append("unsupported required extensions: " +
                      join_lines(std::vector<std::string>(unsupported.begin(), unsupported.end()), ", "));
    }

    MeshStatistics statistics = check_meshes(document, errors);
    // Uses the per-mesh double bounds, where an empty entry means the mesh has no usable bounds.
    const auto bounds = _world_bounds(document, statistics.mesh_bounds, errors);

    const auto& skins = _array(document, "skins");
    std::uint64_t max_joints = 0;
    // Reports the largest joints array of any single skin, not the total; non-object skins and
    // non-array joints are ignored.
    for (const auto& skin : skins) {
        const JsonValue* joints = skin.is_object() ? skin.find("joints") : nullptr;
        if (joints != nullptr && joints->is_array())
            max_joints = std::max<std::uint64_t>(max_joints, joints->as_array().size());
    }
    const auto& animations = _array(document, "animations");
    const std::size_t material_count = _array(document, "materials").size();
    const std::size_t texture_count = _array(document, "textures").size();
    if (statistics.vertex_count.exceeds(MAX_VERTICES)) {
        errors.append("vertex count " + statistics.vertex_count.decimal() + " exceeds the runtime ceiling " +
                      std::to_string(MAX_VERTICES));
    }
    if (statistics.triangle_count.exceeds(MAX_TRIANGLES)) {
        errors.append("triangle count " + statistics.triangle_count.decimal() + " exceeds the runtime ceiling " +
                      std::to_string(MAX_TRIANGLES));
    }
    if (material_count > MAX_MATERIALS)
        errors.append("material count exceeds the runtime ceiling " + std::to_string(MAX_MATERIALS));
    if (animations.size() > MAX_ANIMATIONS) {
        errors.append("animation count " + std::to_string(animations.size()) + " exceeds the runtime ceiling " +
                      std::to_string(MAX_ANIMATIONS));
    }
    if (texture_count > MAX_TEXTURES) {
        errors.append("texture count " + std::to_string(texture_count) + " exceeds the runtime ceiling " +
                      std::to_string(MAX_TEXTURES));
    }
    if (max_joints > MAX_JOINTS) {
        errors.append("joint count " + std::to_string(max_joints) + " exceeds the renderer ceiling " +
                      std::to_string(MAX_JOINTS));
    }

    // Extent is 0 without bounds, and the warning needs bounds. A NaN extent fails both
    // comparisons, so it gives no warning here and is caught by the isfinite test in the character
    // rules.
    const double extent = bounds ? bounds->max[1] - bounds->min[1] : 0.0;
    if (bounds && (extent < MIN_PLAUSIBLE_Y_EXTENT || extent > MAX_PLAUSIBLE_Y_EXTENT)) {
        warnings.push_back("scene-world Y extent is " + format_g6(extent) +
                           " meters; verify root transforms, scale, and seat placement");
    }

    JsonValue animation_entries = JsonValue::array();
    bool positive_duration = false;
    for (std::size_t a = 0; a < animations.size(); ++a) {
        const JsonValue& animation = animations[a];
        // Non-object animations produce no entry, so each entry's index keeps its position in the
        // animations array.
        if (!animation.is_object()) continue;
        const JsonValue* channels = animation.find("channels");
        std::optional<double> duration;
        const JsonValue* samplers = animation.find("samplers");
        if (samplers != nullptr && samplers->is_array()) {
            for (const auto& sampler : samplers->as_array()) {
                const JsonValue* input = sampler.is_object() ? sampler.find("input") : nullptr;
                const JsonValue* accessor = referenced_accessor(document, input);
                const JsonValue* max = accessor != nullptr ? accessor->find("max") : nullptr;
                // Samplers without an input accessor whose max starts with a number are skipped,
                // and an animation with none of them reports duration 0.
                if (max == nullptr || !max->is_array() || max->as_array().empty() ||
                    !_gltf_number(max->as_array()[0])) {
                    continue;
                }
                const double seconds = max->as_array()[0].as_double();
                duration = duration ? std::max(*duration, seconds) : seconds;
            }
        }
        // Set when any animation has a duration above zero.
        positive_duration = positive_duration || duration.value_or(0.0) > 0.0;
        animation_entries.push_back(JsonValue::object({
            {"channels", JsonValue::unsigned_integer(
                             channels != nullptr && channels->is_array() ? channels->as_array().size() : 0)},
            {"duration_seconds", JsonValue(duration.value_or(0.0))},
            {"index", JsonValue::unsigned_integer(a)},
            {"name", JsonValue(effective_animation_name(animation, a))},
        }));
    }

    if (require_character) {
        if (skins.empty() || !statistics.skinned_primitive) {
            errors.append("character package requires a skin and skinned primitives");
        }
        // Checks the entries, not the raw array, so an array of non-object animations counts as
        // having no animation.
        if (animation_entries.as_array().empty()) {
            warnings.push_back(
                "character has no source animation; use the explicit bind-pose fallback and review humanoid "
                "reference motion before enabling");
        } else if (!positive_duration) {
            warnings.push_back(
                "character source animations have no positive duration; review the explicit bind/reference-motion "
                "path");
        }
        if (!bounds) {
            errors.append("character package requires finite scene-world bounds");
        } else if (!std::isfinite(extent) || extent <= MIN_CALIBRATION_Y_EXTENT) {
            errors.append("character scene-world height is too small to calibrate");
        }
    }

    // Called only after every check has appended, since the report reads its lines.
    const std::vector<std::string> error_lines = errors.finish();
    bool self_contained = true;
    // Derived from the message text: any finished error line containing "external" marks the file
    // as not self-contained.
    for (const auto& line : error_lines) self_contained = self_contained && line.find("external") == std::string::npos;
    const JsonValue* generator = asset != nullptr && asset->is_object() ? asset->find("generator") : nullptr;
    const JsonValue* used_value = document.find("extensionsUsed");
    const JsonValue* required_value = document.find("extensionsRequired");

    // The generator is copied whatever its JSON type, or null when absent. Extension lists appear
    // only when they are string arrays, and character_ready needs both the character flag and an
    // empty error list.
    JsonValue report = JsonValue::object({
        {"format", JsonValue("glb-2.0")},
        {"sha256", JsonValue(_sha256(bytes))},
        {"bytes", JsonValue::unsigned_integer(bytes.size())},
        {"self_contained", JsonValue(self_contained)},
        {"generator", generator != nullptr ? *generator : JsonValue()},
        {"extensions_used", text_array(used_value) ? *used_value : JsonValue::array()},
        {"extensions_required", text_array(required_value) ? *required_value : JsonValue::array()},
        {"scene_count", JsonValue::unsigned_integer(_array(document, "scenes").size())},
        {"mesh_count", JsonValue::unsigned_integer(_array(document, "meshes").size())},
        {"primitive_count", JsonValue::unsigned_integer(statistics.primitive_count)},
        {"vertex_count", statistics.vertex_count.value()},
        {"triangle_count", statistics.triangle_count.value()},
        {"material_count", JsonValue::unsigned_integer(material_count)},
        {"texture_count", JsonValue::unsigned_integer(texture_count)},
        {"skin_count", JsonValue::unsigned_integer(skins.size())},
        {"max_joints", JsonValue::unsigned_integer(max_joints)},
        {"animations", animation_entries},
        {"bbox_min", bounds ? json_vector(bounds->min) : JsonValue()},
        {"bbox_max", bounds ? json_vector(bounds->max) : JsonValue()},
        {"mesh_local_bbox_min", statistics.all_bounds ? json_vector(statistics.all_bounds->min) : JsonValue()},
        {"mesh_local_bbox_max", statistics.all_bounds ? json_vector(statistics.all_bounds->max) : JsonValue()},
        {"binary_bytes", JsonValue::unsigned_integer(parsed.binary ? parsed.binary->size() : 0)},
        {"errors", text_list(error_lines)},
        {"warnings", text_list(warnings)},
        {"character_ready", JsonValue(require_character && error_lines.empty())},
    });
    // The document is moved out after the report has been built from it, so it is not used again
    // here.
    return GlbInspection{std::move(parsed.document), std::move(report)};
}

JsonValue inspect_glb(const std::filesystem::path& path, bool require_character) {
    // The file is read with the same MAX_INPUT_BYTES cap that parse_glb enforces.
    return inspect_glb_bytes(_read_bounded(path, MAX_INPUT_BYTES, "GLB input"), require_character);
}

std::vector<std::string> report_errors(const JsonValue& report) {
    std::vector<std::string> lines;
    const JsonValue* errors = report.find("errors");
    // A report without an errors array yields no lines.
    if (errors == nullptr || !errors->is_array()) return lines;
    for (const auto& line : errors->as_array()) lines.push_back(line.as_string());
    return lines;
}

}  // namespace orvo::probe
