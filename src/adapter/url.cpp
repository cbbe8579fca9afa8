/*
 * Splits a URL just far enough to judge its scheme, authority and fragment, and applies the
 * HTTP(S) rule to the result. split_url takes a scheme only when the text before the first colon
 * starts with a letter and holds only scheme characters. Otherwise the whole URL is left as the
 * rest and the scheme is empty. An authority after "//" runs up to the first "/", "?" or "#", and
 * is then checked for bracketed IPv6 and for normalisation that yields delimiters.
 * is_plain_http_url then judges the parts.
 */
#include "adapter/url.hpp"

#include <arpa/inet.h>

#include <string>

#include "foundation/text.hpp"

namespace orvo::adapter {
namespace {

// Characters that may follow the first letter of a scheme.
bool is_scheme_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string lowercase_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The text between the brackets of an authority must be an IPv6 address (an optional zone after "%").
bool brackets_hold_ipv6(std::string_view authority) {
    // Only the first "[" and the first "]" are used; anything after the closing bracket is not
    // checked here.
    const auto open = authority.find('[');
    const auto close = authority.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
    std::string address(authority.substr(open + 1, close - open - 1));
    // The zone is cut off because inet_pton parses only a plain address: "[fe80::1%eth0]" is
    // tested as "fe80::1".
    if (const auto zone = address.find('%'); zone != std::string::npos) address.resize(zone);
    unsigned char parsed[16];
    return ::inet_pton(AF_INET6, address.c_str(), parsed) == 1;
}

// A non-ASCII authority whose compatibility normalisation brings in a delimiter ("/", "?", "#", "@", ":")
// would name another host once a client normalises it.
bool normalises_to_delimiters(std::string_view authority) {
    if (is_ascii(authority)) return false;
    std::string plain;
    for (char c : authority) {
        // Delimiters already present are removed first, so only those that normalisation creates
        // are counted.
        if (c != '@' && c != ':' && c != '#' && c != '?') plain.push_back(c);
    }
    const std::string folded = nfkc(plain);
    // If normalisation changes nothing, no new delimiter can have appeared.
    if (folded == plain) return false;
    return folded.find_first_of("/?#@:") != std::string::npos;
}

}  // namespace

std::variant<UrlParts, std::string> split_url(std::string_view url) {
    UrlParts parts;
    std::string_view rest = url;
    const auto colon = url.find(':');
    if (colon != std::string_view::npos && colon > 0 && is_ascii_letter(url[0])) {
        bool scheme = true;
        for (char c : url.substr(0, colon)) scheme = scheme && is_scheme_character(c);
        if (scheme) {
            parts.scheme = lowercase_ascii(url.substr(0, colon));
            rest = url.substr(colon + 1);
        }
    }
    if (rest.starts_with("//")) {
        const auto end = rest.find_first_of("/?#", 2);
        // With no "/", "?" or "#" after the host, the authority runs to the end of the URL.
        parts.authority = std::string(rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2));
        const bool open = parts.authority.find('[') != std::string::npos;
        const bool close = parts.authority.find(']') != std::string::npos;
        // A lone bracket in either direction is refused in the same way as brackets that do not
        // enclose a valid IPv6 address.
        if (open != close || (open && !brackets_hold_ipv6(parts.authority))) return std::string("invalid IPv6 address");
        if (normalises_to_delimiters(parts.authority)) {
            return "authority " + orvo::quoted(parts.authority) + " contains characters that normalize to delimiters";
        }
    }
    // The search covers the whole rest, authority included, and an empty fragment after a final
    // "#" still counts.
    parts.has_fragment = rest.find('#') != std::string_view::npos;
    return parts;
}

bool is_plain_http_url(const UrlParts& parts) {
    return (parts.scheme == "http" || parts.scheme == "https") && !parts.authority.empty() &&
           parts.authority.find('@') == std::string::npos && !parts.has_fragment;
}

}  // namespace orvo::adapter
