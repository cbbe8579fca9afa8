// Hostile XML through expat: the one parser set-up that every COLLADA reader of the system shares, and
// the whitespace rules for the words of XML texts.
//
// The parser processes namespaces (an element arrives as "{uri}}{local}", or "{local}" without a
// namespace), fetches no external entity and no DTD, never parses parameter entities, and bounds the
// expansion of internal entities. UTF-8 (with or without a byte order mark) and UTF-16 with a byte order
// mark are decoded by expat itself; texts reach the handlers as UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::probe {

// Internal entities may expand a document to at most this many times its own size...
inline constexpr float MAX_XML_ENTITY_AMPLIFICATION = 100.0f;
// ...once the expanded output passes this many bytes (below it, small documents may use entities freely).
inline constexpr unsigned long long XML_AMPLIFICATION_THRESHOLD_BYTES = 8388608;

// What a streaming reader does with the document's events. Handlers may throw: the parse stops at once
// and the exception reaches the caller of parse_xml_hardened.
class XmlEvents {
   public:
    virtual ~XmlEvents() = default;
    // attributes: expat's list, name then value, ending with a null pointer.
    virtual void start(std::string_view tag, const char** attributes) = 0;
    virtual void end() = 0;
    virtual void text(std::string_view chars) = 0;
};

// Streams the document through `events`. Returns nothing for well-formed XML, or the parser's message
// ("{reason}: line {line}, column {column}") when the bytes are not.
std::optional<std::string> parse_xml_hardened(std::string_view bytes, XmlEvents& events);

// The value of the unprefixed attribute `name` in expat's attribute list, or null.
const char* xml_attribute(const char** attributes, std::string_view name);

// Byte length of the whitespace character (the system's whitespace set) at bytes[at], or 0 when another
// character stands there. ASCII is decided by table; texts come from expat, so they are valid UTF-8.
std::size_t whitespace_length_at(std::string_view bytes, std::size_t at);
// Byte length of the UTF-8 character that begins at bytes[at] (at least 1, never past the end).
std::size_t character_length_at(std::string_view bytes, std::size_t at);

// The text without leading and trailing whitespace.
std::string_view strip_whitespace(std::string_view text);

// Calls visit(word) for every whitespace-separated word, in order.
template <typename Visit>
void for_each_word(std::string_view text, Visit&& visit) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto space = whitespace_length_at(text, at);
        if (space != 0) {
            at += space;
            continue;
        }
        const std::size_t begin = at;
        while (at < text.size() && whitespace_length_at(text, at) == 0) at += character_length_at(text, at);
        visit(text.substr(begin, at - begin));
    }
}

}  // namespace orvo::probe
