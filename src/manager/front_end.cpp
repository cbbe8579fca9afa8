#include "manager/front_end.hpp"

#include <optional>
#include <system_error>

#include "foundation/errors.hpp"
#include "foundation/json.hpp"
#include "foundation/os_error.hpp"
#include "manager/contract_failure.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/failure_recording.hpp"
#include "manager/layout_names.hpp"
#include "manager/operations.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

namespace {

// "a//b/./c" and "a/b/c" are the same lexical path; ".." stays as it is.
std::vector<std::string> lexical_components(const std::string& path, bool& absolute) {
    absolute = path.starts_with("/");
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".") parts.push_back(part);
        at = slash + 1;
    }
    return parts;
}

// The last lexical component: the entry a result file path names inside its parent.
std::string lexical_file_name(const fs::path& path) {
    bool absolute = false;
    auto parts = lexical_components(path.string(), absolute);
    return parts.empty() ? std::string() : parts.back();
}

// Prepares and locks the directory and asks the recorder for a record; never changes the command's outcome.
void run_recording_hook(const Invocation& invocation, const std::exception& failure, JsonValue& result) {
    try {
        fs::path resolved = _prepare_directory(*invocation.directory);
        auto summary = _locked(resolved, [&] { return _record_import_failure(resolved, invocation, failure); });
        if (summary) result.set("failed_import", std::move(*summary));
    } catch (const std::exception& recording_failure) {
        auto message = contract_failure_message(recording_failure);
        result.set("recovery_error", message ? *message : std::string(recording_failure.what()));
    }
}

JsonValue failure_result(const std::string& message) {
    return JsonValue::object({{"ok", false}, {"error", message}});
}

}  // namespace

bool _result_file_inside(const fs::path& directory, const fs::path& result_file) {
    bool directory_absolute = false, file_absolute = false;
    auto directory_parts = lexical_components(directory.string(), directory_absolute);
    auto file_parts = lexical_components(result_file.string(), file_absolute);
    if (file_parts.empty()) return false;
    file_parts.pop_back();
    return directory_absolute == file_absolute && directory_parts == file_parts;
}

int run_front_end(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return run_front_end(args, out, err, run_operation);
}

int run_front_end(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const OperationRunner& run_command) {
    Invocation invocation;
    try {
        invocation = parse_command_line(args);
    } catch (const UsageError& usage) {
        err << usage_text() << "orvo-character: error: " << usage.what() << "\n";
        return EXIT_FAILED;
    }
    if (invocation.help) {
        out << (invocation.command ? command_help_text(*invocation.command) : help_text());
        return EXIT_OK;
    }

    JsonValue result;
    int status = EXIT_OK;
    if (invocation.command->directory_required && !invocation.directory) {
        // Nothing to record into: the hook does not run.
        result = failure_result("--directory is required for this command");
        status = EXIT_FAILED;
    } else {
        try {
            result = run_command(invocation);
            result.set("ok", true);
        } catch (const std::exception& failure) {
            auto message = contract_failure_message(failure);
            result = failure_result(message ? *message : "internal error: " + std::string(failure.what()));
            status = EXIT_FAILED;
            if (message && invocation.directory) run_recording_hook(invocation, failure, result);
        }
    }

    const std::string text = report_json_text(result);
    out << text;
    out.flush();

    if (invocation.result_file) {
        try {
            if (!invocation.directory || !_result_file_inside(*invocation.directory, *invocation.result_file)) {
                throw ManagerError("result file must be directly inside the character directory");
            }
            // The result file is replaced without the lock, so it must never land on one of the directory's own
            // entries: a cache, a retained source or record, another run's lock or a removal in progress.
            if (belongs_to_directory_layout(lexical_file_name(*invocation.result_file))) {
                throw ManagerError("result file name belongs to the character directory's own files");
            }
            _write_atomic(*invocation.result_file, text);
        } catch (const std::exception& failure) {
            auto message = contract_failure_message(failure);
            // Compact, exactly these two keys in this order.
            out << "{\"ok\": false, \"error\": "
                << json_string_literal("could not write launcher result: " +
                                       (message ? *message : std::string(failure.what())))
                << "}\n";
            status = EXIT_FAILED;
        }
    }
    return status;
}

}  // namespace orvo::manager
