/*
 * Wraps the parsed XML tree so that every lookup is made in the root element's namespace, and
 * reads all accessor-backed sources. The constructor keeps the root tag's "{uri}" prefix, and tag
 * prepends it to each local name, so child, children, descendants and path match only elements in
 * that namespace. read_sources walks every source in the document, checks each accessor against
 * its array and stores the values by id.
 */
#include "collada/document.hpp"

#include "collada/errors.hpp"
#include "foundation/text.hpp"

namespace orvo::collada {

ColladaDocument::ColladaDocument(std::string_view bytes) : tree_(XmlTree::parse(bytes)) {
    const auto root = tree_.root();
    const auto tag = root == XmlTree::NONE ? std::string_view() : tree_.tag_text(root);
    const auto brace = tag.rfind('}');
    // The root tag must be "{uri}" followed by a local part ending in COLLADA. A missing root, a
    // tag without '}', or a '}' at position 0 is refused.
    if (brace == std::string_view::npos || brace == 0 || !tag.substr(brace + 1).ends_with("COLLADA")) {
        throw ConversionError("input is not namespaced COLLADA");
    }
    // The prefix keeps the closing brace, so tag can append a local name directly.
    namespace_prefix_ = std::string(tag.substr(0, brace + 1));
}

XmlTree::Tag ColladaDocument::tag(std::string_view local) const {
    return tree_.find_tag(namespace_prefix_ + std::string(local));
}

Element ColladaDocument::child(Element element, std::string_view local) const {
    return tree_.child(element, tag(local));
}

std::vector<Element> ColladaDocument::children(Element element, std::string_view local) const {
    return tree_.children(element, tag(local));
}

std::vector<Element> ColladaDocument::descendants(Element element, std::string_view local) const {
    return tree_.descendants(element, tag(local));
}

// Each step replaces the level with all matching children of every element in it, in order. An
// empty level makes the result empty, and no steps returns just `element`.
std::vector<Element> ColladaDocument::path(Element element, std::initializer_list<std::string_view> steps) const {
    std::vector<Element> level = {element};
    for (const auto step : steps) {
        std::vector<Element> next;
        for (const auto at : level) {
            const auto found = children(at, step);
            next.insert(next.end(), found.begin(), found.end());
        }
        level = std::move(next);
    }
    return level;
}

Element ColladaDocument::first(Element element, std::initializer_list<std::string_view> steps) const {
    const auto found = path(element, steps);
    return found.empty() ? XmlTree::NONE : found.front();
}

// The fallback is used only when the attribute is absent; a present but empty attribute returns
// "".
std::string ColladaDocument::attribute_or(Element element, std::string_view name, std::string_view fallback) const {
    const auto value = tree_.attribute(element, name);
    return std::string(value ? *value : fallback);
}

bool ColladaDocument::has_attribute(Element element, std::string_view name) const {
    return tree_.attribute(element, name).has_value();
}

// For example "#skin" and "##skin" both give "skin"; a url without '#' is returned unchanged.
std::string_view reference(std::string_view url) {
    while (!url.empty() && url.front() == '#') url.remove_prefix(1);
    return url;
}

Sources read_sources(const ColladaDocument& document) {
    Sources sources;
    for (const auto element : document.descendants(document.root(), "source")) {
        if (!document.has_attribute(element, "id")) continue;
        const auto accessor = document.first(element, {"technique_common", "accessor"});
        if (accessor == XmlTree::NONE) continue;
        Source source;
        source.id = document.attribute_or(element, "id");
        // Ids must be unique among sources that have an accessor; sources skipped above are not
        // counted.
        if (sources.count(source.id) != 0) {
            throw ConversionError("duplicate COLLADA source id " + orvo::quoted(source.id));
        }
        const auto stride = _integer_attribute(document.attribute_or(accessor, "stride", "1"), "stride");
        const auto count = _integer_attribute(document.attribute_or(accessor, "count", "0"), "count");
        const auto exceeds = [&] {
            return ConversionError("source " + orvo::quoted(source.id) + " accessor exceeds its array");
        };
        // Requires stride ≥ 1 and count ≥ 0 before the unsigned casts below.
        if (stride <= 0 || count < 0) throw exceeds();
        source.stride = static_cast<std::uint64_t>(stride);
        source.count = static_cast<std::uint64_t>(count);
        std::uint64_t wanted = 0;
        // A stride × count product that overflows 64 bits is refused.
        if (__builtin_mul_overflow(source.stride, source.count, &wanted)) throw exceeds();

        // Values beyond count × stride are ignored, but every word is still read as the array's kind.
        std::uint64_t available = 0;
        if (const auto array = document.child(element, "float_array"); array != XmlTree::NONE) {
            const auto text = document.text(array);
            // The reservation is capped at text.size() / 2 + 1, so a huge declared count cannot
            // force a huge allocation. For example, 10 bytes of text reserve at most 6 values.
            source.numbers.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, text.size() / 2 + 1)));
            for_each_number(text, [&](double value) {
                // Every number is counted, but only the first count × stride are kept.
                if (available++ < wanted) source.numbers.push_back(value);
            });
        } else {
            // Name_array is preferred over IDREF_array. A source with no array leaves available at
            // 0 and is refused unless count × stride is 0.
            auto words = document.child(element, "Name_array");
            if (words == XmlTree::NONE) words = document.child(element, "IDREF_array");
            if (words != XmlTree::NONE) {
                source.numeric = false;
                probe::for_each_word(document.text(words), [&](std::string_view word) {
                    if (available++ < wanted) source.words.emplace_back(word);
                });
            }
        }
        // For example, stride 3 and count 4 need at least 12 values.
        if (available < wanted) throw exceeds();
        sources.emplace(source.id, std::move(source));
    }
    return sources;
}

}  // namespace orvo::collada
