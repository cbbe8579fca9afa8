/*
 * Builds an XmlTree from the start, text and end events of the hardened XML parser, then answers
 * lookups over it by element number. XmlTreeBuilder appends one Node for each start event, so
 * elements are numbered in document order. It links each new node under the innermost open element
 * through first_child and next_sibling. Attribute values and each element's own text go into one
 * shared arena, and tag and attribute names are interned into one name table. Every byte kept is
 * charged against MAX_PARSED_DAE_BYTES, and the query methods then walk the flat arrays by index.
 */
#include "collada/xml_tree.hpp"

#include "collada/constants.hpp"
#include "collada/errors.hpp"
#include "probe/authoring/xml_stream.hpp"

namespace orvo::collada {

// Receives the parse events for one document and fills the tree it was given; it holds a
// reference, so the tree must outlive it.
class XmlTreeBuilder final : public probe::XmlEvents {
   public:
    explicit XmlTreeBuilder(XmlTree& tree) : tree_(tree) {}

    void start(std::string_view tag, const char** attributes) override {
        // The new element's number is the current element count.
        const auto id = static_cast<XmlTree::Element>(tree_.elements_.size());
        XmlTree::Node node{};
        node.tag = intern(tag);
        node.parent = open_.empty() ? XmlTree::NONE : open_.back().element;
        node.first_child = XmlTree::NONE;
        node.next_sibling = XmlTree::NONE;
        // An element's attributes are appended together, so they form one contiguous run starting
        // here.
        node.attributes_begin = static_cast<std::uint32_t>(tree_.attributes_.size());
        // The attribute list holds name/value pairs and ends at a null name.
        for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
            const std::string_view value(attributes[i + 1]);
            // Attribute names share the tag name table, which lets attribute() compare through
            // tag_names_. The value offset is taken before keep() appends the value.
            XmlTree::Attribute attribute{intern(attributes[i]), arena_offset(), 0};
            keep(value);
            attribute.value_length = static_cast<std::uint32_t>(value.size());
            tree_.attributes_.push_back(attribute);
            ++node.attributes_count;
        }
        if (!open_.empty()) {
            auto& parent = open_.back();
            // Remembering the last child makes adding a sibling one write instead of a walk along
            // the sibling chain.
            if (parent.last_child == XmlTree::NONE) {
                tree_.elements_[parent.element].first_child = id;
            } else {
                tree_.elements_[parent.last_child].next_sibling = id;
            }
            parent.last_child = id;
        }
        // Text can only follow the attribute values just appended. Once a child starts, its
        // attributes would land in the arena, which is why only text before the first child is
        // kept: it stays one contiguous run.
        node.text_begin = arena_offset();
        tree_.elements_.push_back(node);
        charge(sizeof(XmlTree::Node) + node.attributes_count * sizeof(XmlTree::Attribute));
        open_.push_back({id, XmlTree::NONE});
    }

    void end() override { open_.pop_back(); }

    void text(std::string_view chars) override {
        // Only an element's own text counts: the characters before its first child.
        if (open_.empty() || open_.back().last_child != XmlTree::NONE) return;
        // Text may arrive in several pieces. They are appended back to back, so the length simply
        // accumulates.
        auto& node = tree_.elements_[open_.back().element];
        keep(chars);
        node.text_length = static_cast<std::uint32_t>(node.text_length + chars.size());
    }

   private:
    struct Open {
        XmlTree::Element element;
        XmlTree::Element last_child;
    };

    XmlTree::Tag intern(std::string_view name) {
        // Attribute names and tag names both pass through here, so one id space covers both.
        const auto found = tree_.tag_ids_.find(std::string(name));
        if (found != tree_.tag_ids_.end()) return found->second;
        const auto id = static_cast<XmlTree::Tag>(tree_.tag_names_.size());
        tree_.tag_names_.emplace_back(name);
        tree_.tag_ids_.emplace(std::string(name), id);
        // Each new name is stored twice, in tag_names_ and as a key of tag_ids_, hence twice its
        // size.
        charge(2 * name.size());
        return id;
    }

    std::uint32_t arena_offset() const { return static_cast<std::uint32_t>(tree_.arena_.size()); }

    void keep(std::string_view bytes) {
        charge(bytes.size());
        tree_.arena_.append(bytes);
    }

    // Every byte the tree keeps is counted before it is kept; the bound also keeps every offset within
    // 32 bits.
    void charge(std::size_t bytes) {
        // Comparing against MAX - bytes avoids computing used_ + bytes, which could wrap.
        if (bytes > MAX_PARSED_DAE_BYTES || used_ > MAX_PARSED_DAE_BYTES - bytes) {
            throw ConversionError("COLLADA document is too large to convert: its parsed form exceeds " +
                                  std::to_string(MAX_PARSED_DAE_BYTES) + " bytes");
        }
        used_ += bytes;
    }

    XmlTree& tree_;
    std::vector<Open> open_;
    std::uint64_t used_ = 0;
};

static_assert(MAX_PARSED_DAE_BYTES < XmlTree::NONE, "offsets and element numbers fit 32 bits");

XmlTree XmlTree::parse(std::string_view bytes) {
    XmlTree tree;
    XmlTreeBuilder builder(tree);
    // The parser returns a message only on failure; an empty result means the tree is complete.
    if (const auto detail = probe::parse_xml_hardened(bytes, builder)) {
        throw ConversionError("invalid COLLADA XML: " + *detail);
    }
    return tree;
}

XmlTree::Tag XmlTree::find_tag(std::string_view expanded) const {
    const auto found = tag_ids_.find(std::string(expanded));
    return found == tag_ids_.end() ? NONE : found->second;
}

std::string_view XmlTree::text(Element element) const {
    const auto& node = elements_[element];
    return std::string_view(arena_).substr(node.text_begin, node.text_length);
}

std::optional<std::string_view> XmlTree::attribute(Element element, std::string_view name) const {
    const auto& node = elements_[element];
    for (std::uint32_t i = 0; i < node.attributes_count; ++i) {
        const auto& attribute = attributes_[node.attributes_begin + i];
        // A linear scan of the element's own attribute run; the first match wins.
        if (tag_names_[attribute.name] == name) {
            return std::string_view(arena_).substr(attribute.value_begin, attribute.value_length);
        }
    }
    return std::nullopt;
}

XmlTree::Element XmlTree::child(Element element, Tag wanted) const {
    // A NONE element or a tag that no element carries yields NONE without indexing.
    if (element == NONE || wanted == NONE) return NONE;
    for (auto at = elements_[element].first_child; at != NONE; at = elements_[at].next_sibling) {
        if (elements_[at].tag == wanted) return at;
    }
    return NONE;
}

std::vector<XmlTree::Element> XmlTree::children(Element element, Tag wanted) const {
    std::vector<Element> found;
    if (element == NONE || wanted == NONE) return found;
    for (auto at = elements_[element].first_child; at != NONE; at = elements_[at].next_sibling) {
        if (elements_[at].tag == wanted) found.push_back(at);
    }
    return found;
}

std::vector<XmlTree::Element> XmlTree::descendants(Element element, Tag wanted) const {
    std::vector<Element> found;
    if (element == NONE || wanted == NONE) return found;
    // Elements are numbered in document order and a subtree is a contiguous run of numbers: the run
    // ends at the first element whose parent chain leaves `element`, which is its next sibling or the
    // next sibling of an ancestor.
    Element end = NONE;
    // For example, with root 0 holding 1 (with child 2) and 3: for element 2, 2 has no sibling but
    // its parent 1 has next sibling 3, so the run is just 3 exclusive and nothing follows 2.
    for (auto at = element; at != NONE; at = elements_[at].parent) {
        if (elements_[at].next_sibling != NONE) {
            end = elements_[at].next_sibling;
            break;
        }
    }
    // When no ancestor has a next sibling, the subtree runs to the last element.
    const auto last = end == NONE ? static_cast<Element>(elements_.size()) : end;
    for (auto at = element + 1; at < last; ++at) {
        if (elements_[at].tag == wanted) found.push_back(at);
    }
    return found;
}

}  // namespace orvo::collada
