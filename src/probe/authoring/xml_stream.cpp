// The hardened expat set-up. Expat is C: nothing may be thrown through it, so a handler's exception is
// caught at the boundary, the parser is stopped, and the exception is rethrown once XML_Parse returns.
#include "probe/authoring/xml_stream.hpp"

// The system's expat is built with DTD support; declaring it exposes the entity amplification limits.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <new>

#include "foundation/text.hpp"

namespace orvo::probe {
namespace {

// Expat joins a namespace URI and a local name with this character ("uri}local").
constexpr XML_Char NAMESPACE_SEPARATOR = '}';
// The document is handed to expat in pieces of this size (its length parameter is an int).
constexpr std::size_t XML_FEED_BYTES = 1048576;
constexpr std::size_t ASCII_LIMIT = 0x80;

struct Session {
    XmlEvents* events = nullptr;
    XML_Parser parser = nullptr;
    std::exception_ptr failure;

    template <typename Body>
    static void guarded(void* data, Body&& body) {
        auto* session = static_cast<Session*>(data);
        if (session->failure) return;
        try {
            body(*session->events);
        } catch (...) {
            session->failure = std::current_exception();
            XML_StopParser(session->parser, XML_FALSE);
        }
    }
};

extern "C" void on_start(void* data, const XML_Char* tag, const XML_Char** attributes) {
    Session::guarded(data, [&](XmlEvents& events) { events.start(tag, attributes); });
}

extern "C" void on_end(void* data, const XML_Char*) {
    Session::guarded(data, [](XmlEvents& events) { events.end(); });
}

extern "C" void on_text(void* data, const XML_Char* chars, int length) {
    Session::guarded(
        data, [&](XmlEvents& events) { events.text(std::string_view(chars, static_cast<std::size_t>(length))); });
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Whether each ASCII byte is whitespace in the system's set, decided once from the set itself.
const std::array<bool, ASCII_LIMIT>& ascii_whitespace() {
    static const auto table = [] {
        std::array<bool, ASCII_LIMIT> result{};
        for (std::size_t c = 0; c < ASCII_LIMIT; ++c) result[c] = is_whitespace_code_point(static_cast<char32_t>(c));
        return result;
    }();
    return table;
}

}  // namespace

std::optional<std::string> parse_xml_hardened(std::string_view bytes, XmlEvents& events) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(
        XML_ParserCreateNS(nullptr, NAMESPACE_SEPARATOR));
    if (!parser) throw std::bad_alloc();
    Session session;
    session.events = &events;
    session.parser = parser.get();
    XML_SetUserData(parser.get(), &session);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    // No handler for external entities: expat then never loads one (nor the external DTD subset) and
    // leaves references to them unexpanded. Parameter entities are never parsed, and internal entity
    // expansion is held to a fixed amplification of the document's own size.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(), MAX_XML_ENTITY_AMPLIFICATION);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), XML_AMPLIFICATION_THRESHOLD_BYTES);

    std::size_t offset = 0;
    do {
        const std::size_t piece = std::min(XML_FEED_BYTES, bytes.size() - offset);
        const bool last = offset + piece == bytes.size();
        const auto status =
            XML_Parse(parser.get(), bytes.data() + offset, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE);
        if (session.failure) std::rethrow_exception(session.failure);
        if (status != XML_STATUS_OK) {
            const auto code = XML_GetErrorCode(parser.get());
            return std::string(XML_ErrorString(code)) + ": line " +
                   std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                   std::to_string(XML_GetCurrentColumnNumber(parser.get()));
        }
        offset += piece;
    } while (offset < bytes.size());
    return std::nullopt;
}

const char* xml_attribute(const char** attributes, std::string_view name) {
    // Unprefixed attributes keep their plain name under namespace processing.
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        if (name == attributes[i]) return attributes[i + 1];
    }
    return nullptr;
}

std::size_t character_length_at(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return std::min(length, bytes.size() - at);
}

std::size_t whitespace_length_at(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < ASCII_LIMIT) return ascii_whitespace()[lead] ? 1 : 0;
    const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > bytes.size()) return 0;
    char32_t code = length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(bytes[at + i]) & 0x3Fu);
    return is_whitespace_code_point(code) ? length : 0;
}

std::string_view strip_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto length = whitespace_length_at(text, begin);
        if (length == 0) break;
        begin += length;
    }
    // Trailing whitespace: walk forward, remembering where the last non-whitespace character ended.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const auto length = whitespace_length_at(text, at);
        if (length != 0) {
            at += length;
            continue;
        }
        at += character_length_at(text, at);
        end = at;
    }
    return text.substr(begin, end - begin);
}

}  // namespace orvo::probe
