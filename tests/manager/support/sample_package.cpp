/*
 * Builds packages from the sample character, reads members back out of package archives, redirects
 * TMPDIR, and runs the tool either as a child process or inside this process. Both runners fill a
 * ToolRun with the exit status, the raw standard output and the first pretty-printed JSON object
 * found in that output. error_of then reads that object's "error" member. run_tool calls
 * use_shipped_validator before every in-process run, so the variable it sets stays in this
 * process's environment afterwards.
 */
#include "manager/support/sample_package.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "foundation/json.hpp"
#include "manager/front_end.hpp"
#include "probe/constants.hpp"
#include "probe/package/package_build.hpp"
#include "probe/zip/zip_reader.hpp"
#include "support/paths.hpp"

// Declared here so that run_program can copy the running process's environment for the child.
extern char** environ;

namespace orvo::test {
namespace fs = std::filesystem;

fs::path sample_character_dir() {
    return source_dir() / "examples" / "sample-walker";
}

// The manifest is parsed strictly, edited in memory and written into a temporary folder, because
// build_package takes a manifest path. The model, license and portrait are still read from the
// sample folder. The TempDir is destroyed only when this function returns, after the build has
// finished.
void build_sample_package(const fs::path& output, const std::function<void(JsonValue&)>& edit, const fs::path& model) {
    const fs::path sample = sample_character_dir();
    JsonValue manifest = json_loads_strict(read_file(sample / "manifest.json"), "manifest");
    if (edit) edit(manifest);
    TempDir temp;
    write_file(temp / "manifest.json", _json_bytes(manifest));
    // Only the identity schemas carry a portrait, so an edit down to v1 or v2 builds without one.
    std::optional<fs::path> portrait;
    // A missing or non-string schema counts as a non-identity schema, so no portrait is passed.
    const JsonValue* schema = manifest.find("schema");
    if (schema != nullptr && schema->is_string() && probe::contains(probe::IDENTITY_SCHEMAS, schema->as_string())) {
        portrait = sample / "portrait.png";
    }
    // An empty model path, the default, selects the sample's own model.glb.
    probe::build_package(model.empty() ? sample / "model.glb" : model, temp / "manifest.json", sample / "LICENSE.txt",
                         output, std::nullopt, portrait);
}

// Scans the entries in archive order and returns the first whose name matches exactly. A missing
// member yields the "<absent>" marker instead of an exception, so a test can compare it with
// EXPECT_EQ.
std::string package_member(const std::string& package, std::string_view name) {
    probe::ZipReader reader(package);
    for (const auto& entry : reader.entries()) {
        if (entry.name == name) return reader.read_declared(entry);
    }
    return "<absent>";
}

// create_directory does nothing when the folder already exists, and the third setenv argument
// overwrites any TMPDIR already set.
RedirectedTmpdir::RedirectedTmpdir(const fs::path& folder) : folder_(folder) {
    fs::create_directory(folder_);
    ::setenv("TMPDIR", folder_.c_str(), 1);
}

// Removes TMPDIR altogether; a value it held before construction is not put back.
RedirectedTmpdir::~RedirectedTmpdir() {
    ::unsetenv("TMPDIR");
}

// std::filesystem throws here if the folder no longer exists.
bool RedirectedTmpdir::left_empty() const {
    return fs::is_empty(folder_);
}

void use_shipped_validator() {
    const std::string validator = (binary_dir() / "validators" / "gltf_validator").string();
    ::setenv("ORVO_GLTF_VALIDATOR", validator.c_str(), 1);
}

namespace {

// Takes the text up to the first newline-brace-newline, which is the closing line of a top-level
// object printed with its brace at column zero, and parses that prefix. For "{\n  \"ok\":
// true\n}\n{...}" the prefix ends after the first "}\n", because end + 3 covers "\n}\n". Empty
// output, or an object printed on one line, has no such marker and gives a default (null)
// JsonValue.
JsonValue first_object(const std::string& out) {
    auto end = out.find("\n}\n");
    if (end == std::string::npos) return {};
    return json_loads_strict(out.substr(0, end + 3));
}

}  // namespace

ToolRun run_program(const fs::path& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& environment) {
    // Extra variables are appended after the inherited ones instead of replacing them, so a key
    // present in both appears twice in the child's environment.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    for (const auto& [key, value] : environment) env_strings.push_back(key + "=" + value);
    std::vector<char*> envp;
    // envp and argv hold pointers into env_strings and argv_strings, so those vectors must stay
    // unchanged until posix_spawn has returned.
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    // Both pipe ends are close-on-exec, so neither leaks into the child. dup2 onto descriptor 1
    // makes a fresh descriptor without that flag, so only the child's standard output stays
    // connected; standard error is not redirected.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    pid_t pid = 0;
    // posix_spawn does no PATH search, so program must be a usable path.
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    // The parent's write end was closed just above. Once the child exits, the read below therefore
    // reaches end of file instead of blocking.
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        throw std::runtime_error("cannot run " + program.string());
    }
    ToolRun run;
    // Output is drained in 64 KiB reads until end of file; a read error (-1) also ends collection
    // with whatever was gathered.
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        run.out.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    // The pipe is read to its end before waitpid, so a child that prints more than the pipe holds
    // cannot stall waiting for a reader.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by signal 9 reports 128 + 9 = 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.result = first_object(run.out);
    return run;
}

// When the result is not an object, such as the null left by output without a JSON object, or has
// no "error", this yields "no error: " followed by the raw output. A failed expectation then shows
// what was printed.
std::string error_of(const ToolRun& run) {
    const JsonValue* error = run.result.is_object() ? run.result.find("error") : nullptr;
    return error != nullptr ? error->as_string() : "no error: " + run.out;
}

// Runs the front end with string streams in place of the real streams. What it writes to err is
// dropped, and status is the front end's return value.
ToolRun run_tool(const std::vector<std::string>& args) {
    use_shipped_validator();
    std::ostringstream out, err;
    ToolRun run;
    run.status = manager::run_front_end(args, out, err);
    run.out = out.str();
    run.result = first_object(run.out);
    return run;
}

}  // namespace orvo::test
