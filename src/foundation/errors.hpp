// Failure types of the foundation's readers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvo::probe {

// A refusal of user-supplied data: one human-readable line.
class ProbeError : public std::invalid_argument {
   public:
    explicit ProbeError(const std::string& message) : std::invalid_argument(message) {}
};

// A strict JSON refusal of a document that is not a JSON syntax error. It names what was refused so
// that a reader with its own wording (the validator adapter's) can say it in its words; the message is
// the probe's own.
class JsonRefusal : public ProbeError {
public:
    enum class Kind : std::uint8_t {
        invalid_utf8,        // the bytes are not well-formed UTF-8
        duplicate_key,       // subject: the repeated key, decoded
        non_finite_number,   // subject: the literal as written (NaN, Infinity, -Infinity, 1e999)
        oversized_integer,   // more than MAX_JSON_INTEGER_DIGITS digits
        unpaired_surrogate,  // a \u escape of a lone surrogate
        too_deep,            // nesting beyond MAX_JSON_DEPTH
    };
    JsonRefusal(const std::string& message, Kind kind, std::string subject = {})
        : ProbeError(message), kind_(kind), subject_(std::move(subject)) {}
    Kind kind() const { return kind_; }
    const std::string& subject() const { return subject_; }

private:
    Kind kind_;
    std::string subject_;
};

// A JSON text that does not parse. Its own kind, not a ProbeError: callers decide how to report it.
// The message names the problem, its line and column (from 1) and character offset (from 0).
class JsonSyntaxError : public std::runtime_error {
   public:
    JsonSyntaxError(const std::string& message, std::size_t line, std::size_t column, std::size_t offset)
        : std::runtime_error(message), line_(line), column_(column), offset_(offset) {}
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }
    std::size_t offset() const { return offset_; }

   private:
    std::size_t line_;
    std::size_t column_;
    std::size_t offset_;
};

}  // namespace orvo::probe
