/*
 * Checks the scene graph, node transforms, level-of-detail links, material references, materials,
 * textures, samplers, skins and animation names of a parsed glTF document, appending one message
 * per broken rule to a bounded diagnostics sink. _validate_glb_scene_and_materials builds a
 * SceneRules, whose constructor captures the top-level arrays (empty when absent or not arrays)
 * and the declared extension names, and then calls run once. run checks every node before it reads
 * the shared parents_ table, because check_children fills that table, check_cycles walks it, and
 * the default-scene root test reads it. node_names_ and lod_targets_ likewise gather across all
 * nodes, so a duplicate is reported on the later node. effective_animation_name supplies the name
 * used for the animation uniqueness test.
 */
#include "probe/glb/scene_materials.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "probe/glb/glb_values.hpp"
#include "probe/glb/world_bounds.hpp"

namespace orvo::probe {

namespace {

// Builds the path that starts every message, e.g. indexed("nodes", 3) gives "nodes[3]".
std::string indexed(std::string_view name, std::size_t index) {
    return std::string(name) + "[" + std::to_string(index) + "]";
}

// A null pointer (member absent) counts as not a text, so callers can pass find results directly.
bool is_text(const JsonValue* value) {
    return value != nullptr && value->is_string();
}

// An array of texts.
bool text_array(const JsonValue& value) {
    // An empty array counts as an array of texts.
    if (!value.is_array()) return false;
    for (const auto& item : value.as_array()) {
        if (!item.is_string()) return false;
    }
    return true;
}

// The indices of an array of distinct integer indices below `size`, in array order; nothing for any
// other value.
std::optional<std::vector<std::size_t>> unique_indices(const JsonValue& value, std::size_t size) {
    // Any non-integer, out-of-range or repeated entry rejects the whole array: with size 3, [0, 2,
    // 0] fails at the second 0 because the set insert reports it already present. An empty array
    // yields an empty vector, not nothing.
    if (!value.is_array()) return std::nullopt;
    std::set<std::size_t> seen;
    std::vector<std::size_t> indices;
    for (const auto& item : value.as_array()) {
        auto index = gltf_index(item, size);
        if (!index || !seen.insert(*index).second) return std::nullopt;
        indices.push_back(*index);
    }
    return indices;
}

// Holds references into the document, so it must not outlive it. Its sets and parents_ fill during
// run, so each instance serves one run.
class SceneRules {
   public:
    // _array gives an empty array for a missing or mistyped member, so the loops in run do nothing
    // for it; run reports the mistyped member itself. extensionsUsed is recorded only when every
    // entry is a string; otherwise used_ stays empty and each extension in use is reported as
    // undeclared.
    SceneRules(const JsonValue& document, _BoundedDiagnostics& errors)
        : document_(document),
          errors_(errors),
          nodes_(_array(document, "nodes")),
          meshes_(_array(document, "meshes")),
          materials_(_array(document, "materials")),
          images_(_array(document, "images")),
          textures_(_array(document, "textures")),
          samplers_(_array(document, "samplers")),
          skins_(_array(document, "skins")) {
        const JsonValue* used = document.find("extensionsUsed");
        if (used != nullptr && text_array(*used)) {
            for (const auto& name : used->as_array()) used_.insert(name.as_string());
        }
    }

    void run() {
        // A present collection of the wrong type gets one message here; an absent one is accepted.
        for (std::string_view name :
             {"scenes", "nodes", "meshes", "materials", "images", "textures", "samplers", "skins", "animations"}) {
            const JsonValue* member = document_.find(name);
            if (member != nullptr && !member->is_array()) {
                errors_.append("glTF " + std::string(name) + " must be an array");
            }
        }
        const auto& scenes = _array(document_, "scenes");
        const JsonValue* scene_member = document_.find("scene");
        // With no "scene" member, index 0 is tested against the scene count, so a document with no
        // scenes at all fails: 0 is not below 0.
        static const JsonValue first_scene(0);  // glTF: without "scene", the first scene is shown
        const auto default_scene = gltf_index(scene_member != nullptr ? *scene_member : first_scene, scenes.size());
        if (!default_scene) errors_.append(std::string(DEFAULT_SCENE_INVALID));
        for (std::size_t i = 0; i < scenes.size(); ++i) check_scene(scenes[i], i);

        // Sized before any node is checked because check_children writes parents_[child] while
        // walking nodes in order.
        parents_.assign(nodes_.size(), std::nullopt);
        for (std::size_t i = 0; i < nodes_.size(); ++i) check_node(nodes_[i], i);
        // Runs only after every node has been checked, so parents_ holds every accepted child
        // link.
        check_cycles();
        // Root indices that are invalid are skipped here; check_scene has already reported them.
        if (default_scene && scenes[*default_scene].is_object()) {
            const JsonValue* roots = scenes[*default_scene].find("nodes");
            if (roots != nullptr && roots->is_array()) {
                for (const auto& root : roots->as_array()) {
                    auto index = gltf_index(root, nodes_.size());
                    if (index && parents_[*index]) {
                        errors_.append("default scene root nodes[" + std::to_string(*index) + "] is also a child node");
                    }
                }
            }
        }
        // Only each primitive's material index is checked here.
        for (std::size_t m = 0; m < meshes_.size(); ++m) check_mesh(meshes_[m], m);
        for (std::size_t i = 0; i < materials_.size(); ++i) check_material(materials_[i], i);
        // Images get only the name test; entries that are not objects pass silently.
        for (std::size_t i = 0; i < images_.size(); ++i) {
            if (images_[i].is_object()) check_name(images_[i], indexed("images", i));
        }
        for (std::size_t i = 0; i < textures_.size(); ++i) check_texture(textures_[i], i);
        for (std::size_t i = 0; i < samplers_.size(); ++i) check_sampler(samplers_[i], i);
        // A skin that is not an object is skipped; its optional skeleton must be a valid node
        // index.
        for (std::size_t i = 0; i < skins_.size(); ++i) {
            if (!skins_[i].is_object()) continue;
            const std::string prefix = indexed("skins", i);
            check_name(skins_[i], prefix);
            const JsonValue* skeleton = skins_[i].find("skeleton");
            if (skeleton != nullptr && !gltf_index(*skeleton, nodes_.size())) {
                errors_.append(prefix + ".skeleton is invalid");
            }
        }
        check_animation_names();
    }

   private:
    // name is optional; when present it must be a string, empty or not.
    void check_name(const JsonValue& object, const std::string& path) {
        const JsonValue* name = object.find("name");
        if (name != nullptr && !name->is_string()) errors_.append(path + ".name must be a string");
    }

    // A vector of n finite profile values, each JSON value within [minimum, maximum] when given.
    void check_vector(const JsonValue& value, std::size_t n, const std::string& path,
                      std::optional<double> minimum = std::nullopt, std::optional<double> maximum = std::nullopt) {
        // One message covers every failure of is_vector: wrong length, a non-number, a value that
        // overflows binary32, or a value out of range.
        if (!is_vector(value, n, minimum, maximum)) {
            errors_.append(path + " must contain " + std::to_string(n) + " finite profile values");
        }
    }

    // The length must equal n exactly. Range bounds compare the JSON value as read, not its
    // binary32 rounding.
    static bool is_vector(const JsonValue& value, std::size_t n, std::optional<double> minimum = std::nullopt,
                          std::optional<double> maximum = std::nullopt) {
        if (!value.is_array() || value.as_array().size() != n) return false;
        for (const auto& item : value.as_array()) {
            if (!_gltf_float32(item)) return false;
            if (minimum && item.as_double() < *minimum) return false;
            if (maximum && item.as_double() > *maximum) return false;
        }
        return true;
    }

    // A binary32 value from 0 to 1.
    static bool unit_interval(const JsonValue& value) {
        // Both bounds are inclusive, so 0 and 1 pass.
        return _gltf_float32(value) && value.as_double() >= 0.0 && value.as_double() <= 1.0;
    }

    void check_scene(const JsonValue& scene, std::size_t i) {
        const std::string prefix = indexed("scenes", i);
        if (!scene.is_object()) {
            errors_.append(prefix + " must be an object");
            return;
        }
        check_name(scene, prefix);
        const JsonValue* nodes = scene.find("nodes");
        if (nodes != nullptr && !unique_indices(*nodes, nodes_.size())) {
            errors_.append(prefix + ".nodes must contain unique valid node indices");
        }
    }

    // A node that is not an object gets one message and none of the later checks.
    void check_node(const JsonValue& node, std::size_t i) {
        const std::string prefix = indexed("nodes", i);
        if (!node.is_object()) {
            errors_.append(prefix + " must be an object");
            return;
        }
        check_name(node, prefix);
        const JsonValue* name = node.find("name");
        // Empty names are exempt from uniqueness; a non-string name is reported by check_name and
        // never enters node_names_.
        if (is_text(name) && !name->as_string().empty() && !node_names_.insert(name->as_string()).second) {
            errors_.append(prefix + ".name duplicates another node; node names must be unique");
        }
        check_children(node, i, prefix);
        const JsonValue* mesh = node.find("mesh");
        if (mesh != nullptr && !gltf_index(*mesh, meshes_.size())) errors_.append(prefix + ".mesh is invalid");
        // A skin without a mesh is reported even when the skin index is also invalid, so both
        // messages can appear.
        if (const JsonValue* skin = node.find("skin")) {
            if (!gltf_index(*skin, skins_.size())) errors_.append(prefix + ".skin is invalid");
            if (mesh == nullptr) errors_.append(prefix + ".skin requires a mesh");
        }
        // Any weights member is refused, whatever its value.
        if (node.contains("weights"))
            errors_.append(prefix + ".weights requires morph targets unsupported by cache v1");
        check_transform(node, prefix);
        check_lod(node, i, prefix);
    }

    void check_children(const JsonValue& node, std::size_t i, const std::string& prefix) {
        const JsonValue* children = node.find("children");
        if (children == nullptr) return;
        if (!children->is_array()) {
            errors_.append(prefix + ".children must be an array");
            return;
        }
        // seen catches a repeat inside this one children array; parents_ catches a node already
        // claimed by an earlier node. The first claim keeps the link and later claims are reported
        // but not recorded. A node listing itself records itself as its parent, which check_cycles
        // then reports.
        std::set<std::size_t> seen;
        for (const auto& child : children->as_array()) {
            const auto index = gltf_index(child, nodes_.size());
            if (!index) {
                errors_.append(prefix + ".children contains an invalid node index");
            } else if (!seen.insert(*index).second) {
                errors_.append(prefix + ".children contains a duplicate node");
            } else if (parents_[*index]) {
                errors_.append("nodes[" + std::to_string(*index) + "] has multiple parents");
            } else {
                parents_[*index] = i;
            }
        }
    }

    void check_transform(const JsonValue& node, const std::string& prefix) {
        // When matrix is present the TRS members are never validated themselves; only their
        // coexistence is reported, and the function returns after the matrix tests.
        const JsonValue* matrix = node.find("matrix");
        if (matrix != nullptr) {
            if (node.contains("scale") || node.contains("rotation") || node.contains("translation")) {
                errors_.append(prefix + " cannot define both matrix and TRS");
            }
            if (!is_vector(*matrix, 16)) {
                errors_.append(prefix + ".matrix must contain 16 finite profile values");
                return;
            }
            std::array<double, 16> m{};
            // The 16 values are read in glTF column-major order, so m[3], m[7], m[11] and m[15]
            // form the bottom row, which must be (0, 0, 0, 1) within AFFINE_TOLERANCE. A
            // non-affine matrix does not stop the scale and shear tests.
            for (std::size_t k = 0; k < 16; ++k) m[k] = matrix->as_array()[k].as_double();
            if (std::fabs(m[3]) > AFFINE_TOLERANCE || std::fabs(m[7]) > AFFINE_TOLERANCE ||
                std::fabs(m[11]) > AFFINE_TOLERANCE || std::fabs(m[15] - 1.0) > AFFINE_TOLERANCE) {
                errors_.append(prefix + ".matrix must be affine");
            }
            const std::array<std::array<double, 3>, 3> columns = {
                {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}}};
            // Each length is the scale of one basis axis (a column's first three values).
            std::array<double, 3> lengths{};
            for (std::size_t c = 0; c < 3; ++c) {
                const auto& v = columns[c];
                lengths[c] = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            }
            // Stopping here keeps the shear test from dividing by a near-zero length.
            if (lengths[0] < MIN_BASIS_LENGTH || lengths[1] < MIN_BASIS_LENGTH || lengths[2] < MIN_BASIS_LENGTH) {
                errors_.append(prefix + ".matrix has a singular scale");
                return;
            }
            // Compares the cosine of the angle between each pair of axes: columns (1, 0, 0) and
            // (1, 1, 0) give dot 1 over lengths 1 and √2, about 0.707, refused when that exceeds
            // MAX_BASIS_SHEAR. Only the first shearing pair is reported.
            for (auto [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
                const auto& u = columns[static_cast<std::size_t>(a)];
                const auto& v = columns[static_cast<std::size_t>(b)];
                const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
                if (std::fabs(dot / (lengths[static_cast<std::size_t>(a)] * lengths[static_cast<std::size_t>(b)])) >
                    MAX_BASIS_SHEAR) {
                    errors_.append(prefix + ".matrix contains shear unsupported by cache v1");
                    return;
                }
            }
            return;
        }
        if (const JsonValue* translation = node.find("translation")) {
            check_vector(*translation, 3, prefix + ".translation");
        }
        if (const JsonValue* scale = node.find("scale")) {
            // check_vector repeats the failed test only to emit its standard message.
            if (!is_vector(*scale, 3)) {
                check_vector(*scale, 3, prefix + ".scale");
            } else {
                for (const auto& item : scale->as_array()) {
                    // Sign is ignored, so a mirroring scale such as -1 passes; one message covers
                    // all three components.
                    if (std::fabs(item.as_double()) < MIN_SCALE_MAGNITUDE) {
                        errors_.append(prefix + ".scale must be non-singular");
                        break;
                    }
                }
            }
        }
        if (const JsonValue* rotation = node.find("rotation")) {
            if (!is_vector(*rotation, 4)) {
                check_vector(*rotation, 4, prefix + ".rotation");
            } else {
                // The squared norm is compared with 1: [0, 0, 0, 1] gives 1 and passes, while [0,
                // 0, 0, 2] gives 4, off by 3, and is refused.
                double squared = 0.0;
                for (const auto& item : rotation->as_array()) squared += item.as_double() * item.as_double();
                if (std::fabs(squared - 1.0) > NODE_QUATERNION_TOLERANCE) {
                    errors_.append(prefix + ".rotation must be a unit quaternion");
                }
            }
        }
    }

    void check_lod(const JsonValue& node, std::size_t i, const std::string& prefix) {
        const JsonValue* extensions = node.find("extensions");
        if (extensions == nullptr) return;
        // A non-object extensions member is reported here; check_texture reports its own case
        // separately.
        if (!extensions->is_object()) {
            errors_.append(prefix + ".extensions must be an object");
            return;
        }
        const JsonValue* lod = extensions->find("MSFT_lod");
        if (lod == nullptr) return;
        const JsonValue* ids = lod->is_object() ? lod->find("ids") : nullptr;
        std::optional<std::vector<std::size_t>> targets;
        // ids must be a non-empty array of at most MAX_LOD_IDS unique valid node indices; anything
        // else leaves targets empty and is reported below.
        if (ids != nullptr && ids->is_array() && !ids->as_array().empty() && ids->as_array().size() <= MAX_LOD_IDS) {
            targets = unique_indices(*ids, nodes_.size());
        }
        // A node naming itself as a LOD target is invalid. lod_targets_ is shared by all nodes, so
        // a node already used by an earlier host is refused; a rejected entry records none of its
        // targets.
        if (!targets || std::find(targets->begin(), targets->end(), i) != targets->end()) {
            errors_.append(prefix + ".extensions.MSFT_lod is invalid");
        } else if (std::any_of(targets->begin(), targets->end(),
                               [this](std::size_t target) { return lod_targets_.contains(target); })) {
            errors_.append(prefix + ".extensions.MSFT_lod reuses a LOD target");
        } else {
            lod_targets_.insert(targets->begin(), targets->end());
        }
        // The undeclared-extension message is added even when the MSFT_lod value is itself
        // invalid.
        if (!used_.contains("MSFT_lod")) errors_.append(prefix + " uses MSFT_lod without extensionsUsed");
    }

    // Colours every node by its walk up the parent links; a walk that meets its own colour has found
    // a cycle. Each node is walked over once, so the whole check is linear.
    void check_cycles() {
        // walk[n] records the start whose walk first reached n. With parents 0→1 and 1→0, the walk
        // from 0 marks 0 and 1, returns to 0, finds its own mark and reports. Only the first cycle
        // is reported.
        constexpr std::size_t unvisited = SIZE_MAX;
        std::vector<std::size_t> walk(nodes_.size(), unvisited);
        for (std::size_t start = 0; start < nodes_.size(); ++start) {
            std::size_t current = start;
            while (true) {
                if (walk[current] == start) {
                    errors_.append("node hierarchy contains a cycle");
                    return;
                }
                if (walk[current] != unvisited) break;  // joins a walk already known to end at a root
                walk[current] = start;
                if (!parents_[current]) break;
                current = *parents_[current];
            }
        }
    }

    void check_mesh(const JsonValue& mesh, std::size_t m) {
        // Meshes and primitives that are not objects are skipped without a message.
        if (!mesh.is_object()) return;
        const std::string prefix = indexed("meshes", m);
        check_name(mesh, prefix);
        const JsonValue* primitives = mesh.find("primitives");
        if (primitives == nullptr || !primitives->is_array()) return;
        for (std::size_t p = 0; p < primitives->as_array().size(); ++p) {
            const JsonValue& primitive = primitives->as_array()[p];
            if (!primitive.is_object()) continue;
            const JsonValue* material = primitive.find("material");
            if (material != nullptr && !gltf_index(*material, materials_.size())) {
                errors_.append(prefix + ".primitives[" + std::to_string(p) + "].material is invalid");
            }
        }
    }

    // scalar names an optional number member of the reference (scale or strength) that must be a
    // finite binary32 value; nullopt skips it.
    void check_texture_reference(const JsonValue& reference, const std::string& path,
                                 std::optional<std::string_view> scalar) {
        if (!reference.is_object()) {
            errors_.append(path + " must be an object");
            return;
        }
        // The pointer overload lets a missing index reach the same test as a malformed one.
        if (!gltf_index(reference.find("index"), textures_.size())) errors_.append(path + ".index is invalid");
        const JsonValue* coordinates = reference.find("texCoord");
        // texCoord is optional; when present it must be the integer zero.
        if (coordinates != nullptr && !(coordinates->is_integer() && coordinates->integer_sign() == 0)) {
            errors_.append(path + ".texCoord must be 0 for modern-skeletal-v1");
        }
        if (scalar) {
            const JsonValue* value = reference.find(*scalar);
            if (value != nullptr && !_gltf_float32(*value)) {
                errors_.append(path + "." + std::string(*scalar) + " must be finite");
            }
        }
    }

    void check_material(const JsonValue& material, std::size_t i) {
        const std::string prefix = indexed("materials", i);
        if (!material.is_object()) {
            errors_.append(prefix + " must be an object");
            return;
        }
        check_name(material, prefix);
        // A missing or non-object pbrMetallicRoughness is replaced by a static empty object, so
        // the lookups below find nothing and add no further messages.
        static const JsonValue empty_object = JsonValue::object();
        const JsonValue* pbr = material.find("pbrMetallicRoughness");
        if (pbr != nullptr && !pbr->is_object()) {
            errors_.append(prefix + ".pbrMetallicRoughness must be an object");
            pbr = nullptr;
        }
        if (pbr == nullptr) pbr = &empty_object;
        const std::string pbr_prefix = prefix + ".pbrMetallicRoughness";
        if (const JsonValue* factor = pbr->find("baseColorFactor")) {
            // Every baseColorFactor entry must lie from 0 to 1.
            check_vector(*factor, 4, pbr_prefix + ".baseColorFactor", 0.0, 1.0);
        }
        for (std::string_view field : {"metallicFactor", "roughnessFactor"}) {
            const JsonValue* value = pbr->find(field);
            if (value != nullptr && !unit_interval(*value)) {
                errors_.append(pbr_prefix + "." + std::string(field) + " must be from 0 to 1");
            }
        }
        for (std::string_view field : {"baseColorTexture", "metallicRoughnessTexture"}) {
            if (const JsonValue* reference = pbr->find(field)) {
                check_texture_reference(*reference, pbr_prefix + "." + std::string(field), std::nullopt);
            }
        }
        if (const JsonValue* emissive = material.find("emissiveFactor")) {
            // Only a lower bound applies to emissiveFactor; values above 1 pass.
            check_vector(*emissive, 3, prefix + ".emissiveFactor", 0.0);
        }
        if (const JsonValue* mode = material.find("alphaMode")) {
            // The match is exact and case-sensitive; a non-string alphaMode fails too.
            const bool known = mode->is_string() && (mode->as_string() == "OPAQUE" || mode->as_string() == "MASK" ||
                                                     mode->as_string() == "BLEND");
            if (!known) errors_.append(prefix + ".alphaMode is unsupported");
        }
        const JsonValue* cutoff = material.find("alphaCutoff");
        if (cutoff != nullptr && !unit_interval(*cutoff)) errors_.append(prefix + ".alphaCutoff must be from 0 to 1");
        const JsonValue* sided = material.find("doubleSided");
        if (sided != nullptr && !sided->is_bool()) errors_.append(prefix + ".doubleSided must be Boolean");
        const std::pair<std::string_view, std::optional<std::string_view>> references[] = {
            {"normalTexture", "scale"}, {"occlusionTexture", "strength"}, {"emissiveTexture", std::nullopt}};
        for (const auto& [field, scalar] : references) {
            if (const JsonValue* reference = material.find(field)) {
                check_texture_reference(*reference, prefix + "." + std::string(field), scalar);
            }
        }
        // strength is range-checked only once it is finite, so a non-finite strength gets the
        // single message from check_texture_reference, not two. normalTexture.scale has no range
        // limit.
        const JsonValue* occlusion = material.find("occlusionTexture");
        if (occlusion != nullptr && occlusion->is_object()) {
            const JsonValue* strength = occlusion->find("strength");
            if (strength != nullptr && _gltf_float32(*strength) && !unit_interval(*strength)) {
                errors_.append(prefix + ".occlusionTexture.strength must be from 0 to 1");
            }
        }
    }

    void check_texture(const JsonValue& texture, std::size_t i) {
        const std::string prefix = indexed("textures", i);
        if (!texture.is_object()) {
            errors_.append(prefix + " must be an object");
            return;
        }
        check_name(texture, prefix);
        const JsonValue* extensions = texture.find("extensions");
        const JsonValue* basisu = nullptr;
        // The basisu extension is looked up only inside an object extensions member.
        if (extensions != nullptr && extensions->is_object()) {
            basisu = extensions->find("KHR_texture_basisu");
            if (basisu != nullptr) {
                if (!used_.contains("KHR_texture_basisu")) {
                    errors_.append(prefix + " uses KHR_texture_basisu without extensionsUsed");
                }
                if (!basisu->is_object()) {
                    errors_.append(prefix + ".extensions.KHR_texture_basisu must be an object");
                } else if (!gltf_index(basisu->find("source"), images_.size())) {
                    errors_.append(prefix + ".extensions.KHR_texture_basisu.source is invalid");
                }
            }
        }
        // A null source counts as absent rather than invalid.
        const JsonValue* source = texture.find("source");
        if (source != nullptr && !source->is_null() && !gltf_index(*source, images_.size())) {
            errors_.append(prefix + ".source is invalid");
        }
        // A texture needs either a source or the basisu extension; a null extension value does not
        // count as a source.
        if ((source == nullptr || source->is_null()) && (basisu == nullptr || basisu->is_null())) {
            errors_.append(prefix + " has no image source");
        }
        const JsonValue* sampler = texture.find("sampler");
        if (sampler != nullptr && !gltf_index(*sampler, samplers_.size()))
            errors_.append(prefix + ".sampler is invalid");
        if (extensions != nullptr && !extensions->is_object()) errors_.append(prefix + ".extensions must be an object");
    }

    void check_sampler(const JsonValue& sampler, std::size_t i) {
        const std::string prefix = indexed("samplers", i);
        if (!sampler.is_object()) {
            errors_.append(prefix + " must be an object");
            return;
        }
        check_name(sampler, prefix);
        const std::pair<std::string_view, std::vector<std::int64_t>> fields[] = {
            {"magFilter", {9728, 9729}},
            {"minFilter", {9728, 9729, 9984, 9985, 9986, 9987}},
            {"wrapS", {10497, 33071, 33648}},
            {"wrapT", {10497, 33071, 33648}}};
        // Each present field must be an integer equal to one of its listed codes; absent fields
        // are accepted.
        for (const auto& [field, allowed] : fields) {
            const JsonValue* value = sampler.find(field);
            if (value == nullptr) continue;
            bool ok = false;
            for (auto code : allowed) ok = ok || (value->is_integer() && value->as_int64() == code);
            if (!ok) errors_.append(prefix + "." + std::string(field) + " is unsupported");
        }
    }

    // Uniqueness uses effective_animation_name, so an unnamed animation at index 2, called
    // "animation_2", collides with another animation explicitly named "animation_2".
    void check_animation_names() {
        const auto& animations = _array(document_, "animations");
        std::set<std::string> names;
        for (std::size_t i = 0; i < animations.size(); ++i) {
            if (!animations[i].is_object()) continue;
            const std::string prefix = indexed("animations", i);
            check_name(animations[i], prefix);
            if (!names.insert(effective_animation_name(animations[i], i)).second) {
                errors_.append(prefix + ".name duplicates another animation; animation names must be unique");
            }
        }
    }

    // References into the document and its arrays; SceneRules owns none of them.
    const JsonValue& document_;
    _BoundedDiagnostics& errors_;
    const JsonValue::Array& nodes_;
    const JsonValue::Array& meshes_;
    const JsonValue::Array& materials_;
    const JsonValue::Array& images_;
    const JsonValue::Array& textures_;
    const JsonValue::Array& samplers_;
    const JsonValue::Array& skins_;
    // Names from extensionsUsed, read by the LOD and basisu checks.
    std::set<std::string> used_;
    // Non-empty node names seen so far, used to flag repeats on later nodes.
    std::set<std::string> node_names_;
    // For each node, the node that first listed it as a child, or nothing for a root.
    std::vector<std::optional<std::size_t>> parents_;
    // Nodes already claimed as LOD targets by any earlier node.
    std::set<std::size_t> lod_targets_;
};

}  // namespace

std::string effective_animation_name(const JsonValue& animation, std::size_t index) {
    // A non-object animation, or a name that is missing, not a string or empty, falls back to
    // "animation_" followed by the index, e.g. "animation_0".
    const JsonValue* name = animation.is_object() ? animation.find("name") : nullptr;
    if (name != nullptr && name->is_string() && !name->as_string().empty()) return name->as_string();
    return "animation_" + std::to_string(index);
}

void _validate_glb_scene_and_materials(const JsonValue& document, _BoundedDiagnostics& errors) {
    // The temporary SceneRules lives until the end of this statement, so run completes while its
    // references are still valid.
    SceneRules(document, errors).run();
}

}  // namespace orvo::probe
