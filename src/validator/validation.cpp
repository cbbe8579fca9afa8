/*
 * Runs the pinned glTF Validator over GLB bytes in a private temporary directory and turns its
 * report into a validation record. StartedValidation splits the work: construction checks the
 * input, verifies the installation and starts the process, keeping any failure instead of
 * throwing. finish waits for the process and removes the directory. It then checks stdout as
 * strict JSON, the report contract and the exit status before building the record. A second finish
 * on the same validation fails with logic_error. _validation_summary reduces a finished record to
 * a flat object of identity fields and counts.
 */
#include "validator/validation.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/bounded_process.hpp"
#include "foundation/file_write.hpp"
#include "foundation/json.hpp"
#include "foundation/private_temp.hpp"
#include "foundation/text.hpp"
#include "validator/bounded_run.hpp"
#include "validator/digest.hpp"
#include "validator/errors.hpp"
#include "validator/pins.hpp"
#include "validator/report_contract.hpp"
#include "validator/strict_json.hpp"
#include "validator/target.hpp"

namespace orvo::validator {
namespace {

namespace fs = std::filesystem;

// The only configuration given to the validator: one newline-terminated line capping its message
// list at the same MAX_ISSUES that the report contract enforces.
std::string validator_configuration() {
    return "max-issues: " + std::to_string(MAX_ISSUES) + "\n";
}

// A key absent here is treated as a programming error (logic_error), not as bad validator output.
const JsonValue& member(const JsonValue& object, std::string_view key) {
    const JsonValue* value = object.find(key);
    if (value == nullptr) throw std::logic_error("validation record lacks " + std::string(key));
    return *value;
}

// Line boundaries of the platform's text splitting: LF, VT, FF, CR, FS, GS, RS, NEL, LS, PS.
bool is_line_break(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

JsonValue build_record(std::string payload_sha256, const JsonValue& build_manifest, JsonValue report) {
    // numErrors was already checked as a non-negative integer, so sign zero means no errors and
    // any positive count makes the record invalid.
    const bool valid = member(member(report, "issues"), "numErrors").integer_sign() == 0;
    JsonValue validator = JsonValue::object();
    validator.set("version", VALIDATOR_VERSION);
    validator.set("commit", VALIDATOR_COMMIT);
    // These four fields are copied as found in the build manifest; a missing one raises
    // logic_error through member.
    for (std::string_view key : {"target", "distribution", "build_executable_sha256", "executable_sha256"}) {
        validator.set(key, member(build_manifest, key));
    }
    validator.set("max_issues", MAX_ISSUES);
    JsonValue record = JsonValue::object();
    record.set("schema", ADAPTER_SCHEMA);
    record.set("source_sha256", std::move(payload_sha256));
    record.set("valid", valid);
    record.set("validator", std::move(validator));
    record.set("report", std::move(report));
    return record;
}

}  // namespace

// Trims whitespace at both ends, then keeps the text after the last line break inside the trimmed
// range. Example: "warn\nfatal: bad" gives "fatal: bad", text without a break is returned whole
// after trimming, and empty input gives an empty string.
std::string _stderr_last_line(std::string_view stderr_bytes) {
    std::u32string text = decode_utf8_lossy(stderr_bytes);
    std::size_t end = text.size();
    while (end > 0 && is_whitespace_code_point(text[end - 1])) --end;
    std::size_t begin = 0;
    while (begin < end && is_whitespace_code_point(text[begin])) ++begin;
    std::size_t line_start = begin;
    for (std::size_t i = begin; i < end; ++i) {
        // line_start moves past each break it meets, so it ends just after the last one.
        if (is_line_break(text[i])) line_start = i + 1;
    }
    return encode_utf8(std::u32string_view(text).substr(line_start, end - line_start));
}

namespace {

// The checks of a finished run's output, in their fixed order (report JSON, report contract, exit status,
// agreement of status and report), and the record with its serialised bound.
JsonValue record_of_run(const BoundedRunResult& run, std::string payload_sha256, const JsonValue& build_manifest) {
    // The report is parsed and checked before the exit status, so malformed output is reported as
    // such even when the validator also exited with an unexpected status.
    JsonValue report = _json_loads_strict(run.stdout_bytes, REPORT_LABEL);
    _validate_report(report);
    // Only 0 and 1 are accepted; any other status is reported with the last stderr line when there
    // is one, as in "glTF Validator exited 2: <line>".
    if (run.status != 0 && run.status != 1) {
        std::string last_line = _stderr_last_line(run.stderr_bytes);
        throw ValidatorError("glTF Validator exited " + std::to_string(run.status) +
                             (last_line.empty() ? "" : ": " + last_line));
    }
    const bool has_errors = member(member(report, "issues"), "numErrors").integer_sign() != 0;
    // Status 1 must come with a nonzero error count, and status 0 with a zero count.
    if ((run.status == 1) != has_errors) throw ValidatorError("glTF Validator exit status disagrees with its report");

    JsonValue record = build_record(std::move(payload_sha256), build_manifest, std::move(report));
    // The bound applies to the canonical text of the whole record, which adds the validator fields
    // to the report, so a report within its own limits can still exceed it.
    if (report_json_text(record).size() > MAX_REPORT_BYTES) {
        throw ValidatorError("canonical glTF Validator report exceeds its bound");
    }
    return record;
}

}  // namespace

// State of one validation between start and finish. payload is only a view, so the caller's bytes
// must outlive finish, which hashes them.
struct StartedValidation::Run {
    std::string_view payload;
    JsonValue build_manifest;
    int timeout_seconds = VALIDATION_TIMEOUT_SECONDS;
    // Declared before the process, so that a run still going is stopped and reaped before its directory goes.
    std::unique_ptr<PrivateTempDir> directory;
    std::unique_ptr<BoundedProcess> process;
    // A failure before the validator ran, kept for finish().
    std::exception_ptr failure;

    // Writes the model and the configuration into a fresh private directory and starts the validator there.
    void start(const fs::path& executable) {
        directory = std::make_unique<PrivateTempDir>(VALIDATION_TEMP_PREFIX);
        // The validator reads these within this run and they go with the directory: no sync needed.
        write_scratch_file(directory->path() / MODEL_FILE_NAME, payload);
        write_scratch_file(directory->path() / CONFIG_FILE_NAME, validator_configuration());
        const std::vector<std::string> arguments = {executable.string(),
                                                    "--stdout",
                                                    "--validate-resources",
                                                    "--no-write-timestamp",
                                                    "--no-absolute-path",
                                                    "--no-messages",
                                                    "--config",
                                                    std::string(CONFIG_FILE_NAME),
                                                    std::string(MODEL_FILE_NAME)};
        process = std::make_unique<BoundedProcess>(_bounded_request(arguments, directory->path(), timeout_seconds));
    }

    // Keeps the failure that ended the start and leaves nothing running or on disk.
    void keep_failure() {
        // Called only from catch blocks, so current_exception holds the failure being handled.
        failure = std::current_exception();
        // The process goes first, as in the member order, so nothing still runs when its directory
        // is removed.
        process.reset();
        directory.reset();
    }
};

StartedValidation::StartedValidation(std::string_view payload, const std::optional<fs::path>& validator,
                                     const std::optional<fs::path>& manifest)
    : run_(std::make_unique<Run>()) {
    run_->payload = payload;
    // Failures here, including the empty and oversized input checks, are kept by keep_failure, so
    // they surface from finish and not from the constructor.
    try {
        if (payload.empty()) throw ValidatorError("GLB input must be non-empty bytes");
        if (payload.size() > MAX_GLB_BYTES) {
            throw ValidatorError("GLB input exceeds " + std::to_string(MAX_GLB_BYTES) + " bytes");
        }
        const Installation installation = resolve_installation(validator, manifest);
        run_->build_manifest = verify_installation(installation.executable, installation.manifest);
        run_->start(installation.executable);
    } catch (...) {
        run_->keep_failure();
    }
}

StartedValidation::StartedValidation(std::unique_ptr<Run> run) : run_(std::move(run)) {}
StartedValidation::StartedValidation(StartedValidation&&) noexcept = default;
StartedValidation& StartedValidation::operator=(StartedValidation&&) noexcept = default;
StartedValidation::~StartedValidation() = default;

JsonValue StartedValidation::finish() {
    Run& run = *run_;
    // exchange clears the kept failure, so a second finish after a failed start reaches the
    // logic_error below.
    if (run.failure) std::rethrow_exception(std::exchange(run.failure, nullptr));
    if (!run.process) throw std::logic_error("a started validation is finished once");
    // The record's digest is taken while the validator still works on its copy.
    std::string payload_sha256 = sha256_bytes(run.payload);
    BoundedRunResult finished;
    {
        // A failed run leaves through the directory's destructor, which removes it.
        const std::unique_ptr<PrivateTempDir> directory = std::move(run.directory);
        BoundedProcessResult outcome;
        try {
            // If wait throws, the process is reset here and the directory is then destroyed at the
            // end of the block.
            outcome = run.process->wait();
        } catch (...) {
            run.process.reset();
            throw;
        }
        run.process.reset();
        // If this conversion throws, the explicit remove is skipped and the directory's destructor
        // does the removal.
        finished = _bounded_outcome(std::move(outcome), run.timeout_seconds);
        directory->remove();
    }
    // The report checks run only after the directory is gone, so a rejected report leaves no
    // scratch files behind.
    return record_of_run(finished, std::move(payload_sha256), run.build_manifest);
}

// Skips the input size checks and the installation lookup: the executable and manifest are used as
// given, and timeout_seconds replaces VALIDATION_TIMEOUT_SECONDS.
StartedValidation _start_with_installation(std::string_view payload, const fs::path& executable,
                                           const JsonValue& build_manifest, int timeout_seconds) {
    auto run = std::make_unique<StartedValidation::Run>();
    run->payload = payload;
    run->build_manifest = build_manifest;
    run->timeout_seconds = timeout_seconds;
    try {
        run->start(executable);
    } catch (...) {
        run->keep_failure();
    }
    return StartedValidation(std::move(run));
}

JsonValue _validate_with_installation(std::string_view payload, const fs::path& executable,
                                      const JsonValue& build_manifest, int timeout_seconds) {
    return _start_with_installation(payload, executable, build_manifest, timeout_seconds).finish();
}

JsonValue validate_glb_bytes(std::string_view payload, const std::optional<fs::path>& validator,
                             const std::optional<fs::path>& manifest) {
    return StartedValidation(payload, validator, manifest).finish();
}

// Every field is read through member, so a record lacking any of them raises logic_error; the
// counts and the truncated flag are copied from the embedded report unchanged.
JsonValue _validation_summary(const JsonValue& record) {
    const JsonValue& validator = member(record, "validator");
    const JsonValue& issues = member(member(record, "report"), "issues");
    JsonValue summary = JsonValue::object();
    summary.set("schema", member(record, "schema"));
    summary.set("source_sha256", member(record, "source_sha256"));
    summary.set("validator_version", member(validator, "version"));
    summary.set("validator_commit", member(validator, "commit"));
    summary.set("validator_target", member(validator, "target"));
    summary.set("validator_sha256", member(validator, "executable_sha256"));
    summary.set("errors", member(issues, "numErrors"));
    summary.set("warnings", member(issues, "numWarnings"));
    summary.set("infos", member(issues, "numInfos"));
    summary.set("hints", member(issues, "numHints"));
    summary.set("diagnostics_truncated", member(issues, "truncated"));
    return summary;
}

}  // namespace orvo::validator
