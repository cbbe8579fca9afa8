// The strict JSON reader (RFC 8259 with the system's extra refusals).
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_set>
#include <utility>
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

// Integers of at most this many digits fit in int64 whatever the digits are.
constexpr std::size_t ALWAYS_INT64_DIGITS = 18;
// Reals whose digits, read as one integer, stay within 2^53 and whose decimal exponent is within 22
// are a product or quotient of two exact doubles: one rounding, the correctly rounded value.
constexpr std::uint64_t MAX_EXACT_MANTISSA = std::uint64_t{1} << 53;
constexpr std::size_t MAX_MANTISSA_DIGITS = 19;  // no uint64 wrap-around before the check above
constexpr int MAX_EXACT_POWER_OF_TEN = 22;
constexpr double EXACT_POWERS_OF_TEN[MAX_EXACT_POWER_OF_TEN + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Exponents beyond this are never exact; the digits are still consumed but no longer counted.
constexpr std::int64_t EXPONENT_COUNT_LIMIT = 100000;

// Word-at-a-time scanning: eight bytes tested at once, the lowest flagged byte is the first match
// (the borrow of a subtraction only runs upward, past the first match).
constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ULL;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;

constexpr std::uint64_t bytes_below(std::uint64_t word, unsigned char limit) {
    return (word - EVERY_BYTE * limit) & ~word & HIGH_BITS;
}

constexpr std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
    return bytes_below(word ^ (EVERY_BYTE * byte), 1);
}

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
            // Indentation comes in runs of spaces.
            if (c == ' ') {
                while (text_.size() - at_ >= 8 && load_word(at_) == EVERY_BYTE * ' ') at_ += 8;
            }
        }
    }

    std::uint64_t load_word(std::size_t at) const {
        std::uint64_t word = 0;
        std::memcpy(&word, text_.data() + at, sizeof word);
        return word;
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
        const bool negative = text_[at_] == '-';
        if (negative) ++at_;
        const std::size_t digits_start = at_;
        if (at_ >= text_.size() || !is_digit(text_[at_])) syntax(EXPECTING_VALUE, start);
        if (text_[at_] == '0') {
            ++at_;
        } else {
            skip_digits();
        }
        const std::size_t integer_digits = at_ - digits_start;
        std::size_t fraction_start = at_, fraction_digits = 0;
        bool real = false;
        if (at_ < text_.size() && text_[at_] == '.' && at_ + 1 < text_.size() && is_digit(text_[at_ + 1])) {
            real = true;
            ++at_;
            fraction_start = at_;
            skip_digits();
            fraction_digits = at_ - fraction_start;
        }
        std::int64_t exponent = 0;
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            std::size_t exponent_at = at_ + 1;
            bool exponent_negative = false;
            if (exponent_at < text_.size() && (text_[exponent_at] == '+' || text_[exponent_at] == '-')) {
                exponent_negative = text_[exponent_at] == '-';
                ++exponent_at;
            }
            if (exponent_at < text_.size() && is_digit(text_[exponent_at])) {
                real = true;
                at_ = exponent_at;
                while (at_ < text_.size() && is_digit(text_[at_])) {
                    if (exponent < EXPONENT_COUNT_LIMIT) exponent = exponent * 10 + (text_[at_] - '0');
                    ++at_;
                }
                if (exponent_negative) exponent = -exponent;
            }
        }
        std::string_view token = text_.substr(start, at_ - start);
        if (!real) {
            if (integer_digits > MAX_JSON_INTEGER_DIGITS) {
                refuse(JsonRefusal::Kind::oversized_integer, "contains an oversized integer");
            }
            if (integer_digits <= ALWAYS_INT64_DIGITS) {
                const auto magnitude = static_cast<std::int64_t>(digits_value(digits_start, integer_digits, 0));
                return JsonValue(negative ? -magnitude : magnitude);
            }
            std::int64_t small = 0;
            auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), small);
            if (ec == std::errc() && end == token.data() + token.size()) return JsonValue(small);
            return JsonValue::integer_from_decimal(token);
        }
        const std::int64_t power = exponent - static_cast<std::int64_t>(fraction_digits);
        if (integer_digits + fraction_digits <= MAX_MANTISSA_DIGITS && power >= -MAX_EXACT_POWER_OF_TEN &&
            power <= MAX_EXACT_POWER_OF_TEN) {
            // The digits of the integer and fraction parts read as one integer.
            const std::uint64_t mantissa =
                digits_value(fraction_start, fraction_digits, digits_value(digits_start, integer_digits, 0));
            if (mantissa <= MAX_EXACT_MANTISSA) return JsonValue(exact_real(mantissa, power, negative));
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

    void skip_digits() {
        while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }

    // `value` followed by the `count` decimal digits at `at`, as one integer.
    std::uint64_t digits_value(std::size_t at, std::size_t count, std::uint64_t value) const {
        for (std::size_t i = at; i < at + count; ++i) value = value * 10 + static_cast<unsigned char>(text_[i] - '0');
        return value;
    }

    // mantissa * 10^power, rounded once: both factors are exact doubles.
    static double exact_real(std::uint64_t mantissa, std::int64_t power, bool negative) {
        auto value = static_cast<double>(mantissa);
        if (power < 0) {
            value /= EXACT_POWERS_OF_TEN[-power];
        } else {
            value *= EXACT_POWERS_OF_TEN[power];
        }
        return negative ? -value : value;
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

    // The first byte from `at` on that ends a run of plain string characters: a quotation mark, a
    // backslash or a control character; the end of the text when there is none.
    std::size_t plain_run_end(std::size_t at) const {
        if constexpr (std::endian::native == std::endian::little) {
            // Escapes often follow one another: look at one byte before loading words.
            if (at < text_.size() && is_string_stop(static_cast<unsigned char>(text_[at]))) return at;
            while (text_.size() - at >= 8) {
                const std::uint64_t word = load_word(at);
                const std::uint64_t stops = bytes_equal(word, '"') | bytes_equal(word, '\\') | bytes_below(word, 0x20);
                if (stops != 0) return at + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                at += 8;
            }
        }
        while (at < text_.size() && !is_string_stop(static_cast<unsigned char>(text_[at]))) ++at;
        return at;
    }

    static bool is_string_stop(unsigned char b) { return b == '"' || b == '\\' || b < 0x20; }

    void parse_string(std::string& out) {
        const std::size_t open = at_;
        ++at_;  // opening quote
        while (true) {
            // Copy runs of plain characters at once.
            const std::size_t run = plain_run_end(at_);
            out.append(text_.data() + at_, run - at_);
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
    // closing bracket is read: no growth reallocations, no wasted capacity in the finished tree. A
    // container that fills its stack from the bottom takes the stack itself when the stack is at most
    // twice its size (the long lists of a glTF document): its elements are neither moved nor copied, and
    // capacity never written to costs no memory.
    template <class Item>
    static std::vector<Item> take_from(std::vector<Item>& stack, std::size_t base) {
        if (base == 0 && stack.capacity() / 2 <= stack.size()) return std::exchange(stack, {});
        auto first = stack.begin() + static_cast<std::ptrdiff_t>(base);
        std::vector<Item> items(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
        stack.erase(first, stack.end());
        return items;
    }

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
                return JsonValue::array(take_from(items_, base));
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
                JsonValue::Object members = take_from(members_, base);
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
