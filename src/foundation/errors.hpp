// The one base of every failure the command contract reports, and the failure types of the foundation's
// own readers.
//
// Every subsystem's failure type derives from ContractError and carries one user-facing message line.
// The front end reports a ContractError (and an operating-system error) as a failure of the command;
// anything else that escapes an operation is an internal fault of the tool.
//
// Messages quote outside text (archive member names, manifest fields, a validator's report keys). A line
// break or control character in such text must not split the line every result and record relies on, so
// the base writes every non-printable character of the message escaped, as printable_text does; a
// message of printable text, already escaped or not, stands unchanged.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvo {

class ContractError : public std::runtime_error {
   public:
    explicit ContractError(const std::string& message);
};

namespace probe {

// A refusal of user-supplied data by the asset validation subsystem: one human-readable line. Declared
// here because the strict JSON reader and the bounded reads below every subsystem raise it too.
class ProbeError : public ContractError {
   public:
    explicit ProbeError(const std::string& message) : ContractError(message) {}
};

}  // namespace probe

// A strict JSON refusal of a document that is not a JSON syntax error. It names what was refused so
// that a reader with its own wording (the validator adapter's) can say it in its words; the message is
// the probe's own.
class JsonRefusal : public probe::ProbeError {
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
        : probe::ProbeError(message), kind_(kind), subject_(std::move(subject)) {}
    Kind kind() const { return kind_; }
    const std::string& subject() const { return subject_; }

   private:
    Kind kind_;
    std::string subject_;
};

// A JSON text that does not parse. Its own kind, not a ProbeError: callers decide how to report it.
// The message names the problem, its line and column (from 1) and character offset (from 0).
class JsonSyntaxError : public ContractError {
   public:
    JsonSyntaxError(const std::string& message, std::size_t line, std::size_t column, std::size_t offset)
        : ContractError(message), line_(line), column_(column), offset_(offset) {}
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }
    std::size_t offset() const { return offset_; }

   private:
    std::size_t line_;
    std::size_t column_;
    std::size_t offset_;
};

}  // namespace orvo
