// The converter's view of a COLLADA document: the element tree with every lookup made in the root's
// namespace, and the pieces read from it one step after another.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collada/constants.hpp"
#include "collada/glb_builder.hpp"
#include "collada/numbers.hpp"
#include "collada/xml_tree.hpp"
#include "foundation/json_value.hpp"

namespace orvo::collada {

using Element = XmlTree::Element;

class ColladaDocument {
   public:
    // Parses the bytes and checks the root: ConversionError "input is not namespaced COLLADA".
    explicit ColladaDocument(std::string_view bytes);

    const XmlTree& tree() const { return tree_; }
    Element root() const { return tree_.root(); }
    // The first direct child named `local`, or NONE.
    Element child(Element element, std::string_view local) const;
    std::vector<Element> children(Element element, std::string_view local) const;
    std::vector<Element> descendants(Element element, std::string_view local) const;
    // Every element reached from `element` by a path of direct children, in document order.
    std::vector<Element> path(Element element, std::initializer_list<std::string_view> steps) const;
    // The first of them, or NONE.
    Element first(Element element, std::initializer_list<std::string_view> steps) const;
    std::string_view text(Element element) const { return tree_.text(element); }
    std::string attribute_or(Element element, std::string_view name, std::string_view fallback = {}) const;
    bool has_attribute(Element element, std::string_view name) const;

   private:
    XmlTree::Tag tag(std::string_view local) const;

    XmlTree tree_;
    std::string namespace_prefix_;  // "{uri}}"
};

// A URL-like attribute with all leading "#" removed.
std::string_view reference(std::string_view url);

// A source's tuples: count tuples of stride values, numbers or words.
struct Source {
    std::string id;
    std::uint64_t stride = 1;
    std::uint64_t count = 0;
    bool numeric = true;
    std::vector<double> numbers;
    std::vector<std::string> words;
};
using Sources = std::unordered_map<std::string, Source>;

// Every source with an id and a direct technique_common/accessor, in document order.
Sources read_sources(const ColladaDocument& document);

struct Influence {
    std::array<std::uint16_t, MAX_INFLUENCES_PER_VERTEX> joints{};
    std::array<double, MAX_INFLUENCES_PER_VERTEX> weights{};
};

struct Skin {
    Element controller = XmlTree::NONE;
    std::string geometry_id;
    Matrix bind_shape{};  // row-major, as written
    std::vector<std::string> joint_names;
    std::vector<std::vector<double>> inverse_bind_matrices;  // row-major tuples, as written
    std::vector<Influence> influences;                       // one per position of the geometry
};

Skin read_skin(const ColladaDocument& document, const Sources& sources);

// The joint nodes of the visual scene in depth-first pre-order.
struct JointNodes {
    JsonValue nodes = JsonValue::array();
    std::vector<std::int64_t> top_level;
    std::unordered_map<std::string, std::int64_t> by_sid;
};
JointNodes walk_joints(const ColladaDocument& document, Element visual_scene);

// Output materials with their textures, resolved in the order that fixes the images' order.
struct MaterialOutput {
    std::vector<std::string> symbols;  // sorted; a primitive's material is its symbol's position
    JsonValue materials = JsonValue::array();
    JsonValue images = JsonValue::array();
    JsonValue textures = JsonValue::array();
};
MaterialOutput convert_materials(const ColladaDocument& document, const Skin& skin, Element visual_scene, Element mesh,
                                 const std::filesystem::path& dae_directory, GlbBuilder& builder);

// The primitives of the mesh's triangles elements, their data appended to the builder.
struct PrimitiveOutput {
    JsonValue primitives = JsonValue::array();
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
};
PrimitiveOutput convert_primitives(const ColladaDocument& document, Element mesh, const Sources& sources,
                                   const Skin& skin, const std::vector<std::string>& symbols, GlbBuilder& builder);

}  // namespace orvo::collada
