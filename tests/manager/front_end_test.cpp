/*
 * Drives run_front_end with argument lists and string streams, then checks the exit status, the
 * JSON printed on standard output, the usage text on standard error and what the character
 * directory looks like afterwards. The run and parsed helpers wrap one call and a strict parse of
 * its output. The tests cover the tool-info contract and when --directory is needed. They also
 * show that usage errors return before the recording hook while failed commands go through it, and
 * how each kind of thrown error is classified. The rest checks the --result-file mirror and its
 * refusals, the lexical containment rule, and the launcher hex decoders with their per-field byte
 * limits.
 */
#include "manager/front_end.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "compiler/errors.hpp"
#include "foundation/errors.hpp"
#include "foundation/json.hpp"
#include "foundation/os_error.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/launcher_fields.hpp"
#include "manager/layout_names.hpp"
#include "probe/errors.hpp"
#include "support/paths.hpp"
#include "validator/errors.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Everything one front-end run leaves behind: its exit status and both captured streams.
struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Uses the overload without an injected operation, so the real commands run; both streams are
// captured whole so tests can compare exact bytes.
RunResult run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = run_front_end(args, out, err);
    return {status, out.str(), err.str()};
}

// Strict parsing means standard output must hold exactly one JSON document, so a test that expects
// a trailing fallback line strips it before calling this.
JsonValue parsed(const RunResult& result) {
    return json_loads_strict(result.out);
}

TEST(FrontEnd, ToolInfoReportsTheContractAndTouchesNothing) {
    TempDir temp;
    auto untouched = temp / "not-created";
    // The directory named here does not exist and must still not exist afterwards, so tool-info
    // never prepares or records anything in it.
    auto result = run({"--directory", untouched.string(), "tool-info"});
    EXPECT_EQ(result.status, EXIT_OK);
    auto info = parsed(result);
    EXPECT_EQ(info.find("schema")->as_string(), "orvo-character-importer-info-v1");
    EXPECT_EQ(info.find("manager_schema")->as_string(), "orvo-character-install-v1");
    EXPECT_EQ(info.find("compiler_id")->as_string(), "orvo-character-compiler/9");
    EXPECT_TRUE(info.find("frozen")->is_bool());
    EXPECT_TRUE(info.find("runtime_version")->is_string());
    EXPECT_TRUE(info.find("ok")->as_bool());
    // The six keys checked above are the whole object, so adding a key to the contract fails here.
    EXPECT_EQ(info.as_object().size(), 6u);
    EXPECT_FALSE(fs::exists(untouched));
    // The printed bytes are the canonical rendering of the same object, not just an equivalent
    // JSON text.
    EXPECT_EQ(result.out, report_json_text(info));
}

TEST(FrontEnd, DirectoryIsRequiredExceptForThreeCommands) {
    // A missing --directory is reported as a JSON error on standard output, unlike the usage
    // errors below, which go to standard error.
    auto result = run({"list"});
    EXPECT_EQ(result.status, EXIT_FAILED);
    EXPECT_EQ(result.out, "{\n  \"error\": \"--directory is required for this command\",\n  \"ok\": false\n}\n");
    EXPECT_TRUE(result.err.empty());
    // inspect needs no directory: it fails for its own reason, and nothing is recorded anywhere.
    auto inspect = run({"inspect", "missing.orvochar"});
    EXPECT_EQ(inspect.status, EXIT_FAILED);
    // The inspect failure must be its own, so its message must not mention --directory at all.
    EXPECT_EQ(parsed(inspect).find("error")->as_string().find("--directory"), std::string::npos);
}

TEST(FrontEnd, UsageErrorsPrintNothingOnStandardOutput) {
    TempDir temp;
    const std::string dir = (temp / "chars").string();
    // Each case is malformed on the command line: no command, an option without its value, an
    // unknown option or command, a wrong argument count, or a value that does not parse as the
    // number or profile its position needs. The final build-raw-glb case fails on the non-numeric
    // last argument, which makes numeric parsing a usage error, while hex-field failures are JSON
    // errors.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--directory", dir},
        {"--directory"},
        {"--bogus", "x", "list"},
        {"--directory", dir, "frobnicate"},
        {"--directory", dir, "install"},
        {"--directory", dir, "install", "a", "b"},
        {"--directory", dir, "list", "extra"},
        {"--directory", dir, "revise-identity", "abc", "p.png", "red", "0", "0"},
        {"--directory", dir, "revise-identity", "abc", "p.png", "1.5", "0", "0"},
        {"--directory", dir, "generate-lods", "a.glb", "b.glb", std::string(64, 'a'), "extreme"},
        {"--directory", dir, "revise-profile", "abc", "alder"},
        {"--directory", dir, "build-raw-glb", "61", "61", "61", "61", "61", "61", "61", "61", "2b78", "61", "61", "61",
         std::string(64, 'a'), "5", "tall"},
    };
    for (const auto& args : cases) {
        auto result = run(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        // The joined argument list labels which case failed.
        EXPECT_EQ(result.status, EXIT_FAILED) << joined;
        EXPECT_TRUE(result.out.empty()) << joined;
        EXPECT_NE(result.err.find("usage: orvo-character"), std::string::npos) << joined;
    }
    // Not one of the cases created the directory, so usage errors return before the recording hook
    // can prepare it.
    EXPECT_FALSE(fs::exists(temp / "chars"));  // no record, no directory
}

TEST(FrontEnd, FailedCommandRunsTheRecordingHook) {
    TempDir temp;
    auto dir = temp / "chars";
    // Removing an unknown id from a directory that does not exist yet fails as a command, which
    // still runs the recording hook.
    auto result = run({"--directory", dir.string(), "remove", "abc"});
    EXPECT_EQ(result.status, EXIT_FAILED);
    auto object = parsed(result);
    EXPECT_EQ(object.find("error")->as_string(), "no regular installed files matched that character id");
    // The hook succeeded here, so no recovery_error key is added.
    EXPECT_EQ(object.find("recovery_error"), nullptr);
    // The hook prepared the directory and released its lock.
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(fs::exists(dir / std::string(LOCK_NAME)));

    // Another run holding the lock: the command fails with the lock message, and the recording hook's own
    // failure to take the lock shows up as "recovery_error".
    test::write_file(dir / std::string(LOCK_NAME), "pid=1\n");
    // The lock file written above stays in place, so the command and the hook each find it held
    // and both report the same message.
    auto locked = parsed(run({"--directory", dir.string(), "remove", "abc"}));
    EXPECT_EQ(locked.find("error")->as_string(), std::string(LOCK_HELD_MESSAGE));
    EXPECT_EQ(locked.find("recovery_error")->as_string(), std::string(LOCK_HELD_MESSAGE));

    // A directory that is a file: the hook's own failure is reported beside the error.
    test::write_file(temp / "file", "");
    // With --directory naming a regular file, the hook fails with an operating-system error,
    // rendered in the "[Errno N]" style with errno 17.
    auto on_file = parsed(run({"--directory", (temp / "file").string(), "clean"}));
    EXPECT_NE(on_file.find("recovery_error")->as_string().find("[Errno 17]"), std::string::npos);
}

// Every kind of failure an operation can raise, thrown through the real front end: the contract's kinds are
// reported with their own message and go through the recording hook; anything else is an internal fault,
// reported as such and never recorded.
TEST(FrontEnd, ReportsContractFailuresAndInternalFaults) {
    // The kind labels the per-case directory and failure messages, raise throws the error, error
    // is the expected printed message, and contract says whether the hook must have run.
    struct Case {
        const char* kind;
        std::function<void()> raise;
        std::string error;
        bool contract;
    };
    const Case cases[] = {
        {"ProbeError", [] { throw probe::ProbeError("manifest.json is not a JSON object"); },
         "manifest.json is not a JSON object", true},
        {"JsonRefusal",
         [] { throw JsonRefusal("manifest.json has duplicate key 'id'", JsonRefusal::Kind::duplicate_key, "id"); },
         "manifest.json has duplicate key 'id'", true},
        {"JsonSyntaxError", [] { throw JsonSyntaxError("Expecting value: line 3 column 5 (char 17)", 3, 5, 17); },
         "Expecting value: line 3 column 5 (char 17)", true},
        {"ZipReaderError", [] { throw probe::ZipReaderError("Bad CRC-32 for file 'model.glb'"); },
         "Bad CRC-32 for file 'model.glb'", true},
        {"CompileError", [] { throw compiler::CompileError("skin joint count exceeds 256"); },
         "skin joint count exceeds 256", true},
        {"ValidatorError", [] { throw validator::ValidatorError("pinned glTF validator is not installed"); },
         "pinned glTF validator is not installed", true},
        {"ManagerError", [] { throw ManagerError("character 'abc' is not installed"); },
         "character 'abc' is not installed", true},
        // The validation record goes to the recorder, never into the printed object.
        {"ImportValidationError",
         [] {
             // The record passed here must not leak into the printed object, which the exact
             // comparison below enforces.
             throw ImportValidationError("model failed glTF validation",
                                         JsonValue::object({{"schema", "orvo-gltf-validation-v1"}}));
         },
         "model failed glTF validation", true},
        {"filesystem_error", [] { throw_os_error(ENOENT, "/nowhere/abc.orvochar"); },
         "[Errno 2] No such file or directory: '/nowhere/abc.orvochar'", true},
        {"system_error", [] { throw std::system_error(EACCES, std::system_category()); },
         "[Errno 13] Permission denied", true},
        {"invalid_argument", [] { throw std::invalid_argument("stoi"); }, "internal error: stoi", false},
        {"runtime_error", [] { throw std::runtime_error("unexpected state"); }, "internal error: unexpected state",
         false},
        {"logic_error", [] { throw std::logic_error("broken invariant"); }, "internal error: broken invariant", false},
    };
    TempDir temp;
    for (const auto& c : cases) {
        // A directory that does not exist yet: only the recording hook would prepare it.
        const auto dir = temp / c.kind;
        std::ostringstream out, err;
        // The four-argument overload swaps the operation for this lambda, so parsing and the
        // recording hook around it are real and only the failure is simulated.
        const int status = run_front_end({"--directory", dir.string(), "list"}, out, err,
                                         [&](const Invocation& invocation) -> JsonValue {
                                             // The argument list was parsed into the list command
                                             // before the operation was invoked.
                                             EXPECT_EQ(invocation.command->name, "list");
                                             c.raise();
                                             // Never reached, since every case's raise throws; the
                                             // return only satisfies the lambda's result type.
                                             return JsonValue::object();
                                         });
        EXPECT_EQ(status, EXIT_FAILED) << c.kind;
        // The printed object holds only error and ok, so nothing from the hook or the thrown
        // error's payload appears. Non-contract faults get the "internal error: " prefix.
        EXPECT_EQ(out.str(), report_json_text(JsonValue::object({{"error", c.error}, {"ok", false}}))) << c.kind;
        EXPECT_TRUE(err.str().empty()) << c.kind;
        // The directory exists only when the hook ran, which shows that contract failures are
        // recorded and internal faults are not.
        EXPECT_EQ(fs::is_directory(dir), c.contract) << c.kind;
        // Whether or not the hook ran, no lock is left behind.
        EXPECT_FALSE(fs::exists(dir / std::string(LOCK_NAME))) << c.kind;
    }
}

TEST(FrontEnd, ResultFileMirrorsTheOutputOrFallsBack) {
    TempDir temp;
    auto dir = temp / "chars";
    fs::create_directory(dir);
    // A result file directly inside the character directory receives the same bytes as standard
    // output.
    auto inside = run({"--directory", dir.string(), "--result-file", (dir / "result.json").string(), "tool-info"});
    EXPECT_EQ(inside.status, EXIT_OK);
    EXPECT_EQ(test::read_file(dir / "result.json"), inside.out);

    // The fallback is one compact JSON line, unlike the indented report, and it is appended after
    // the normal output.
    const std::string fallback =
        "{\"ok\": false, \"error\": \"could not write launcher result: result file must be directly inside the "
        "character directory\"}\n";
    // For a result file outside the directory, the tool-info report is still printed, but the run
    // fails and the fallback line follows it.
    auto elsewhere = run({"--directory", dir.string(), "--result-file", (temp / "result.json").string(), "tool-info"});
    EXPECT_EQ(elsewhere.status, EXIT_FAILED);
    EXPECT_TRUE(elsewhere.out.ends_with("}\n" + fallback));
    // Stripping the fallback leaves the untouched tool-info report, whose ok is still true.
    EXPECT_TRUE(parsed(RunResult{0, elsewhere.out.substr(0, elsewhere.out.size() - fallback.size()), ""})
                    .find("ok")
                    ->as_bool());
    // Nothing was written at the refused location.
    EXPECT_FALSE(fs::exists(temp / "result.json"));

    // Without --directory there is nothing to be inside, so any result file falls back.
    auto without_directory = run({"--result-file", (dir / "r.json").string(), "tool-info"});
    EXPECT_EQ(without_directory.status, EXIT_FAILED);
    EXPECT_TRUE(without_directory.out.ends_with(fallback));

    // "." with a bare file name, relative to the working directory.
    auto previous = fs::current_path();
    // The working directory is changed so that "." and a bare name refer to dir, and it is
    // restored right after the run, before any check.
    fs::current_path(dir);
    auto relative = run({"--directory", ".", "--result-file", "bare.json", "tool-info"});
    fs::current_path(previous);
    EXPECT_EQ(relative.status, EXIT_OK);
    // A bare file name counts as directly inside ".", so the file is written in dir.
    EXPECT_TRUE(fs::exists(dir / "bare.json"));
}

// The result file is written without the lock, by atomic replacement: a name of the directory's own layout is
// refused before anything is written, and the entry keeps its bytes.
TEST(FrontEnd, ResultFileNeverReplacesTheDirectorysOwnEntries) {
    TempDir temp;
    const auto dir = temp / "chars";
    fs::create_directory(dir);
    // A digest-shaped token of 64 hex characters, so the names below match the layout's hashed
    // patterns.
    const std::string sha(64, 'e');
    // Names shaped like the directory's own entries: cache files, hashed package and sidecar
    // names, the lock, the failure directory, removal and journal entries, candidate and revision
    // tables, the failure index, the raw-intake candidate and a staging name of the result
    // writer's pattern.
    const std::vector<std::string> reserved = {
        "abc.orcc",
        "abc.orcc.disabled",
        "abc." + sha + ".orvochar",
        "abc." + sha + ".json",
        std::string(LOCK_NAME),
        std::string(FAILURE_DIRECTORY_NAME),
        ".remove-ab12cd_3",
        std::string(REMOVAL_JOURNAL_NAME),
        ".launcher-character-candidate.tsv",
        ".launcher-character-revisions.tsv",
        std::string(FAILURE_INDEX_NAME),
        std::string(RAW_INTAKE_CANDIDATE_NAME),
        ".result.json.4242.tmp",
    };
    const std::string fallback =
        "{\"ok\": false, \"error\": \"could not write launcher result: result file name belongs to the character "
        "directory's own files\"}\n";
    for (const auto& name : reserved) {
        // Each reserved entry first gets known content, so an overwrite would show.
        test::write_file(dir / name, "existing " + name);
        auto result = run({"--directory", dir.string(), "--result-file", (dir / name).string(), "tool-info"});
        EXPECT_EQ(result.status, EXIT_FAILED) << name;
        // The report itself is still printed before the fallback.
        EXPECT_TRUE(result.out.ends_with("}\n" + fallback)) << name;
        EXPECT_EQ(test::read_file(dir / name), "existing " + name) << name;
    }
    // The name is the path's last lexical component, however the path is spelled.
    auto trailing = run({"--directory", dir.string(), "--result-file", dir.string() + "//abc.orcc/", "tool-info"});
    EXPECT_TRUE(trailing.out.ends_with("}\n" + fallback));
    // Nothing else appeared: no staging file, no result under another name.
    std::size_t entries = 0;
    // Only the reserved files exist: no staging file was left, and the trailing-slash run created
    // nothing.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, reserved.size());

    // Ordinary names, including one that merely extends a reserved name, are accepted and mirror
    // standard output.
    for (const std::string name : {"result.json", "launcher-result.json", "abc.orcc.json"}) {
        auto result = run({"--directory", dir.string(), "--result-file", (dir / name).string(), "tool-info"});
        EXPECT_EQ(result.status, EXIT_OK) << name;
        EXPECT_EQ(test::read_file(dir / name), result.out) << name;
    }
}

// Containment is decided on the spelling alone. Repeated slashes, "." components and trailing
// slashes are ignored, but ".." is not collapsed and relative paths are not resolved against
// absolute ones. Only a direct child counts, and the directory itself is not inside.
TEST(ResultFileInside, ComparesLexically) {
    struct Case {
        const char* directory;
        const char* file;
        bool inside;
    };
    const Case cases[] = {
        {".", "r.json", true},
        {"./", "./r.json", true},
        {"/a//b/", "/a/b/r.json", true},
        {"/a/b", "/a/./b/r.json", true},
        {"/a/b", "/a/b/c/r.json", false},
        {"/a/c/../b", "/a/b/r.json", false},
        {"a", "/a/r.json", false},
        {"/a", "/a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_result_file_inside(c.directory, c.file), c.inside) << c.directory << " " << c.file;
}

// Lowercase hex of each byte, high nibble first, so byte 0xc3 becomes "c3"; this builds the
// launcher's hex arguments.
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        // The cast keeps bytes of 0x80 and above from giving a negative index.
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

TEST(LauncherHex, DecodesBoundedUtf8Text) {
    // The limit counts bytes, not characters: four characters take five bytes here and fit a limit
    // of 5.
    EXPECT_EQ(_decode_launcher_hex(hex("caf\xc3\xa9"), 5, "label"), "caf\xc3\xa9");
    EXPECT_EQ(_decode_launcher_hex(hex("abcd"), 4, "label"), "abcd");
    struct Case {
        std::string hex;
        std::string message;
    };
    // Refusals in turn: odd length, five bytes over a limit of four, uppercase digits, non-hex
    // digits, a truncated UTF-8 sequence, empty text, and NUL alone or in the middle. Each message
    // starts with the label given.
    const Case cases[] = {
        {"abc", "display name has invalid bounded hex encoding"},
        {hex("abcde"), "display name has invalid bounded hex encoding"},
        {"4A", "display name has invalid bounded hex encoding"},
        {"zz", "display name has invalid bounded hex encoding"},
        {"c3", "display name is not valid UTF-8"},
        {"", "display name must not be empty or contain NUL"},
        {"00", "display name must not be empty or contain NUL"},
        {"610062", "display name must not be empty or contain NUL"},
    };
    for (const auto& c : cases) {
        try {
            _decode_launcher_hex(c.hex, 4, "display name");
            // Reached only if the decode accepted the input.
            ADD_FAILURE() << c.hex;
        } catch (const ManagerError& error) {
            EXPECT_EQ(error.what(), c.message) << c.hex;
        }
    }
}

TEST(LauncherHex, RawIntakeFieldsAndCanvas) {
    // Twelve hex fields, each one byte except the model path, followed by a 64-character
    // digest-shaped argument.
    std::vector<std::string> args(12, hex("x"));
    args[0] = hex("model.glb");
    args.push_back(std::string(64, 'a'));
    auto fields = decode_raw_intake_fields(args, 5, 1.8);
    EXPECT_EQ(fields.model_path, "model.glb");
    // Mask 5 selects exactly these two vehicles.
    EXPECT_EQ(fields.vehicles, (std::vector<std::string>{"car", "plane"}));
    EXPECT_EQ(fields.target_height, 1.8);
    // Masks outside 1-7 are refused; the inner catch checks the message and rethrows so
    // EXPECT_THROW still sees the type.
    for (long long mask : {0LL, 8LL, -1LL}) {
        EXPECT_THROW(
            {
                try {
                    decode_raw_intake_fields(args, mask, 1.0);
                } catch (const ManagerError& error) {
                    EXPECT_STREQ(error.what(), "raw intake vehicle mask must be 1-7");
                    throw;
                }
            },
            ManagerError);
    }
    // The first failing field in table order is the one reported.
    args[3] = "0";
    args[5] = "zz";
    try {
        decode_raw_intake_fields(args, 1, 1.0);
        ADD_FAILURE();
    } catch (const ManagerError& error) {
        EXPECT_STREQ(error.what(), "display name has invalid bounded hex encoding");
    }

    // 12,800 hex characters decode to 6,400 bytes, each 0xff here.
    EXPECT_EQ(decode_rgba_canvas(std::string(12800, 'f')), std::string(6400, '\xff'));
    std::string upper(12800, 'a');
    upper[100] = 'A';
    // One uppercase digit, two characters short or two too many are all refused with the same
    // message.
    for (const auto& bad : {upper, std::string(12798, 'a'), std::string(12802, 'a')}) {
        try {
            decode_rgba_canvas(bad);
            ADD_FAILURE();
        } catch (const ManagerError& error) {
            EXPECT_STREQ(error.what(), "RGBA draft must be exactly 12,800 lowercase hex characters");
        }
    }
}

// Each build-raw-glb field takes exactly its byte limit and refuses one byte more; the limits are the
// launcher's contract, written out here so that a change of a shared bound cannot move them silently.
TEST(LauncherHex, RawIntakeFieldLimits) {
    struct Limit {
        std::size_t index;
        std::size_t bytes;
        const char* label;
    };
    // Per-index byte limits and the labels that prefix their messages; the indexes follow the
    // argument order of build-raw-glb.
    const Limit limits[] = {
        {0, 4096, "model path"},  {1, 4096, "license path"}, {2, 64, "package id"},   {3, 96, "display name"},
        {4, 128, "SPDX"},         {5, 256, "attribution"},   {6, 2048, "source URL"}, {7, 16, "donor"},
        {8, 2, "source forward"}, {9, 256, "fallback clip"}, {10, 256, "seat node"},  {11, 256, "head node"},
    };
    for (const auto& limit : limits) {
        std::vector<std::string> args(12, hex("x"));
        args.push_back(std::string(64, 'a'));
        // Every other field stays at one byte, so only the field under test can fail.
        args[limit.index] = hex(std::string(limit.bytes, 'x'));
        EXPECT_NO_THROW(decode_raw_intake_fields(args, 1, 1.0)) << limit.label;
        args[limit.index] = hex(std::string(limit.bytes + 1, 'x'));
        try {
            decode_raw_intake_fields(args, 1, 1.0);
            ADD_FAILURE() << limit.label;
        } catch (const ManagerError& error) {
            // One byte past the limit is reported as a bad encoding, with the field's label as
            // prefix.
            EXPECT_EQ(error.what(), std::string(limit.label) + " has invalid bounded hex encoding");
        }
    }
}

// These hex and mask checks fail after parsing but before any operation, so they come back as JSON
// errors rather than usage text.
TEST(FrontEnd, FrontEndChecksRunBeforeTheOperation) {
    TempDir temp;
    std::string upper(12800, 'a');
    upper[0] = 'A';
    auto rgba =
        parsed(run({"--directory", (temp / "d").string(), "revise-identity-rgba", "abc", upper, "1", "2", "3"}));
    EXPECT_EQ(rgba.find("error")->as_string(), "RGBA draft must be exactly 12,800 lowercase hex characters");
    std::vector<std::string> raw = {"--directory", (temp / "d").string(), "build-raw-glb"};
    // Twelve one-byte hex fields, all valid, so the mask of 8 is the only fault.
    for (int i = 0; i < 12; ++i) raw.push_back("61");
    raw.push_back(std::string(64, 'a'));
    raw.push_back("8");
    raw.push_back("1.7");
    EXPECT_EQ(parsed(run(raw)).find("error")->as_string(), "raw intake vehicle mask must be 1-7");
}

}  // namespace
}  // namespace orvo::manager
