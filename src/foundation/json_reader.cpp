// The strict JSON reader (RFC 8259 with the system's extra refusals).
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/text.hpp"

namespace orvo {
namespace {

// Objects with more members than this detect duplicates with a hash set instead of pairwise.
constexpr std::size_t SMALL_OBJECT_MEMBERS = 16;

// Syntax faults found at more than one place in the grammar.
constexpr const char* EXPECTING_VALUE = "Expecting value";
constexpr const char* EXPECTING_COMMA = "Expecting ',' delimiter";
constexpr const char* INVALID_UNICODE_ESCAPE = "Invalid \\uXXXX escape";
constexpr const char* UNTERMINATED_STRING = "Unterminated string starting at";

class Reader {
   public:
    Reader(std::string_view text, std::string_view label) : text_(text), label_(label) {}

    JsonValue document() {
        skip_whitespace();
        JsonValue value = parse_value(0);
        skip_whitespace();
        if (at_ != text_.size()) syntax("Extra data", at_);
        return value;
    }

   private:
    [[noreturn]] void syntax(const char* problem, std::size_t byte_offset) const {
        // Line, column and offset count characters, not bytes.
        std::size_t line = 1, column = 1, offset = 0;
        for (std::size_t i = 0; i < byte_offset && i < text_.size(); ++i) {
            auto b = static_cast<unsigned char>(text_[i]);
            if ((b & 0xC0) == 0x80) continue;  // continuation byte
            ++offset;
            if (b == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        std::string message = std::string(label_) + " syntax error: " + problem + ": line " + std::to_string(line) +
                              " column " + std::to_string(column) + " (char " + std::to_string(offset) + ")";
        throw JsonSyntaxError(message, line, column, offset);
    }

    [[noreturn]] void refuse(JsonRefusal::Kind kind, const std::string& what, std::string subject = {}) const {
        throw JsonRefusal(std::string(label_) + " " + what, kind, std::move(subject));
    }

    // Arrays and objects alike count toward the nesting bound.
    void check_depth(std::size_t depth) const {
        if (depth > MAX_JSON_DEPTH) {
            refuse(JsonRefusal::Kind::too_deep, "nests deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
        }
    }

    void skip_whitespace() {
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++at_;
        }
    }

    bool starts_with(std::string_view word) const { return text_.substr(at_, word.size()) == word; }

    JsonValue parse_value(std::size_t depth) {
        if (at_ >= text_.size()) syntax(EXPECTING_VALUE, at_);
        char c = text_[at_];
        switch (c) {
            case '{': return parse_object(depth + 1);
            case '[': return parse_array(depth + 1);
            case '"': {
                std::string text;
                parse_string(text);
                return JsonValue(std::move(text));
            }
            case 't':
                if (starts_with("true")) {
                    at_ += 4;
                    return JsonValue(true);
                }
                break;
            case 'f':
                if (starts_with("false")) {
                    at_ += 5;
                    return JsonValue(false);
                }
                break;
            case 'n':
                if (starts_with("null")) {
                    at_ += 4;
                    return JsonValue();
                }
                break;
            case 'N':
                if (starts_with("NaN")) {
                    refuse(JsonRefusal::Kind::non_finite_number, "contains non-finite number NaN", "NaN");
                }
                break;
            case 'I':
                if (starts_with("Infinity")) {
                    refuse(JsonRefusal::Kind::non_finite_number, "contains non-finite number Infinity", "Infinity");
                }
                break;
            case '-':
                if (starts_with("-Infinity")) {
                    refuse(JsonRefusal::Kind::non_finite_number, "contains non-finite number -Infinity", "-Infinity");
                }
                return parse_number();
            default:
                if (c >= '0' && c <= '9') return parse_number();
                break;
        }
        syntax(EXPECTING_VALUE, at_);
    }

    JsonValue parse_number() {
        const std::size_t start = at_;
        if (text_[at_] == '-') ++at_;
        const std::size_t digits_start = at_;
        if (at_ >= text_.size() || !is_digit(text_[at_])) syntax(EXPECTING_VALUE, start);
        if (text_[at_] == '0') {
            ++at_;
        } else {
            while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
        }
        const std::size_t integer_digits = at_ - digits_start;
        bool real = false;
        if (at_ < text_.size() && text_[at_] == '.' && at_ + 1 < text_.size() && is_digit(text_[at_ + 1])) {
            real = true;
            ++at_;
            while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            std::size_t exponent = at_ + 1;
            if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
            if (exponent < text_.size() && is_digit(text_[exponent])) {
                real = true;
                at_ = exponent;
                while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
            }
        }
        std::string_view token = text_.substr(start, at_ - start);
        if (!real) {
            if (integer_digits > MAX_JSON_INTEGER_DIGITS) {
                refuse(JsonRefusal::Kind::oversized_integer, "contains an oversized integer");
            }
            std::int64_t small = 0;
            auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), small);
            if (ec == std::errc() && end == token.data() + token.size()) return JsonValue(small);
            return JsonValue::integer_from_decimal(token);
        }
        double value = 0.0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec == std::errc::result_out_of_range) {
            // from_chars does not say which way it left the range; strtod does (C locale: '.' is the point).
            std::string copy(token);
            errno = 0;
            value = std::strtod(copy.c_str(), nullptr);
        }
        if (!std::isfinite(value)) {
            refuse(JsonRefusal::Kind::non_finite_number, "contains non-finite number " + std::string(token),
                   std::string(token));
        }
        return JsonValue(value);
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    static int hex_value(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    unsigned read_hex4(std::size_t at) {
        if (text_.size() - at < 4) syntax(INVALID_UNICODE_ESCAPE, at - 1);
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            int digit = hex_value(text_[at + i]);
            if (digit < 0) syntax(INVALID_UNICODE_ESCAPE, at - 1);
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    }

    void parse_string(std::string& out) {
        const std::size_t open = at_;
        ++at_;  // opening quote
        while (true) {
            // Copy runs of plain characters at once.
            std::size_t run = at_;
            while (run < text_.size()) {
                auto b = static_cast<unsigned char>(text_[run]);
                if (b == '"' || b == '\\' || b < 0x20) break;
                ++run;
            }
            out.append(text_, at_, run - at_);
            at_ = run;
            if (at_ >= text_.size()) syntax(UNTERMINATED_STRING, open);
            char c = text_[at_];
            if (c == '"') {
                ++at_;
                return;
            }
            if (c != '\\') syntax("Invalid control character at", at_);
            if (at_ + 1 >= text_.size()) syntax(UNTERMINATED_STRING, open);
            char escape = text_[at_ + 1];
            switch (escape) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    unsigned unit = read_hex4(at_ + 2);
                    at_ += 6;
                    char32_t code_point = unit;
                    if (unit >= 0xD800 && unit <= 0xDBFF && at_ + 1 < text_.size() && text_[at_] == '\\' &&
                        text_[at_ + 1] == 'u') {
                        unsigned low = read_hex4(at_ + 2);
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                            at_ += 6;
                        }
                    }
                    // A surrogate left alone cannot be held by UTF-8 text.
                    if (code_point >= 0xD800 && code_point <= 0xDFFF) {
                        refuse(JsonRefusal::Kind::unpaired_surrogate, "contains an unpaired surrogate escape");
                    }
                    append_utf8(out, code_point);
                    continue;
                }
                default: syntax("Invalid \\escape", at_);
            }
            at_ += 2;
        }
    }

    // Elements and members collect on shared stacks and move into an exactly sized container when the
    // closing bracket is read: no growth reallocations, no wasted capacity in the finished tree.
    JsonValue parse_array(std::size_t depth) {
        check_depth(depth);
        ++at_;
        skip_whitespace();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return JsonValue::array();
        }
        const std::size_t base = items_.size();
        while (true) {
            skip_whitespace();
            items_.push_back(parse_value(depth));
            skip_whitespace();
            if (at_ >= text_.size()) syntax(EXPECTING_COMMA, at_);
            if (text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (text_[at_] == ']') {
                ++at_;
                auto first = items_.begin() + static_cast<std::ptrdiff_t>(base);
                JsonValue::Array items(std::make_move_iterator(first), std::make_move_iterator(items_.end()));
                items_.erase(first, items_.end());
                return JsonValue::array(std::move(items));
            }
            syntax(EXPECTING_COMMA, at_);
        }
    }

    JsonValue parse_object(std::size_t depth) {
        check_depth(depth);
        ++at_;
        skip_whitespace();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return JsonValue::object();
        }
        const std::size_t base = members_.size();
        while (true) {
            skip_whitespace();
            if (at_ >= text_.size() || text_[at_] != '"') {
                syntax("Expecting property name enclosed in double quotes", at_);
            }
            members_.emplace_back();
            parse_string(members_.back().key);
            skip_whitespace();
            if (at_ >= text_.size() || text_[at_] != ':') syntax("Expecting ':' delimiter", at_);
            ++at_;
            skip_whitespace();
            JsonValue value = parse_value(depth);
            members_[members_.size() - 1].value = std::move(value);
            skip_whitespace();
            if (at_ >= text_.size()) syntax(EXPECTING_COMMA, at_);
            if (text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (text_[at_] == '}') {
                ++at_;
                auto first = members_.begin() + static_cast<std::ptrdiff_t>(base);
                JsonValue::Object members(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
                members_.erase(first, members_.end());
                check_duplicates(members);
                return JsonValue::object(std::move(members));
            }
            syntax(EXPECTING_COMMA, at_);
        }
    }

    // Runs when the closing brace is read, so an inner object's duplicate is reported first.
    void check_duplicates(const JsonValue::Object& members) const {
        if (members.size() <= SMALL_OBJECT_MEMBERS) {
            for (std::size_t i = 1; i < members.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (members[i].key == members[j].key) duplicate(members[i].key);
                }
            }
            return;
        }
        std::unordered_set<std::string_view> seen;
        seen.reserve(members.size());
        for (const auto& member : members) {
            if (!seen.insert(member.key).second) duplicate(member.key);
        }
    }

    [[noreturn]] void duplicate(const std::string& key) const {
        refuse(JsonRefusal::Kind::duplicate_key, "contains duplicate key " + quoted(key), key);
    }

    std::string_view text_;
    std::string_view label_;
    std::size_t at_ = 0;
    std::vector<JsonValue> items_;
    std::vector<JsonMember> members_;
};

}  // namespace

JsonValue json_loads_strict(std::string_view bytes, std::string_view label) {
    if (auto detail = utf8_error_detail(bytes)) {
        throw JsonRefusal(std::string(label) + " is not valid UTF-8: " + *detail, JsonRefusal::Kind::invalid_utf8);
    }
    return Reader(bytes, label).document();
}

}  // namespace orvo
