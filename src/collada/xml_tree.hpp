// The COLLADA document as a compact element tree: flat arrays of elements and attributes, tags interned,
// each element's own text (the characters before its first child) kept in one arena. Built through the
// system's hardened expat set-up; its whole size is bounded by MAX_PARSED_DAE_BYTES.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvo::collada {

class XmlTree {
   public:
    using Element = std::uint32_t;
    using Tag = std::uint32_t;
    static constexpr std::uint32_t NONE = UINT32_MAX;

    // Parses the document. ConversionError "invalid COLLADA XML: {parser message}" for bytes that are not
    // well-formed XML, and a refusal when the parsed form would exceed MAX_PARSED_DAE_BYTES.
    static XmlTree parse(std::string_view bytes);

    Element root() const { return elements_.empty() ? NONE : 0; }
    // The element's expanded tag: "{namespace}}{local}", or "{local}" without a namespace.
    std::string_view tag_text(Element element) const { return tag_names_[elements_[element].tag]; }
    Tag tag(Element element) const { return elements_[element].tag; }
    // The interned id of an expanded tag, or NONE when no element carries it.
    Tag find_tag(std::string_view expanded) const;
    // The element's own text; empty when it has none.
    std::string_view text(Element element) const;
    std::optional<std::string_view> attribute(Element element, std::string_view name) const;

    Element first_child(Element element) const { return elements_[element].first_child; }
    Element next_sibling(Element element) const { return elements_[element].next_sibling; }
    Element parent(Element element) const { return elements_[element].parent; }

    // The first direct child with the tag, or NONE.
    Element child(Element element, Tag tag) const;
    // Every direct child with the tag, in document order.
    std::vector<Element> children(Element element, Tag tag) const;
    // Every element below `element` (not itself) with the tag, in document order (depth first, parents
    // before children). Iterative: depth costs no stack.
    std::vector<Element> descendants(Element element, Tag tag) const;

   private:
    struct Node {
        Tag tag;
        Element parent;
        Element first_child = NONE;
        Element next_sibling = NONE;
        std::uint32_t attributes_begin;
        std::uint32_t attributes_count = 0;
        std::uint32_t text_begin = 0;
        std::uint32_t text_length = 0;
    };
    struct Attribute {
        Tag name;
        std::uint32_t value_begin;
        std::uint32_t value_length;
    };
    friend class XmlTreeBuilder;

    std::vector<Node> elements_;
    std::vector<Attribute> attributes_;
    std::string arena_;
    std::vector<std::string> tag_names_;
    std::unordered_map<std::string, Tag> tag_ids_;
};

}  // namespace orvo::collada
