/*
 * Whole-string checks against fixed ASCII patterns, done by direct character tests with no regular
 * expression engine, so only the exact bytes given are judged.
 */
#include "probe/patterns.hpp"

namespace orvo::probe {
namespace {

bool lower_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool alnum(char c) {
    return lower_or_digit(c) || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool matches_id(std::string_view text) {
    // An id runs 2 to 64 bytes and starts with a lowercase letter or digit: "a" is too short, "a1"
    // passes, "-a" fails.
    if (text.size() < MIN_ID_CHARACTERS || text.size() > MAX_ID_CHARACTERS || !lower_or_digit(text[0])) return false;
    for (char c : text.substr(1)) {
        if (!lower_or_digit(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

bool matches_semantic(std::string_view text) {
    // Unlike an id, a semantic must start with a lowercase letter, so "1a" fails here but passes
    // matches_id.
    if (text.empty() || text.size() > MAX_SEMANTIC_CHARACTERS || text[0] < 'a' || text[0] > 'z') return false;
    for (char c : text.substr(1)) {
        if (!lower_or_digit(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

bool matches_spdx_identifier(std::string_view text) {
    if (text.empty() || !alnum(text[0])) return false;
    for (char c : text.substr(1)) {
        if (!alnum(c) && c != '.' && c != '-') return false;
    }
    return true;
}

// Unlike matches_spdx_identifier, the first character may also be '.' or '-', so ".x" passes here
// and fails there.
bool matches_spdx_reference_name(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!alnum(c) && c != '.' && c != '-') return false;
    }
    return true;
}

}  // namespace orvo::probe
