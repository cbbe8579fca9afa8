/*
 * Stores, checks and names the failed-import record on disk. FailureRecord::to_json and
 * serialise_failure_record write the thirteen members, and _read_failure_record reads them back,
 * refusing any file that differs in schema, types, ranges or name. failure_record_id and
 * failure_record_name tie a record's file name to a digest of its command and source, so the same
 * failure always maps to the same file. The helpers in the anonymous namespace turn every broken
 * rule into a ManagerError whose message names the member at fault.
 */
#include "manager/failure_record.hpp"

#include <array>
#include <charconv>
#include <ctime>
#include <system_error>

#include "foundation/digest.hpp"
#include "foundation/file_read.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"

namespace orvo::manager {
namespace {

// Checked by is_retry_kind; a record naming any other kind is refused on reading.
constexpr std::array<std::string_view, 4> RETRY_KINDS = {RETRY_RAW_INSPECT, RETRY_PACKAGE_INSPECT, RETRY_CONVERT,
                                                         RETRY_ADAPTER_INSPECT};

// The exact member set of a record file, in the order to_json writes it; the reader requires every
// one of these names and no extra member.
constexpr std::array<std::string_view, 13> RECORD_KEYS = {"schema",
                                                          "record_id",
                                                          "command",
                                                          "retry_kind",
                                                          "source_path",
                                                          "source_sha256",
                                                          "source_bytes",
                                                          "output_path",
                                                          "error",
                                                          "attempts",
                                                          "first_failed_unix",
                                                          "last_failed_unix",
                                                          "validation_report_file"};

constexpr std::string_view RECORD_LABEL = "failed-import recovery record";

// Maps an absent optional to JSON null, the form the reader accepts for the three optional
// members.
JsonValue text_or_null(const std::optional<std::string>& text) {
    return text ? JsonValue(*text) : JsonValue();
}

[[noreturn]] void refuse(const std::string& message) {
    throw ManagerError(message);
}

[[noreturn]] void refuse_key(std::string_view key) {
    refuse("failed-import recovery " + std::string(key) + " is invalid");
}

// Precondition: the key is present, since the result of find is dereferenced unchecked;
// _read_failure_record has already confirmed all thirteen keys before calling this.
const std::string& text_member(const JsonValue& object, std::string_view key) {
    const JsonValue* value = object.find(key);
    if (!value->is_string()) refuse_key(key);
    return value->as_string();
}

// A non-negative integer (never a boolean or a real) as read, exactly; nothing when it exceeds 64 bits.
std::optional<std::uint64_t> unsigned_member(const JsonValue& object, std::string_view key) {
    const JsonValue* value = object.find(key);
    // A negative integer, a real or a boolean is refused with the key's message, while an integer
    // that merely does not fit 64 bits yields nullopt so the caller can give its own message.
    if (!value->is_integer() || value->integer_sign() < 0) refuse_key(key);
    // The strict reader keeps integers of up to 128 digits exactly; a value beyond 64 bits must not wrap.
    const std::string decimal = value->integer_decimal();
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), parsed);
    // from_chars reports result_out_of_range for a decimal above 18446744073709551615, and a
    // partial parse would leave end short of the string, so both give nothing rather than a
    // wrapped or truncated value.
    if (error != std::errc() || end != decimal.data() + decimal.size()) return std::nullopt;
    return parsed;
}

bool is_retry_kind(std::string_view kind) {
    for (auto known : RETRY_KINDS) {
        if (known == kind) return true;
    }
    return false;
}

}  // namespace

// Always writes every member, using null for an absent optional, so its output has the thirteen
// keys that _read_failure_record demands.
JsonValue FailureRecord::to_json() const {
    return JsonValue::object({
        {"schema", FAILURE_SCHEMA},
        {"record_id", record_id},
        {"command", command},
        {"retry_kind", retry_kind},
        {"source_path", source_path},
        {"source_sha256", text_or_null(source_sha256)},
        {"source_bytes", JsonValue::unsigned_integer(source_bytes)},
        {"output_path", text_or_null(output_path)},
        {"error", error},
        {"attempts", JsonValue::unsigned_integer(attempts)},
        {"first_failed_unix", JsonValue::unsigned_integer(first_failed_unix)},
        {"last_failed_unix", JsonValue::unsigned_integer(last_failed_unix)},
        {"validation_report_file", text_or_null(validation_report_file)},
    });
}

std::string _bounded_failure_text(std::string_view text, std::size_t maximum, std::string_view) {
    // The label names the value in the refusal of a value that is not text; every value reaching this
    // function is text by its type.
    std::string utf8 = utf8_with_replacement(text, '?');
    if (utf8.size() <= maximum) return utf8;
    // For example, maximum 8192 leaves room 8169, so the whole-character prefix plus the 23-byte
    // marker is at most 8192 bytes; a maximum of 23 or less leaves room 0 and yields the marker
    // alone.
    const std::size_t room =
        maximum > FAILURE_TRUNCATION_MARKER.size() ? maximum - FAILURE_TRUNCATION_MARKER.size() : 0;
    return std::string(utf8_prefix(utf8, room)) + std::string(FAILURE_TRUNCATION_MARKER);
}

std::string failure_record_id(std::string_view command, const std::optional<std::string>& source_sha256,
                              std::string_view source_path_text) {
    // The U+0000 separator keeps distinct pairs distinct: command "ab" with source "c" hashes
    // differently from command "a" with source "bc".
    std::string identity(command);
    identity.push_back('\0');
    // With a digest, the same bytes at another path share one id; without one, the bounded
    // absolute path text is the identity instead.
    identity += source_sha256 ? std::string_view(*source_sha256) : source_path_text;
    return _sha256(identity);
}

std::string failure_record_name(std::string_view record_id) {
    return std::string(record_id) + std::string(FAILURE_RECORD_SUFFIX);
}

std::string failure_report_name(std::string_view record_id) {
    return std::string(record_id) + std::string(FAILURE_REPORT_SUFFIX);
}

std::string _canonical_failure_id(std::string_view text) {
    // Refuses before the id is ever joined to a path, so a text such as "../x" never reaches the
    // filesystem.
    if (!is_sha256_hex(text)) refuse("failed-import recovery id must be 64 lowercase hexadecimal characters");
    return std::string(text);
}

FailureRecord _read_failure_record(const std::filesystem::path& record_path) {
    const std::string unsafe = "failed-import recovery record is unsafe or oversized";
    RegularFileRead read;
    try {
        // Links::refuse, together with the Refusal check below, keeps a link or an oversized file
        // from being read as a record.
        read = read_regular_file(record_path, MAX_REPORT_BYTES, Links::refuse);
    } catch (const std::system_error&) {
        // A missing entry is no record of that id either.
        refuse(unsafe);
    }
    if (read.refusal != RegularFileRead::Refusal::none) refuse(unsafe);
    const JsonValue value = json_loads_strict(read.bytes, RECORD_LABEL);

    // A member count of thirteen together with every expected key present means the object holds
    // those keys and nothing else.
    if (!value.is_object() || value.as_object().size() != RECORD_KEYS.size()) {
        refuse("failed-import recovery record has an unexpected schema");
    }
    for (auto key : RECORD_KEYS) {
        if (!value.contains(key)) refuse("failed-import recovery record has an unexpected schema");
    }

    FailureRecord record;
    const JsonValue& schema = *value.find("schema");
    const JsonValue& id = *value.find("record_id");
    if (!schema.is_string() || schema.as_string() != FAILURE_SCHEMA || !id.is_string() ||
        !is_sha256_hex(id.as_string()) || record_path.filename() != failure_record_name(id.as_string())) {
        refuse("failed-import recovery record identity is invalid");
    }
    record.record_id = id.as_string();

    record.command = text_member(value, "command");
    record.retry_kind = text_member(value, "retry_kind");
    record.source_path = text_member(value, "source_path");
    record.error = text_member(value, "error");
    // Members are checked in this order, so the message names the first rule broken; for example,
    // a bad retry kind is reported before a bad source path.
    if (!is_retry_kind(record.retry_kind)) refuse("failed-import recovery retry kind is invalid");
    if (record.source_path.empty() || record.source_path.size() > MAX_FAILURE_PATH_BYTES) {
        refuse("failed-import recovery source path is invalid");
    }

    const JsonValue& digest = *value.find("source_sha256");
    // Null means the source was never hashed; any string must be a full lowercase SHA-256 hex
    // digest.
    if (!digest.is_null() && !(digest.is_string() && is_sha256_hex(digest.as_string()))) {
        refuse("failed-import recovery source digest is invalid");
    }
    if (digest.is_string()) record.source_sha256 = digest.as_string();

    const auto source_bytes = unsigned_member(value, "source_bytes");
    const auto attempts = unsigned_member(value, "attempts");
    const auto first_failed = unsigned_member(value, "first_failed_unix");
    const auto last_failed = unsigned_member(value, "last_failed_unix");
    // Attempts must lie in 1..MAX_FAILURE_ATTEMPTS and are checked before the other counters, so a
    // record with both faults reports the attempt count.
    if (!attempts || *attempts < 1 || *attempts > MAX_FAILURE_ATTEMPTS) {
        refuse("failed-import recovery attempt count is invalid");
    }
    if (!source_bytes || !first_failed || !last_failed) refuse("failed-import recovery numeric metadata is invalid");
    record.source_bytes = *source_bytes;
    record.attempts = *attempts;
    record.first_failed_unix = *first_failed;
    record.last_failed_unix = *last_failed;

    const JsonValue& output = *value.find("output_path");
    if (!output.is_null() && !(output.is_string() && output.as_string().size() <= MAX_FAILURE_PATH_BYTES)) {
        refuse("failed-import recovery output path is invalid");
    }
    if (output.is_string()) record.output_path = output.as_string();

    const JsonValue& report = *value.find("validation_report_file");
    // A report name, when present, can only be this record's own "{record_id}.validation.json", so
    // a record cannot point at another file in the directory.
    if (!report.is_null() && !(report.is_string() && report.as_string() == failure_report_name(record.record_id))) {
        refuse("failed-import recovery report name is invalid");
    }
    if (report.is_string()) record.validation_report_file = report.as_string();
    return record;
}

std::string serialise_failure_record(const FailureRecord& record) {
    std::string text = report_json_text(record.to_json());
    // Keeps every written record within the bound that _read_failure_record reads with, so
    // anything saved can be read back.
    if (text.size() > MAX_REPORT_BYTES) refuse("failed-import recovery metadata exceeds its bound");
    return text;
}

std::uint64_t failure_clock_now() {
    const std::time_t now = std::time(nullptr);
    // A clock at or before the epoch gives 0, since a negative time_t cannot be stored as the
    // unsigned timestamp.
    return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

}  // namespace orvo::manager
