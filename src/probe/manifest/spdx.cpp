#include "probe/manifest/spdx.hpp"

#include <array>
#include <vector>

#include "foundation/text.hpp"
#include "probe/patterns.hpp"

namespace orvo::probe {
namespace {

constexpr std::string_view LICENSE_REF = "LicenseRef-";
constexpr std::string_view DOCUMENT_REF = "DocumentRef-";
constexpr std::string_view ADDITION_REF = "AdditionRef-";

// Compared exactly: "none" and "noassertion" stay ordinary identifiers.
constexpr std::array<std::string_view, 8> RESERVED_WORDS = {"OR",   "or",   "AND",  "and",
                                                            "NONE", "WITH", "with", "NOASSERTION"};

bool is_or(std::string_view word) {
    return word == "OR" || word == "or";
}
bool is_and(std::string_view word) {
    return word == "AND" || word == "and";
}
bool is_with(std::string_view word) {
    return word == "WITH" || word == "with";
}

bool ordinary_identifier(std::string_view token) {
    for (auto reserved : RESERVED_WORDS) {
        if (token == reserved) return false;
    }
    return matches_spdx_identifier(token);
}

// DocumentRef-{document}:{kind}{name}, with exactly one ":".
bool document_reference(std::string_view token, std::string_view kind) {
    // Callers have already matched the DocumentRef- prefix. For DocumentRef-doc:LicenseRef-x with
    // kind LicenseRef-, the document is "doc" and the name "x"; a second colon, as in
    // DocumentRef-a:b:LicenseRef-x, refuses the token.
    std::string_view rest = token.substr(DOCUMENT_REF.size());
    auto colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view document = rest.substr(0, colon);
    std::string_view remainder = rest.substr(colon + 1);
    if (remainder.find(':') != std::string_view::npos) return false;
    if (!matches_spdx_reference_name(document)) return false;
    if (!remainder.starts_with(kind)) return false;
    return matches_spdx_reference_name(remainder.substr(kind.size()));
}

// ASCII whitespace of the blank-text set: the only whitespace an ASCII expression can hold.
bool is_separator(char c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
}

struct Token {
    std::string_view text;
    std::size_t offset;
};

// Offsets index the original text, which the '+' adjacency test relies on. For "MIT OR
// (Apache-2.0+)" the tokens are MIT at 0, OR at 4, ( at 7, Apache-2.0 at 8, + at 18 and ) at 19.
std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (is_separator(c)) {
            ++at;
        } else if (c == '(' || c == ')' || c == '+') {
            tokens.push_back({text.substr(at, 1), at});
            ++at;
        } else {
            std::size_t start = at;
            // Any other byte, ':' and '-' included, extends the current word.
            while (at < text.size() && !is_separator(text[at]) && text[at] != '(' && text[at] != ')' &&
                   text[at] != '+') {
                ++at;
            }
            tokens.push_back({text.substr(start, at - start), start});
        }
    }
    return tokens;
}

std::string at_byte(const Token& token) {
    return orvo::quoted(token.text) + " at byte " + std::to_string(token.offset);
}

// Recursive descent: WITH binds tighter than AND, AND tighter than OR; each level groups from the
// left. The first error ends the parse. Depth is bounded by the number of "(" tokens, at most
// MAX_SPDX_EXPRESSION_BYTES.
class Parser {
   public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::optional<std::string> run() {
        if (auto error = expression()) return error;
        if (const Token* left = peek()) return "unexpected SPDX token " + at_byte(*left);
        return std::nullopt;
    }

   private:
    const Token* peek() const { return next_ < tokens_.size() ? &tokens_[next_] : nullptr; }
    bool next_is(bool (*word)(std::string_view)) const {
        const Token* token = peek();
        return token != nullptr && word(token->text);
    }

    // One level of left-grouping operators: operand, then (operator word, operand) while they come.
    using Level = std::optional<std::string> (Parser::*)();
    std::optional<std::string> operator_level(Level operand, bool (*word)(std::string_view)) {
        if (auto error = (this->*operand)()) return error;
        // Nothing is built, so the grouping lives only in the call order; an operator word with
        // nothing after it fails in the operand, as in "MIT AND".
        while (next_is(word)) {
            ++next_;
            if (auto error = (this->*operand)()) return error;
        }
        return std::nullopt;
    }

    std::optional<std::string> expression() { return operator_level(&Parser::and_term, is_or); }
    std::optional<std::string> and_term() { return operator_level(&Parser::with_term, is_and); }

    std::optional<std::string> with_term() {
        bool parenthesized = false;
        if (auto error = primary(parenthesized)) return error;
        // primary has already consumed any '+', so "GPL-2.0+ WITH X" reaches here with the
        // identifier and its '+' behind it.
        if (!next_is(is_with)) return std::nullopt;
        const Token& with = tokens_[next_++];
        // Only a bare identifier may take WITH: "(MIT) WITH X" is refused at the offset of the
        // WITH token.
        if (parenthesized) {
            return "SPDX WITH at byte " + std::to_string(with.offset) +
                   " must follow one license identifier, not a parenthesized expression";
        }
        const Token* addition = peek();
        if (addition == nullptr || !_spdx_addition_identifier(addition->text)) {
            return "SPDX WITH must be followed by a license exception or AdditionRef identifier";
        }
        ++next_;
        return std::nullopt;
    }

    std::optional<std::string> primary(bool& parenthesized) {
        const Token* token = peek();
        // Covers a missing operand anywhere: an empty token list, a trailing operator or a lone
        // '('.
        if (token == nullptr) return "expected an SPDX license identifier or '('";
        if (token->text == "(") {
            ++next_;
            if (auto error = expression()) return error;
            const Token* close = peek();
            // "(MIT" ends here, while "(MIT OR" fails in the operand before reaching this test.
            if (close == nullptr || close->text != ")") return "SPDX parenthesized expression is missing ')'";
            ++next_;
            parenthesized = true;
            return std::nullopt;
        }
        if (!_spdx_license_identifier(token->text)) return "invalid SPDX license identifier " + at_byte(*token);
        const Token& identifier = tokens_[next_++];
        const Token* plus = peek();
        if (plus != nullptr && plus->text == "+") {
            ++next_;
            // Both prefixes are tested, though _spdx_license_identifier has already required a
            // DocumentRef- token to name a LicenseRef-.
            if (identifier.text.starts_with(LICENSE_REF) || identifier.text.starts_with(DOCUMENT_REF)) {
                return "SPDX '+' cannot qualify a custom LicenseRef";
            }
            // The '+' must start at the byte right after the identifier: "MIT+" passes with '+' at
            // 3, and "MIT +" fails with '+' at 4.
            if (plus->offset != identifier.offset + identifier.text.size()) {
                return "SPDX '+' must immediately follow its license identifier";
            }
        }
        return std::nullopt;
    }

    std::vector<Token> tokens_;
    std::size_t next_ = 0;
};

}  // namespace

bool _spdx_license_identifier(std::string_view token) {
    if (token.starts_with(LICENSE_REF)) return matches_spdx_reference_name(token.substr(LICENSE_REF.size()));
    if (token.starts_with(DOCUMENT_REF)) return document_reference(token, LICENSE_REF);
    // Tested after DocumentRef-, so only a bare AdditionRef- identifier is refused here.
    if (token.starts_with(ADDITION_REF)) return false;
    return ordinary_identifier(token);
}

bool _spdx_addition_identifier(std::string_view token) {
    if (token.starts_with(ADDITION_REF)) return matches_spdx_reference_name(token.substr(ADDITION_REF.size()));
    if (token.starts_with(DOCUMENT_REF)) return document_reference(token, ADDITION_REF);
    // A LicenseRef- identifier is refused after WITH, while reserved words fail in
    // ordinary_identifier.
    return ordinary_identifier(token) && !token.starts_with(LICENSE_REF);
}

std::optional<std::string> validate_spdx_expression(const JsonValue& expression) {
    if (!expression.is_string() || is_blank_text(expression.as_string())) return "enter an SPDX license expression";
    std::string_view text = expression.as_string();
    for (char c : text) {
        // ASCII is tested before length, so a long expression holding a non-ASCII byte gets the
        // ASCII message; with the limit at 128, exactly 128 bytes pass the length test and 129
        // fail.
        if (static_cast<unsigned char>(c) > 0x7F) return "SPDX expressions use ASCII identifiers and operators";
    }
    if (text.size() > MAX_SPDX_EXPRESSION_BYTES) {
        return "SPDX expression exceeds " + std::to_string(MAX_SPDX_EXPRESSION_BYTES) + " bytes";
    }
    return Parser(tokenize(text)).run();
}

}  // namespace orvo::probe
