/*
 * Applies the modern-skeletal-v1 usage rules to a glTF document whose accessors are already
 * described: it gathers which skins each mesh is drawn with, then checks meshes and their
 * primitives, shared vertex views, images, skins and animations in that order, appending each
 * problem with a JSON path label to the bounded diagnostics. Structural checks read only the JSON
 * and the descriptors. Value rules read accessor data from the binary chunk through the accessor
 * core, and only when the accessor's span lies inside that chunk. Every data scan is kept per
 * accessor for the one run, so an accessor shared by many primitives, skins or channels is read
 * once.
 */
#include "probe/glb/accessor_usage.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "foundation/byte_order.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"
#include "probe/image/ktx2.hpp"
#include "probe/image/png.hpp"

namespace orvo::probe {

namespace {

// Integer and float accessors report a declared range that disagrees with their data alike.
std::string min_max_mismatch(const std::string& path) {
    return path + " declared min/max do not match its binary values";
}

// The largest value of each unsigned index type, which an index list may not contain.
constexpr double RESTART_UNSIGNED_BYTE = 255.0;
constexpr double RESTART_UNSIGNED_SHORT = 65535.0;
constexpr double RESTART_UNSIGNED_INT = 4294967295.0;
// CUBICSPLINE samplers store (in-tangent, value, out-tangent) per key.
constexpr std::uint64_t CUBICSPLINE_VALUES_PER_KEY = 3;

// Builds a path label such as "meshes[3]" for diagnostics.
std::string indexed(std::string_view name, std::size_t index) {
    return std::string(name) + "[" + std::to_string(index) + "]";
}

// One allowed (component type, type, normalized) combination of an attribute semantic.
struct Combination {
    std::uint32_t component_type;
    std::string_view type;
    bool normalized;
};

// The contract of a semantic; nothing for a semantic without one.
std::optional<std::vector<Combination>> attribute_contract(std::string_view semantic) {
    // Each semantic names the exact set of combinations it accepts. Any other semantic, such as
    // TEXCOORD_1, returns nothing and gets only the generic attribute checks.
    if (semantic == "POSITION" || semantic == "NORMAL") return std::vector<Combination>{{GLTF_FLOAT, "VEC3", false}};
    if (semantic == "TANGENT") return std::vector<Combination>{{GLTF_FLOAT, "VEC4", false}};
    if (semantic == "TEXCOORD_0") {
        return std::vector<Combination>{
            {GLTF_UNSIGNED_BYTE, "VEC2", true}, {GLTF_UNSIGNED_SHORT, "VEC2", true}, {GLTF_FLOAT, "VEC2", false}};
    }
    if (semantic == "JOINTS_0") {
        return std::vector<Combination>{{GLTF_UNSIGNED_BYTE, "VEC4", false}, {GLTF_UNSIGNED_SHORT, "VEC4", false}};
    }
    if (semantic == "WEIGHTS_0") {
        return std::vector<Combination>{
            {GLTF_UNSIGNED_BYTE, "VEC4", true}, {GLTF_UNSIGNED_SHORT, "VEC4", true}, {GLTF_FLOAT, "VEC4", false}};
    }
    return std::nullopt;
}

// Index accessors may use only these three types; BYTE, SHORT and FLOAT are refused.
bool unsigned_index_type(std::uint32_t component_type) {
    return component_type == GLTF_UNSIGNED_BYTE || component_type == GLTF_UNSIGNED_SHORT ||
           component_type == GLTF_UNSIGNED_INT;
}

// A view target of absent, null or the given number.
bool target_is(const JsonValue& view, double expected) {
    // A view without a target, or with null, passes for every expected target; only a number that
    // differs fails.
    const JsonValue* target = view.find("target");
    return target == nullptr || target->is_null() || numeric_equals(*target, expected);
}

// The instancing of one mesh: the joint counts of the valid skins it is drawn with, and whether some
// node draws it without a valid skin.
// Only the smallest palette matters: a joint index fits every palette when it fits the smallest.
struct Instancing {
    std::optional<std::uint64_t> smallest_skin;  // joint count of the smallest valid skin
    bool without_valid_skin = false;
    // True for a mesh that no node draws.
    bool empty() const { return !smallest_skin && !without_valid_skin; }
};

// Walks the document once and applies every usage rule, memoising data scans by accessor index. It
// holds references to the document, the descriptors and the diagnostics, so it must not outlive
// them.
class UsageRules {
   public:
    // The per-accessor flags are sized to the descriptor count, so any index that resolve()
    // returns addresses them directly.
    UsageRules(const JsonValue& document, const std::vector<std::optional<AccessorDescriptor>>& descriptors,
               std::optional<std::string_view> binary, _BoundedDiagnostics& errors)
        : document_(document),
          descriptors_(descriptors),
          binary_(binary),
          errors_(errors),
          views_(_array(document, "bufferViews")),
          nodes_(_array(document, "nodes")),
          finite_done_(descriptors.size()),
          weights_done_(descriptors.size()),
          position_done_(descriptors.size()),
          input_done_(descriptors.size()) {}

    void run() {
        // Instancing must be gathered before the meshes, because each primitive's JOINTS_0 rules
        // consult it.
        gather_instancing();
        const auto& meshes = _array(document_, "meshes");
        for (std::size_t m = 0; m < meshes.size(); ++m) check_mesh(meshes[m], m);
        // This runs after every mesh, because note_vertex_view collects the users of each view
        // while the primitives are checked.
        check_shared_vertex_views();
        const auto& images = _array(document_, "images");
        for (std::size_t i = 0; i < images.size(); ++i) check_image(images[i], i);
        const auto& skins = _array(document_, "skins");
        for (std::size_t s = 0; s < skins.size(); ++s) check_skin(skins[s], s);
        const auto& animations = _array(document_, "animations");
        for (std::size_t a = 0; a < animations.size(); ++a) check_animation(animations[a], a);
    }

   private:
    // ----- references and data access -----

    // Resolves an accessor reference at `path`, reporting an invalid one.
    std::optional<std::size_t> resolve(const JsonValue* reference, const std::string& path) {
        // Two failures are reported apart: an index that is not an accessor at all, and one that
        // names an accessor whose descriptor was refused earlier.
        auto index = gltf_index(reference, descriptors_.size());
        if (!index) {
            errors_.append(path + " is not a valid accessor index");
            return std::nullopt;
        }
        if (!descriptors_[*index]) {
            errors_.append(path + " references an invalid accessor");
            return std::nullopt;
        }
        return index;
    }

    const AccessorDescriptor& descriptor(std::size_t index) const { return *descriptors_[index]; }

    // The descriptor when its data may be read: inside the binary chunk.
    const AccessorDescriptor* readable(std::size_t index) const {
        const auto& described = descriptors_[index];
        // There is no data without a binary chunk, or when the span runs past it. The value rules
        // then return silently, leaving the range problem to the storage checks.
        if (!described || !binary_ || !described->span().within(binary_->size())) return nullptr;
        return &*described;
    }

    // Visits the elements of a readable accessor; `visit` returns false to stop.
    template <typename Visit>
    void scan(const AccessorDescriptor& d, Visit&& visit, std::uint64_t first = 0, std::uint64_t step = 1) const {
        for_each_element(*binary_, d, std::forward<Visit>(visit), first, step);
    }

    const JsonValue& view_of(const AccessorDescriptor& d) const { return views_[d.view]; }

    bool view_has_stride(const AccessorDescriptor& d) const { return view_of(d).contains("byteStride"); }

    // ----- value rules -----

    void finite_rule(std::size_t index, const std::string& path) {
        // The flag is set before reading, so an accessor that cannot be read is not tried again
        // under a later path.
        if (finite_done_[index]) return;
        finite_done_[index] = true;
        const AccessorDescriptor* d = readable(index);
        // Only FLOAT components can hold NaN or infinity; integer accessors pass without a scan.
        if (d == nullptr || d->componentType != GLTF_FLOAT) return;
        if (!float_components_finite(*binary_, *d)) errors_.append(path + " contains NaN or infinity");
    }

    void position_bounds_rule(std::size_t index, const std::string& path) {
        if (position_done_[index]) return;
        position_done_[index] = true;
        // Missing min or max is reported by check_primitive under the primitive's label; this rule
        // only compares bounds that are declared.
        const JsonValue* object = _accessor(document_, index);
        const JsonValue* min = object->find("min");
        const JsonValue* max = object->find("max");
        if (min == nullptr || max == nullptr) return;
        const AccessorDescriptor* d = readable(index);
        if (d == nullptr) return;
        // Every element is scanned (no early stop): the bounds are the extremes of all of them.
        bool match = true;
        // The extremes start at +infinity and -infinity, so the first element replaces both. For
        // example, elements (0,1,2) and (3,-1,5) give low (0,-1,2) and high (3,1,5).
        std::array<double, 3> low{}, high{};
        low.fill(std::numeric_limits<double>::infinity());
        high.fill(-std::numeric_limits<double>::infinity());
        scan(*d, [&](const ElementValues& values) {
            for (std::uint32_t k = 0; k < 3; ++k) {
                // A NaN in any component fails the match outright, because min and max comparisons
                // would skip it silently.
                match = match && !std::isnan(values[k]);
                low[k] = std::min(low[k], values[k]);
                high[k] = std::max(high[k], values[k]);
            }
            return true;
        });
        // The storage checks proved min and max hold one finite FLOAT-range number per component.
        for (std::uint32_t k = 0; k < 3; ++k) {
            const auto declared_low = _gltf_float32(min->as_array()[k]);
            const auto declared_high = _gltf_float32(max->as_array()[k]);
            // Declared bounds must equal the scanned extremes exactly, after _gltf_float32 reads
            // them; no tolerance is applied.
            if (!declared_low || !declared_high || *declared_low != low[k] || *declared_high != high[k]) match = false;
        }
        if (!match) errors_.append(min_max_mismatch(path));
    }

    void direction_rule(std::size_t index, bool tangent, const std::string& path) {
        // The key includes the tangent flag, because one accessor may be used as a NORMAL in one
        // primitive and as a TANGENT in another, and the tangent reading also checks the fourth
        // component.
        if (!direction_done_.insert({index, tangent}).second) return;
        const AccessorDescriptor* d = readable(index);
        if (d == nullptr) return;
        const char* problem = nullptr;
        scan(*d, [&](const ElementValues& values) {
            const double squared = values[0] * values[0] + values[1] * values[1] + values[2] * values[2];
            // The length uses only the first three components, and a squared length below
            // MIN_DIRECTION_LENGTH_SQUARED counts as zero. The scan stops at the first bad
            // element, so only one problem is reported.
            if (!std::isfinite(squared) || squared < MIN_DIRECTION_LENGTH_SQUARED) {
                problem = " contains a zero or non-finite direction";
            } else if (tangent && !(std::fabs(std::fabs(values[3]) - 1.0) <= TANGENT_HANDEDNESS_TOLERANCE)) {
                problem = " tangent handedness must be -1 or 1";
            }
            return problem == nullptr;
        });
        if (problem != nullptr) errors_.append(path + problem);
    }

    void weights_rule(std::size_t index, const std::string& path) {
        if (weights_done_[index]) return;
        weights_done_[index] = true;
        const AccessorDescriptor* d = readable(index);
        if (d == nullptr) return;
        // The contract admits normalized UNSIGNED_BYTE and UNSIGNED_SHORT weights and FLOAT ones.
        const double scale = normalization_divisor(d->componentType);
        const std::uint32_t components = d->component_count();
        bool valid = true;
        scan(*d, [&](const ElementValues& values) {
            double total = 0.0;
            for (std::uint32_t k = 0; k < components; ++k) {
                const double weight = values[k] / scale;
                valid = valid && weight >= 0.0;
                total += weight;
            }
            // Each element needs a total of at least MIN_TOTAL_WEIGHT; one failing element stops
            // the scan and fails the whole accessor.
            valid = valid && total >= MIN_TOTAL_WEIGHT;
            return valid;
        });
        if (!valid) errors_.append(path + " must contain non-negative influences with positive total weight");
    }

    void animation_input_rule(std::size_t index, const std::string& path) {
        if (input_done_[index]) return;
        input_done_[index] = true;
        const AccessorDescriptor* d = readable(index);
        if (d == nullptr) return;
        bool increasing = true;
        bool started = false;
        double first = 0.0;
        double previous = 0.0;
        scan(*d, [&](const ElementValues& values) {
            const double time = values[0];
            // Every time must be finite and non-negative, and each after the first must be greater
            // than the one before. Equal neighbouring times, such as 0.5 then 0.5, fail.
            increasing = std::isfinite(time) && time >= 0.0 && (!started || time > previous);
            // When the scan completes, `first` holds the first time and `previous` the last.
            // Because the times increase strictly, these are the true minimum and maximum. With no
            // elements both stay 0.
            if (!started) first = time;
            started = true;
            previous = time;
            return increasing;
        });
        if (!increasing) {
            errors_.append(path + " values must be finite, non-negative, and strictly increasing");
            return;
        }
        const JsonValue* object = _accessor(document_, index);
        const JsonValue* min = object->find("min");
        const JsonValue* max = object->find("max");
        if (min == nullptr || max == nullptr) return;
        // Valid accessors hold arrays of one number per component in min and max.
        const auto low = _gltf_float32(min->as_array()[0]);
        const auto high = _gltf_float32(max->as_array()[0]);
        // The declared bounds are compared exactly with the first and last times.
        if (!low || !high || *low != first || *high != previous) {
            errors_.append(min_max_mismatch(path));
        }
    }

    // The largest component of a JOINTS_0 accessor; nothing when its data cannot be read.
    std::optional<double> largest_joint(std::size_t index) {
        auto found = joint_max_.find(index);
        // Cached results include nothing, for an accessor that cannot be read, so even that answer
        // is worked out only once.
        if (found != joint_max_.end()) return found->second;
        std::optional<double> largest;
        if (const AccessorDescriptor* d = readable(index)) {
            // The maximum starts at 0, so an accessor with no elements reports 0 as its largest
            // joint.
            double value = 0.0;
            const std::uint32_t components = d->component_count();
            scan(*d, [&](const ElementValues& values) {
                for (std::uint32_t k = 0; k < components; ++k) value = std::max(value, values[k]);
                return true;
            });
            largest = value;
        }
        joint_max_.emplace(index, largest);
        return largest;
    }

    // ----- instancing -----

    void gather_instancing() {
        const auto& skins = _array(document_, "skins");
        std::vector<std::uint64_t> joint_counts;
        joint_counts.reserve(skins.size());
        for (const auto& skin : skins) {
            const JsonValue* joints = skin.is_object() ? skin.find("joints") : nullptr;
            // A skin that is not an object, or has no joints array, gets a joint count of 0 and is
            // later treated as not valid.
            joint_counts.push_back(joints != nullptr && joints->is_array() ? joints->as_array().size() : 0);
        }
        for (const auto& node : nodes_) {
            if (!node.is_object()) continue;
            const JsonValue* mesh = node.find("mesh");
            // Only nodes with an integer mesh reference count. The map is keyed by that integer as
            // written, so a reference to a mesh that does not exist adds an entry that no mesh
            // looks up.
            if (mesh == nullptr || !mesh->is_integer() || !mesh->as_int64()) continue;
            Instancing& instancing = instancing_[*mesh->as_int64()];
            auto skin = gltf_index(node.find("skin"), skins.size());
            // A node whose skin index is missing or invalid, or names a skin without joints, marks
            // the mesh as drawn without a valid skin. For example, skins of 30 and 20 joints on
            // two nodes leave smallest_skin at 20.
            if (skin && joint_counts[*skin] > 0) {
                instancing.smallest_skin =
                    std::min(instancing.smallest_skin.value_or(joint_counts[*skin]), joint_counts[*skin]);
            } else {
                instancing.without_valid_skin = true;
            }
        }
    }

    // ----- meshes -----

    void check_mesh(const JsonValue& mesh, std::size_t m) {
        if (!mesh.is_object()) return;
        const JsonValue* primitives = mesh.find("primitives");
        if (primitives == nullptr || !primitives->is_array() || primitives->as_array().empty()) {
            errors_.append(indexed("meshes", m) + ".primitives must be a non-empty array");
            return;
        }
        // A mesh that no node draws uses this empty record, so its primitives see
        // instancing.empty().
        static const Instancing none;
        auto found = instancing_.find(static_cast<std::int64_t>(m));
        const Instancing& instancing = found == instancing_.end() ? none : found->second;
        const auto& list = primitives->as_array();
        for (std::size_t p = 0; p < list.size(); ++p) {
            check_primitive(list[p], indexed("meshes", m) + ".primitives[" + std::to_string(p) + "]", instancing);
        }
    }

    void check_primitive(const JsonValue& primitive, const std::string& prefix, const Instancing& instancing) {
        if (!primitive.is_object()) {
            errors_.append(prefix + " must be an object");
            return;
        }
        // An indices reference that is absent or bad goes through resolve() and is reported like
        // any other invalid accessor reference.
        const auto indices = resolve(primitive.find("indices"), prefix + ".indices");
        bool unsigned_scalar = false;
        if (indices) {
            const AccessorDescriptor& d = descriptor(*indices);
            // unsigned_scalar ignores the normalized flag, so a normalized unsigned SCALAR
            // accessor is reported here but can still have its index range checked below.
            unsigned_scalar = d.type == "SCALAR" && unsigned_index_type(d.componentType);
            if (!unsigned_scalar || d.normalized) {
                errors_.append(prefix + ".indices must use an unnormalized unsigned SCALAR accessor");
            }
            const JsonValue& view = view_of(d);
            if (view.contains("byteStride")) errors_.append(prefix + ".indices must be tightly packed");
            if (!target_is(view, 34963)) errors_.append(prefix + ".indices has the wrong bufferView target");
        }
        const JsonValue* attributes = primitive.find("attributes");
        if (attributes == nullptr || !attributes->is_object()) return;

        std::optional<std::uint64_t> vertex_count;
        std::optional<std::size_t> joints;
        for (const auto& [semantic, reference] : attributes->as_object()) {
            const std::string path = prefix + ".attributes." + semantic;
            const auto index = resolve(&reference, path);
            if (!index) continue;
            const AccessorDescriptor& d = descriptor(*index);
            // The first attribute that resolves fixes the vertex count, and every later attribute
            // must match it. With three attributes of counts 8, 8 and 6, one mismatch is reported.
            if (!vertex_count) {
                vertex_count = d.count;
            } else if (*vertex_count != d.count) {
                errors_.append(prefix + " vertex attribute accessor counts do not match");
            }
            // Both the accessor offset and the stride must be multiples of 4, whatever the
            // component size.
            if (d.offset % 4 != 0 || d.stride % 4 != 0) errors_.append(path + " is not 4-byte vertex aligned");
            // The view's use is recorded before the contract check, so even attributes with an
            // unsupported combination count toward sharing.
            note_vertex_view(d.view, *index);
            if (!target_is(view_of(d), 34962)) errors_.append(path + " has the wrong bufferView target");
            const auto contract = attribute_contract(semantic);
            if (!contract) continue;
            bool allowed = false;
            for (const auto& combination : *contract) {
                allowed = allowed || (combination.component_type == d.componentType && combination.type == d.type &&
                                      combination.normalized == d.normalized);
            }
            if (!allowed) {
                errors_.append(path + " has a component/type/normalized combination unsupported by modern-skeletal-v1");
                continue;
            }
            // Value rules run only once the combination is allowed, because each one reads the
            // data as the contract's types.
            finite_rule(*index, path);
            if (semantic == "POSITION") position_bounds_rule(*index, path);
            if (semantic == "NORMAL") direction_rule(*index, false, path);
            if (semantic == "TANGENT") direction_rule(*index, true, path);
            if (semantic == "WEIGHTS_0") weights_rule(*index, path);
            // Only the index is kept: the joint range check needs the skin facts gathered for the
            // whole mesh and runs after the loop.
            if (semantic == "JOINTS_0") joints = index;
        }

        // gltf_index is used here instead of resolve(), because an invalid POSITION reference was
        // already reported in the loop above.
        if (const auto position = gltf_index(attributes->find("POSITION"), descriptors_.size())) {
            const JsonValue* object = _accessor(document_, *position);
            if (object != nullptr && (!object->contains("min") || !object->contains("max"))) {
                errors_.append(prefix + ".attributes.POSITION requires min and max");
            }
        }
        if (is_truthy(primitive.find("targets"))) {
            errors_.append(prefix + " uses morph targets; cache v1 requires a non-morphed export");
        }
        if (joints) {
            // A JOINTS_0 mesh must be drawn, and every node that draws it must use a valid skin.
            if (instancing.empty() || instancing.without_valid_skin) {
                errors_.append(prefix + " has JOINTS_0 but is instantiated without a valid skin");
            }
            const auto largest = largest_joint(*joints);
            // A joint index must be below the smallest palette. For example, with a 20-joint skin,
            // indices 0 to 19 pass and 20 fails. An unreadable JOINTS_0 accessor skips this test.
            if (largest && instancing.smallest_skin && *largest >= static_cast<double>(*instancing.smallest_skin)) {
                errors_.append(prefix + ".attributes.JOINTS_0 exceeds an instanced skin palette");
            }
        } else if (instancing.smallest_skin) {
            errors_.append(prefix + " is instantiated with a skin but has no valid JOINTS_0");
        }
        // The range check runs only with a usable index type and a known vertex count, since it
        // compares indices against that count.
        if (indices && unsigned_scalar && vertex_count) check_index_range(*indices, *vertex_count, prefix);
    }

    // An index list refuses restart values and indices not below the primitive's vertex count. The
    // scan (largest index, restart value present) is kept per accessor, so an index accessor shared by
    // many primitives of different vertex counts is still read once.
    struct IndexFacts {
        double largest = 0.0;
        bool restart = false;
    };

    void check_index_range(std::size_t index, std::uint64_t vertex_count, const std::string& prefix) {
        auto found = index_facts_.find(index);
        if (found == index_facts_.end()) {
            std::optional<IndexFacts> facts;
            if (const AccessorDescriptor* d = readable(index)) {
                // The call site guarantees an unsigned type, so every type other than
                // UNSIGNED_BYTE and UNSIGNED_SHORT is UNSIGNED_INT.
                const double restart = d->componentType == GLTF_UNSIGNED_BYTE    ? RESTART_UNSIGNED_BYTE
                                       : d->componentType == GLTF_UNSIGNED_SHORT ? RESTART_UNSIGNED_SHORT
                                                                                 : RESTART_UNSIGNED_INT;
                IndexFacts scanned;
                scan(*d, [&](const ElementValues& values) {
                    scanned.restart = scanned.restart || values[0] == restart;
                    scanned.largest = std::max(scanned.largest, values[0]);
                    return true;
                });
                facts = scanned;
            }
            // An unreadable accessor is cached as nothing, and never reported here.
            found = index_facts_.emplace(index, facts).first;
        }
        const auto& facts = found->second;
        // The facts are judged against each primitive's own vertex count. For example, with 100
        // vertices, a largest index of 99 passes and 100 fails.
        if (facts && (facts->restart || facts->largest >= static_cast<double>(vertex_count))) {
            errors_.append(prefix + ".indices contains primitive restart or an out-of-range vertex index");
        }
    }

    void note_vertex_view(std::size_t view, std::size_t accessor) {
        // The first use of a view appends it to vertex_view_order_, so shared-view problems are
        // reported in the order the views were first met.
        auto [entry, inserted] = vertex_view_users_.try_emplace(view);
        if (inserted) vertex_view_order_.push_back(view);
        entry->second.insert(accessor);
    }

    void check_shared_vertex_views() {
        for (std::size_t view : vertex_view_order_) {
            // The users are a set of accessor indices, so the same accessor named by many
            // primitives counts once. Only views read by two or more distinct accessors must
            // declare byteStride.
            if (vertex_view_users_[view].size() < 2) continue;
            if (views_[view].is_object() && !views_[view].contains("byteStride")) {
                errors_.append(indexed("bufferViews", view) + " is shared by vertex attributes but has no byteStride");
            }
        }
    }

    // ----- images -----

    void check_image(const JsonValue& image, std::size_t i) {
        const std::string prefix = indexed("images", i);
        if (!image.is_object()) {
            errors_.append(prefix + " must be an object");
            return;
        }
        // Images referenced by URI have no bytes in the binary chunk to check.
        if (image.contains("uri")) return;
        const auto view_index = gltf_index(image.find("bufferView"), views_.size());
        if (!view_index) {
            errors_.append(prefix + ".bufferView is invalid");
            return;
        }
        const JsonValue& view = views_[*view_index];
        if (!view.is_object()) return;
        if (view.contains("byteStride") || view.contains("target")) {
            errors_.append(prefix + " bufferView must not define byteStride or target");
        }
        const JsonValue* mime = image.find("mimeType");
        const bool png = mime != nullptr && mime->is_string() && mime->as_string() == "image/png";
        const bool ktx2 = mime != nullptr && mime->is_string() && mime->as_string() == "image/ktx2";
        if (!png && !ktx2) {
            errors_.append(prefix + ".mimeType must be 'image/png' or 'image/ktx2' for modern-skeletal-v1");
            return;
        }
        const JsonValue* offset = view.find("byteOffset");
        const JsonValue* length = view.find("byteLength");
        // A view whose offset or length is malformed, or a document with no binary chunk, is
        // skipped without a report here.
        if ((offset != nullptr && !_gltf_integer(*offset)) || length == nullptr || !_gltf_integer(*length, 1) ||
            !binary_) {
            return;
        }
        // Sizes beyond 64 bits saturate, so range_within refuses them without wrapping.
        const std::uint64_t start = offset == nullptr ? 0 : saturated_u64(*offset);
        const std::uint64_t size = saturated_u64(*length);
        if (!range_within(start, size, binary_->size())) return;
        // Many images may name the same bytes; each range is checked once (an inflate of a large PNG
        // per image would let a small document cost unbounded time). The verdict is kept as the
        // refusal's problem and stated under the label of every image that shares it.
        const ImageKey key{start, size, png};
        auto verdict = image_verdicts_.find(key);
        if (verdict == image_verdicts_.end()) {
            std::optional<std::string> refusal;
            const std::string_view bytes =
                binary_->substr(static_cast<std::size_t>(start), static_cast<std::size_t>(size));
            try {
                if (png) {
                    // The first image's label is passed to the inspector, but only the refusal's
                    // problem is kept, so later images sharing the range still report under their
                    // own label.
                    _inspect_texture_png(bytes, prefix);
                } else {
                    _inspect_texture_ktx2(bytes, prefix);
                }
            } catch (const TextureRefusal& error) {
                refusal = error.problem();
            }
            verdict = image_verdicts_.emplace(key, std::move(refusal)).first;
        }
        if (verdict->second) errors_.append(prefix + " " + *verdict->second);
    }

    // ----- skins -----

    void check_skin(const JsonValue& skin, std::size_t s) {
        const std::string prefix = indexed("skins", s);
        if (!skin.is_object()) {
            errors_.append(prefix + " must be an object");
            return;
        }
        const JsonValue* joints = skin.find("joints");
        bool valid = joints != nullptr && joints->is_array() && !joints->as_array().empty();
        std::set<std::size_t> seen;
        // The loop stops at the first joint that is not a valid node index or repeats an earlier
        // one. Once it finishes, seen holds exactly the joint count.
        for (std::size_t k = 0; valid && k < joints->as_array().size(); ++k) {
            auto node = gltf_index(joints->as_array()[k], nodes_.size());
            valid = node && seen.insert(*node).second;
        }
        if (!valid) {
            errors_.append(prefix + ".joints must be unique valid nodes");
            return;
        }
        const JsonValue* matrices = skin.find("inverseBindMatrices");
        if (matrices == nullptr) return;
        const std::string path = prefix + ".inverseBindMatrices";
        const auto index = resolve(matrices, path);
        if (!index) return;
        const AccessorDescriptor& d = descriptor(*index);
        // One matrix per joint: a skin of 20 joints needs an inverseBindMatrices count of 20.
        if (d.componentType != GLTF_FLOAT || d.type != "MAT4" || d.normalized || d.count != seen.size()) {
            errors_.append(path + " must be a FLOAT MAT4 accessor matching the joint count");
        }
        if (view_has_stride(d)) errors_.append(path + " must be tightly packed");
        finite_rule(*index, path);
    }

    // ----- animations -----

    struct Sampler {
        std::size_t input = 0;
        std::size_t output = 0;
        std::string interpolation;  // the effective text; empty when not a text
    };

    void check_animation(const JsonValue& animation, std::size_t a) {
        const std::string prefix = indexed("animations", a);
        if (!animation.is_object()) {
            errors_.append(prefix + " must be an object");
            return;
        }
        const JsonValue* samplers = animation.find("samplers");
        if (samplers == nullptr || !samplers->is_array() || samplers->as_array().empty()) {
            errors_.append(prefix + ".samplers must be non-empty");
            return;
        }
        const JsonValue* channels = animation.find("channels");
        if (channels == nullptr || !channels->is_array() || channels->as_array().empty()) {
            errors_.append(prefix + ".channels must be non-empty");
            return;
        }
        // Invalid samplers leave an empty slot, so the numbering of the slots still matches the
        // JSON array, and a channel that names an empty slot is refused.
        std::vector<std::optional<Sampler>> slots;
        const auto& sampler_list = samplers->as_array();
        slots.reserve(sampler_list.size());
        for (std::size_t k = 0; k < sampler_list.size(); ++k) {
            slots.push_back(check_sampler(sampler_list[k], prefix + ".samplers[" + std::to_string(k) + "]"));
        }
        // Target uniqueness is tracked per animation, so two animations may drive the same node
        // path.
        std::set<std::pair<std::size_t, std::string>> targets;
        const auto& channel_list = channels->as_array();
        for (std::size_t c = 0; c < channel_list.size(); ++c) {
            check_channel(channel_list[c], prefix + ".channels[" + std::to_string(c) + "]", slots, targets);
        }
    }

    std::optional<Sampler> check_sampler(const JsonValue& sampler, const std::string& prefix) {
        if (!sampler.is_object()) {
            errors_.append(prefix + " must be an object");
            return std::nullopt;
        }
        const auto input = resolve(sampler.find("input"), prefix + ".input");
        const auto output = resolve(sampler.find("output"), prefix + ".output");
        // An absent interpolation means LINEAR. A value that is not a string becomes empty text,
        // which fails the check below.
        std::string interpolation = "LINEAR";
        if (const JsonValue* value = sampler.find("interpolation")) {
            interpolation = value->is_string() ? value->as_string() : std::string();
        }
        if (interpolation != "LINEAR" && interpolation != "STEP" && interpolation != "CUBICSPLINE") {
            errors_.append(prefix + ".interpolation is unsupported");
        }
        if (input) {
            const AccessorDescriptor& d = descriptor(*input);
            if (d.componentType != GLTF_FLOAT || d.type != "SCALAR" || d.normalized) {
                errors_.append(prefix + ".input must be an unnormalized FLOAT SCALAR");
            }
            const JsonValue* object = _accessor(document_, *input);
            if (!object->contains("min") || !object->contains("max")) {
                errors_.append(prefix + ".input requires min and max");
            }
            // The input rule runs even when the type check above failed; readable() decides only
            // whether the span can be read.
            animation_input_rule(*input, prefix + ".input");
            if (view_has_stride(d)) errors_.append(prefix + ".input must be tightly packed");
        }
        if (output) {
            const AccessorDescriptor& d = descriptor(*output);
            if (d.componentType != GLTF_FLOAT || d.normalized) {
                errors_.append(prefix + ".output must use unnormalized FLOAT components");
            } else {
                // Finiteness is checked only for outputs that pass the FLOAT test, since the scan
                // reads them as floats.
                finite_rule(*output, prefix + ".output");
            }
            if (view_has_stride(d)) errors_.append(prefix + ".output must be tightly packed");
        }
        // Both accessors must resolve for the sampler to be usable; other problems found above
        // still leave it usable, so its channels are checked too.
        if (!input || !output) return std::nullopt;
        return Sampler{*input, *output, interpolation};
    }

    void check_channel(const JsonValue& channel, const std::string& prefix,
                       const std::vector<std::optional<Sampler>>& slots,
                       std::set<std::pair<std::size_t, std::string>>& targets) {
        if (!channel.is_object()) {
            errors_.append(prefix + " must be an object");
            return;
        }
        const auto slot = gltf_index(channel.find("sampler"), slots.size());
        if (!slot || !slots[*slot]) {
            errors_.append(prefix + ".sampler is invalid");
            return;
        }
        const JsonValue* target = channel.find("target");
        if (target == nullptr || !target->is_object()) {
            errors_.append(prefix + ".target must be an object");
            return;
        }
        const auto node = gltf_index(target->find("node"), nodes_.size());
        if (!node) {
            errors_.append(prefix + ".target.node is invalid");
            return;
        }
        const JsonValue* path_value = target->find("path");
        const std::string path = path_value != nullptr && path_value->is_string() ? path_value->as_string() : "";
        if (path != "translation" && path != "rotation" && path != "scale") {
            errors_.append(prefix + ".target.path is unsupported by modern-skeletal-v1");
            return;
        }
        if (!targets.insert({*node, path}).second) errors_.append(prefix + " duplicates an animation target");
        const Sampler& sampler = *slots[*slot];
        const AccessorDescriptor& output = descriptor(sampler.output);
        // Rotations are quaternions (VEC4); translation and scale are VEC3.
        const std::string_view expected = path == "rotation" ? "VEC4" : "VEC3";
        if (output.type != expected) {
            errors_.append(prefix + " output accessor must use " + std::string(expected) + " for " + path);
        }
        const bool cubic = sampler.interpolation == "CUBICSPLINE";
        // CUBICSPLINE stores three values per key, so 10 input keys need 30 outputs, while LINEAR
        // and STEP need 10. A product that overflows counts as a mismatch.
        const auto keys = checked_mul(descriptor(sampler.input).count, cubic ? CUBICSPLINE_VALUES_PER_KEY : 1);
        if (!keys || *keys != output.count) errors_.append(prefix + " input/output accessor counts do not match");
        // The quaternion check needs four components, so it is skipped once the type was already
        // refused.
        if (path == "rotation" && output.type == "VEC4") rotation_rule(sampler.output, sampler.interpolation, prefix);
    }

    void rotation_rule(std::size_t index, const std::string& interpolation, const std::string& prefix) {
        // The memo key includes the interpolation, because CUBICSPLINE reads only some elements of
        // the same accessor and LINEAR reads all of them.
        if (!rotation_done_.insert({index, interpolation}).second) return;
        const AccessorDescriptor* d = readable(index);
        if (d == nullptr) return;
        const bool cubic = interpolation == "CUBICSPLINE";
        const std::uint64_t first = cubic ? 1 : 0;
        // For CUBICSPLINE the scan starts at element 1 and steps by 3, reading elements 1, 4, 7
        // and so on: the middle value of each (in-tangent, value, out-tangent) triple. The
        // tangents are not required to be unit length.
        const std::uint64_t step = cubic ? CUBICSPLINE_VALUES_PER_KEY : 1;
        bool unit = true;
        scan(
            *d,
            [&](const ElementValues& values) {
                double squared = 0.0;
                for (std::uint32_t k = 0; k < 4; ++k) squared += values[k] * values[k];
                // The squared length must be finite and within UNIT_QUATERNION_TOLERANCE of 1; the
                // first failing key stops the scan.
                unit = std::isfinite(squared) && std::fabs(squared - 1.0) <= UNIT_QUATERNION_TOLERANCE;
                return unit;
            },
            first, step);
        if (!unit) errors_.append(prefix + " rotation key is not a unit quaternion");
    }

    const JsonValue& document_;
    // These are indexed like the document's accessors. An empty entry marks an accessor the
    // earlier checks refused.
    const std::vector<std::optional<AccessorDescriptor>>& descriptors_;
    // Without a binary chunk, readable() returns nothing and every value rule is skipped.
    std::optional<std::string_view> binary_;
    _BoundedDiagnostics& errors_;
    // views_ and nodes_ refer to arrays inside document_, so indices checked against their sizes
    // address them directly.
    const JsonValue::Array& views_;
    const JsonValue::Array& nodes_;

    // Per-inspection memory: each value rule runs at most once per accessor (and kind).
    std::vector<bool> finite_done_;
    std::vector<bool> weights_done_;
    std::vector<bool> position_done_;
    std::vector<bool> input_done_;
    std::set<std::pair<std::size_t, bool>> direction_done_;
    // These are kept even when empty, so the joint scan and the index scan each run at most once
    // per accessor, whatever the number of primitives.
    std::map<std::size_t, std::optional<double>> joint_max_;
    std::map<std::size_t, std::optional<IndexFacts>> index_facts_;
    std::set<std::pair<std::size_t, std::string>> rotation_done_;

    using ImageKey = std::tuple<std::uint64_t, std::uint64_t, bool>;  // start, length, PNG (else KTX2)
    // The verdict is empty when the image passed, and otherwise holds the refusal's problem text.
    std::map<ImageKey, std::optional<std::string>> image_verdicts_;
    // Keyed by the mesh index as written in the nodes; check_mesh looks it up by the mesh's
    // position.
    std::map<std::int64_t, Instancing> instancing_;
    std::map<std::size_t, std::set<std::size_t>> vertex_view_users_;
    std::vector<std::size_t> vertex_view_order_;
};

}  // namespace

void _validate_glb_accessor_usage(const JsonValue& document,
                                  const std::vector<std::optional<AccessorDescriptor>>& descriptors,
                                  std::optional<std::string_view> binary, _BoundedDiagnostics& errors) {
    // A fresh UsageRules per call keeps every memo within one inspection.
    UsageRules(document, descriptors, binary, errors).run();
}

}  // namespace orvo::probe
