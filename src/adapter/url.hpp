// Splitting a URL into its generic parts, and the rule adapter manifests hold their URLs to.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace orvo::adapter {

// The generic parts of a URL: scheme (lowercased; empty when there is none), authority (empty when the
// URL has no "//" part), and whether a "#" begins a fragment (even an empty one).
struct UrlParts {
    std::string scheme;
    std::string authority;
    bool has_fragment = false;
};

// The parts of `url`, or why it cannot be split: brackets in the authority that do not enclose an IPv6
// address, or an internationalised authority whose compatibility normalisation makes new delimiters.
std::variant<UrlParts, std::string> split_url(std::string_view url);

// True for an "http" or "https" scheme (any case) with a non-empty authority, no user information (not
// even an empty one before an at sign) and no fragment.
bool is_plain_http_url(const UrlParts& parts);

}  // namespace orvo::adapter
