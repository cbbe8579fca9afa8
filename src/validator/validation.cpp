#include "validator/validation.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "validator/bounded_run.hpp"
#include "validator/digest.hpp"
#include "validator/errors.hpp"
#include "validator/pins.hpp"
#include "validator/posix_file.hpp"
#include "validator/report_contract.hpp"
#include "validator/strict_json.hpp"
#include "validator/target.hpp"

namespace orvo::validator {
namespace {

using orvo::JsonValue;
namespace fs = std::filesystem;

// The fresh private temporary directory of one run; removed with its contents on every path.
class RunDirectory {
   public:
    RunDirectory() {
        std::string pattern = (fs::temp_directory_path() / (std::string(VALIDATION_TEMP_PREFIX) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw_system_error("cannot create temporary directory", pattern, errno);
        path_ = pattern;
    }
    ~RunDirectory() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    const fs::path& path() const { return path_; }
    // Removes it now; an operating-system error propagates.
    void remove() {
        fs::remove_all(path_);
        path_.clear();
    }

   private:
    fs::path path_;
};

// Creates a new file (never over an existing entry) with the given bytes.
void write_new_file(const fs::path& path, std::string_view bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file) throw_system_error("cannot create file", path, errno);
    write_all(file, path, bytes);
    if (::close(file.release()) != 0) throw_system_error("cannot write file", path, errno);
}

std::string validator_configuration() {
    return "max-issues: " + std::to_string(MAX_ISSUES) + "\n";
}

const JsonValue& member(const JsonValue& object, std::string_view key) {
    const JsonValue* value = object.find(key);
    if (value == nullptr) throw std::logic_error("validation record lacks " + std::string(key));
    return *value;
}

// Line boundaries of the platform's text splitting: LF, VT, FF, CR, FS, GS, RS, NEL, LS, PS.
bool is_line_break(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

JsonValue build_record(std::string_view payload, const JsonValue& build_manifest, JsonValue report) {
    const bool valid = member(member(report, "issues"), "numErrors").integer_sign() == 0;
    JsonValue validator = JsonValue::object();
    validator.set("version", VALIDATOR_VERSION);
    validator.set("commit", VALIDATOR_COMMIT);
    for (std::string_view key : {"target", "distribution", "build_executable_sha256", "executable_sha256"}) {
        validator.set(key, member(build_manifest, key));
    }
    validator.set("max_issues", MAX_ISSUES);
    JsonValue record = JsonValue::object();
    record.set("schema", ADAPTER_SCHEMA);
    record.set("source_sha256", sha256_bytes(payload));
    record.set("valid", valid);
    record.set("validator", std::move(validator));
    record.set("report", std::move(report));
    return record;
}

}  // namespace

std::string _stderr_last_line(std::string_view stderr_bytes) {
    std::u32string text = decode_utf8_lossy(stderr_bytes);
    std::size_t end = text.size();
    while (end > 0 && is_whitespace_code_point(text[end - 1])) --end;
    std::size_t begin = 0;
    while (begin < end && is_whitespace_code_point(text[begin])) ++begin;
    std::size_t line_start = begin;
    for (std::size_t i = begin; i < end; ++i) {
        if (is_line_break(text[i])) line_start = i + 1;
    }
    return encode_utf8(std::u32string_view(text).substr(line_start, end - line_start));
}

JsonValue _validate_with_installation(std::string_view payload, const fs::path& executable,
                                      const JsonValue& build_manifest, int timeout_seconds) {
    BoundedRunResult run;
    {
        RunDirectory directory;
        write_new_file(directory.path() / MODEL_FILE_NAME, payload);
        write_new_file(directory.path() / CONFIG_FILE_NAME, validator_configuration());
        const std::vector<std::string> arguments = {executable.string(),
                                                    "--stdout",
                                                    "--validate-resources",
                                                    "--no-write-timestamp",
                                                    "--no-absolute-path",
                                                    "--no-messages",
                                                    "--config",
                                                    std::string(CONFIG_FILE_NAME),
                                                    std::string(MODEL_FILE_NAME)};
        // A failed run leaves through the directory's destructor, which removes it.
        run = _run_bounded(arguments, directory.path(), timeout_seconds);
        directory.remove();
    }

    JsonValue report = _json_loads_strict(run.stdout_bytes, REPORT_LABEL);
    _validate_report(report);
    if (run.status != 0 && run.status != 1) {
        std::string last_line = _stderr_last_line(run.stderr_bytes);
        throw ValidatorError("glTF Validator exited " + std::to_string(run.status) +
                             (last_line.empty() ? "" : ": " + last_line));
    }
    const bool has_errors = member(member(report, "issues"), "numErrors").integer_sign() != 0;
    if ((run.status == 1) != has_errors) throw ValidatorError("glTF Validator exit status disagrees with its report");

    JsonValue record = build_record(payload, build_manifest, std::move(report));
    if (report_json_text(record).size() > MAX_REPORT_BYTES) {
        throw ValidatorError("canonical glTF Validator report exceeds its bound");
    }
    return record;
}

JsonValue validate_glb_bytes(std::string_view payload, const std::optional<fs::path>& validator,
                             const std::optional<fs::path>& manifest) {
    if (payload.empty()) throw ValidatorError("GLB input must be non-empty bytes");
    if (payload.size() > MAX_GLB_BYTES) {
        throw ValidatorError("GLB input exceeds " + std::to_string(MAX_GLB_BYTES) + " bytes");
    }
    const Installation installation = resolve_installation(validator, manifest);
    const JsonValue build_manifest = verify_installation(installation.executable, installation.manifest);
    return _validate_with_installation(payload, installation.executable, build_manifest);
}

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
