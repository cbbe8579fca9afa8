// Failed-import records: real failures recorded through the command line, retried, forgotten, exported and
// indexed; damaged records and a damaged failed-import directory.
#include "manager/failed_imports.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/command_line.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/failure_record.hpp"
#include "manager/failure_recording.hpp"
#include "manager/failure_source.hpp"
#include "manager/failure_store.hpp"
#include "manager/front_end.hpp"
#include "manager/support/sample_package.hpp"
#include "probe/package/package_build.hpp"
#include "support/glb_builder.hpp"
#include "support/paths.hpp"
#include "validator/validation.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::run_tool;
using test::TempDir;
using test::write_file;

// GLB layout: a 12-byte file header, then chunks that each start with an 8-byte header holding the
// chunk's little-endian length and type.
constexpr std::uint32_t GLB_HEADER_BYTES = 12;
constexpr std::uint32_t GLB_CHUNK_HEADER_BYTES = 8;

// Copies four bytes at `at` into an integer without any alignment requirement; there is no bounds
// check, so `at + 4` must lie within bytes.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The sample character's model split into its JSON document and BIN chunk, for edits that keep it a
// well-formed GLB.
struct SampleModel {
    JsonValue document;
    std::string binary;

    // The JSON chunk's length is the first field after the file header, and its payload starts at
    // 20. The BIN chunk header follows at once: with a JSON length of 1000 it sits at 1020, and
    // its payload starts at 1028 with the length read from that header.
    SampleModel() {
        const std::string glb = read_file(test::sample_character_dir() / "model.glb");
        const std::uint32_t json_length = le32(glb, GLB_HEADER_BYTES);
        const std::size_t json_at = GLB_HEADER_BYTES + GLB_CHUNK_HEADER_BYTES;
        document = json_loads_strict(glb.substr(json_at, json_length));
        const std::size_t bin_at = json_at + json_length;
        binary = glb.substr(bin_at + GLB_CHUNK_HEADER_BYTES, le32(glb, bin_at));
    }
    // Rebuilds a well-formed GLB from the edited document and the binary chunk, edited or not.
    std::string build() const { return test::glb_container(test::document_order_json(document), binary); }

    // Halves the first normal: still within the accessor's bounds, but no longer of unit length, which the
    // pinned validator counts as an error and the tool's own inspection does not look at.
    void shorten_first_normal() {
        // Follows mesh 0, primitive 0, to its NORMAL accessor and then to that accessor's buffer
        // view.
        const JsonValue& attributes =
            *document.find("meshes")->as_array()[0].find("primitives")->as_array()[0].find("attributes");
        const auto accessor_index = static_cast<std::size_t>(*attributes.find("NORMAL")->as_int64());
        const JsonValue& accessor = document.find("accessors")->as_array()[accessor_index];
        const JsonValue& view = document.find("bufferViews")
                                    ->as_array()[static_cast<std::size_t>(*accessor.find("bufferView")->as_int64())];
        // byteOffset may be absent on both objects, and it defaults to 0 in glTF.
        auto offset_of = [](const JsonValue& object) {
            const JsonValue* offset = object.find("byteOffset");
            return offset != nullptr ? static_cast<std::size_t>(*offset->as_int64()) : std::size_t{0};
        };
        // The first normal's three floats start at the view's offset plus the accessor's offset
        // within the BIN chunk.
        const std::size_t at = offset_of(view) + offset_of(accessor);
        for (std::size_t component = 0; component < 3; ++component) {
            float value = 0;
            std::memcpy(&value, binary.data() + at + component * sizeof value, sizeof value);
            // Each component is halved in place; a unit normal (0, 0, 1) becomes (0, 0, 0.5), with
            // length 0.5.
            value *= 0.5f;
            std::memcpy(binary.data() + at + component * sizeof value, &value, sizeof value);
        }
    }

    // Animates the scale of the first animated joint with an existing three-component output: valid glTF,
    // but joint scale is something the runtime cache cannot carry.
    void animate_joint_scale() {
        JsonValue& animation = document.find("animations")->as_array()[0];
        // A copy of the first channel, so the original translation or rotation channel is kept and
        // the copy reuses its sampler and node.
        JsonValue channel = animation.find("channels")->as_array()[0];
        channel.find("target")->set("path", "scale");
        // Appending the retargeted copy gives the joint a second channel, this one driving scale.
        animation.find("channels")->push_back(std::move(channel));
    }
};

// A source package of the sample character around `model`.
void build_package_with_model(const fs::path& output, const std::string& model) {
    // The temporary directory holding model.glb lives only for this build; the sample's manifest,
    // licence and portrait complete the package.
    const fs::path sample = test::sample_character_dir();
    TempDir temp;
    write_file(temp / "model.glb", model);
    probe::build_package(temp / "model.glb", sample / "manifest.json", sample / "LICENSE.txt", output, std::nullopt,
                         sample / "portrait.png");
}

using test::error_of;

// The summary of the record a run left; an empty object (and a test failure) when it left none.
JsonValue summary_of(const test::ToolRun& run) {
    // A run that recorded a failure carries an object under failed_import with at least record_id.
    const JsonValue* summary = run.result.is_object() ? run.result.find("failed_import") : nullptr;
    if (summary != nullptr && summary->is_object() && summary->contains("record_id")) return *summary;
    ADD_FAILURE() << "no failed_import: " << run.out;
    // The fallback has every field later lookups touch, so callers do not dereference null after
    // the failure is already reported.
    return JsonValue::object({{"record_id", ""}, {"attempts", 0}, {"report_available", false}});
}

std::string recorded_id(const test::ToolRun& run) {
    return summary_of(run).find("record_id")->as_string();
}

std::string text_of(const test::ToolRun& run, std::string_view key) {
    const JsonValue* value = run.result.is_object() ? run.result.find(key) : nullptr;
    // On a missing or non-string value the returned text embeds the run's output, so a failed
    // comparison shows what the tool printed.
    return value != nullptr && value->is_string() ? value->as_string() : "no " + std::string(key) + ": " + run.out;
}

// Entries of a directory tree with their bytes (links as their targets), for "nothing else changed" checks.
std::map<std::string, std::string> snapshot(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const std::string name = fs::relative(entry.path(), directory).string();
        // Links are tested first so they are recorded by their target text and never followed.
        if (entry.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else {
            // Any entry that is not a regular file or a link is recorded as "<directory>".
            files[name] = entry.is_regular_file() ? read_file(entry.path()) : "<directory>";
        }
    }
    return files;
}

class FailedImports : public ::testing::Test {
   protected:
    void SetUp() override {
        // Temporary directories of the tool go here, so the tests can see that none is left behind.
        ::setenv("TMPDIR", (temp_ / "tmp").c_str(), 1);
        fs::create_directory(temp_ / "tmp");
        fs::create_directory(directory_);
    }
    void TearDown() override {
        // Every temporary directory the tool made under TMPDIR must have been removed by the end
        // of the test.
        EXPECT_TRUE(fs::is_empty(temp_ / "tmp")) << "a temporary directory was left behind";
        ::unsetenv("TMPDIR");
    }

    // Every invocation is run against this fixture's character directory.
    test::ToolRun tool(std::vector<std::string> args) {
        args.insert(args.begin(), {"--directory", directory_.string()});
        return run_tool(args);
    }
    // The failed-import directory, a record and its validation report, named as the tool names
    // them, so tests can read and tamper with the files directly.
    fs::path failures() const { return directory_ / std::string(FAILURE_DIRECTORY_NAME); }
    fs::path record_path(const std::string& id) const { return failures() / failure_record_name(id); }
    fs::path report_path(const std::string& id) const { return failures() / failure_report_name(id); }
    // Parsed strictly, so a stored record that is not well-formed JSON fails the test here.
    JsonValue record_of(const std::string& id) const { return json_loads_strict(read_file(record_path(id))); }

    // A package whose model the pinned validator refuses; `model` receives its model bytes.
    fs::path invalid_model_package(std::string* model = nullptr) {
        SampleModel sample;
        sample.shorten_first_normal();
        // The bytes are built once, so the caller can validate exactly the model that went into
        // the package.
        const std::string bytes = sample.build();
        if (model != nullptr) *model = bytes;
        const fs::path package = temp_ / "invalid-model.orvochar";
        build_package_with_model(package, bytes);
        return package;
    }

    // A record written straight into the failed-import directory.
    FailureRecord stored_record(const std::string& source, std::uint64_t last_failed, std::string error = "refused") {
        FailureRecord record;
        record.command = "install";
        record.retry_kind = std::string(RETRY_PACKAGE_INSPECT);
        record.source_path = source;
        // The digest here is the SHA-256 of the path text itself, not of any file, which gives
        // each source string its own distinct id.
        record.source_sha256 = _sha256(source);
        record.record_id = failure_record_id(record.command, record.source_sha256, source);
        record.error = std::move(error);
        // First and last failure times are equal, as for a record's first attempt.
        record.first_failed_unix = record.last_failed_unix = last_failed;
        // Saved under the canonical directory, the same one the tool resolves to.
        save_failure_record(_failure_directory(fs::canonical(directory_)), record, nullptr);
        return record;
    }

    TempDir temp_;
    // Declared after temp_, so temp_ is constructed first and directory_ can be computed from it.
    fs::path directory_ = temp_ / "characters";
};

// A package whose model fails the pinned validator: the record, the validator report kept beside it, the
// second failure counted in the same record, another command in another record, and the export.
TEST_F(FailedImports, RecordsAValidatorRefusalWithItsReport) {
    std::string model;
    const fs::path package = invalid_model_package(&model);
    // The package's digest drives the record id; the empty path argument to failure_record_id
    // below shows the path text is not used once a digest exists.
    const std::string package_sha256 = _sha256(read_file(package));

    auto first = tool({"install", package.string()});
    // Status 2 is the tool's failure exit; the error must still name the validator's finding.
    ASSERT_EQ(first.status, 2) << first.out;
    EXPECT_THAT(error_of(first), ::testing::StartsWith("character package 'sample-walker' model is not valid glTF "
                                                       "2.0: ACCESSOR_VECTOR3_NON_UNIT"));
    const JsonValue summary = summary_of(first);
    const std::string id = summary.find("record_id")->as_string();
    EXPECT_EQ(id, failure_record_id("install", package_sha256, ""));
    EXPECT_EQ(
        report_json_text(summary),
        report_json_text(JsonValue::object(
            {{"record_id", id}, {"attempts", 1}, {"source_sha256", package_sha256}, {"report_available", true}})));
    // No recovery_error, so recording the failure succeeded alongside the command's own error.
    EXPECT_EQ(first.result.find("recovery_error"), nullptr);

    const JsonValue record = record_of(id);
    // Exactly 13 keys; the damaged-record test below rejects both a missing and an extra key.
    EXPECT_EQ(record.as_object().size(), 13u);
    EXPECT_EQ(record.find("schema")->as_string(), "orvo-character-import-failure-v1");
    EXPECT_EQ(record.find("command")->as_string(), "install");
    EXPECT_EQ(record.find("retry_kind")->as_string(), "package-inspect");
    EXPECT_EQ(record.find("source_path")->as_string(), package.string());
    // source_bytes is the package's size on disk when it was read.
    EXPECT_EQ(*record.find("source_bytes"), JsonValue(fs::file_size(package)));
    EXPECT_TRUE(record.find("output_path")->is_null());
    EXPECT_EQ(record.find("error")->as_string(), error_of(first));
    EXPECT_EQ(record.find("validation_report_file")->as_string(), id + ".validation.json");
    // The stored file is byte-identical to report_json_text of its parsed form, so records are
    // written in that one serialization.
    EXPECT_EQ(read_file(record_path(id)), report_json_text(record));
    struct stat status {};
    ASSERT_EQ(::stat(failures().c_str(), &status), 0);
    // The failed-import directory is private (0700).
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // The kept report is the validator's own record of this model, byte for byte.
    const std::string stored_report = read_file(report_path(id));
    EXPECT_EQ(stored_report, report_json_text(validator::validate_glb_bytes(model)));

    auto second = tool({"install", package.string()});
    // The same command on the same bytes maps to the same record.
    EXPECT_EQ(recorded_id(second), id);
    // The second attempt is counted in that record, while first_failed_unix keeps the first
    // failure's time.
    EXPECT_EQ(*summary_of(second).find("attempts"), JsonValue(2));
    EXPECT_EQ(*record_of(id).find("first_failed_unix"), *record.find("first_failed_unix"));

    auto inspected = tool({"inspect", package.string()});
    // inspect on the same package gets a different id, because the command is part of the id.
    EXPECT_NE(recorded_id(inspected), id);

    // The upper-case ".JSON" suffix is accepted by the export.
    const fs::path exported = temp_ / "diagnostics.JSON";
    auto exporting = tool({"export-failed-import-report", id, exported.string()});
    ASSERT_EQ(exporting.status, 0) << exporting.out;
    EXPECT_TRUE(exporting.result.find("validation_included")->as_bool());
    EXPECT_EQ(exporting.result.find("exported_file")->as_string(), exported.string());
    const std::string export_text = read_file(exported);
    // bytes reports the exported file's exact length.
    EXPECT_EQ(*exporting.result.find("bytes"), JsonValue(export_text.size()));
    const JsonValue diagnostics = json_loads_strict(export_text);
    EXPECT_EQ(diagnostics.find("schema")->as_string(), "orvo-character-import-diagnostic-export-v1");
    // The export nests the record under failure and the report under validation, each
    // re-serialized to the very bytes kept on disk.
    EXPECT_EQ(report_json_text(*diagnostics.find("failure")), read_file(record_path(id)));
    EXPECT_EQ(report_json_text(*diagnostics.find("validation")), stored_report);
}

// Failures of every kind through the command line, each recorded with what could be learnt of its source.
TEST_F(FailedImports, RecordsFailuresOfEveryKind) {
    const fs::path damaged = temp_ / "damaged.orvochar";
    // A truncated ZIP from the corpus; its error text is not pinned down, so the empty prefix
    // accepts any message.
    fs::copy_file(test::corpus_dir() / "zip" / "libzip" / "testfile-truncated.zip", damaged);
    const fs::path refused_by_compiler = temp_ / "joint-scale.orvochar";
    SampleModel scaled;
    scaled.animate_joint_scale();
    build_package_with_model(refused_by_compiler, scaled.build());
    const fs::path missing = temp_ / "missing.orvochar";

    struct Case {
        const char* name;
        fs::path package;
        const char* error_start;
    };
    const Case cases[] = {
        {"damaged ZIP", damaged, ""},
        {"compiler refusal", refused_by_compiler, "joint scale animation requires"},
        {"missing file", missing, "[Errno 2] No such file or directory"},
    };
    // Every one of these failures happens before the validator runs, so none keeps a report.
    for (const auto& c : cases) {
        auto run = tool({"install", c.package.string()});
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_THAT(error_of(run), ::testing::StartsWith(c.error_start)) << c.name;
        ASSERT_NE(run.result.find("failed_import"), nullptr) << c.name << ": " << run.out;
        const JsonValue& summary = *run.result.find("failed_import");
        const std::string id = summary.find("record_id")->as_string();
        EXPECT_FALSE(summary.find("report_available")->as_bool()) << c.name;
        const JsonValue record = record_of(id);
        EXPECT_EQ(record.find("error")->as_string(), error_of(run)) << c.name;
        EXPECT_TRUE(record.find("validation_report_file")->is_null()) << c.name;
        EXPECT_FALSE(fs::exists(report_path(id))) << c.name;
        // A source that exists was hashed: the digest, the id and the byte count all come from its
        // bytes.
        if (fs::exists(c.package)) {
            const std::string digest = _sha256(read_file(c.package));
            EXPECT_EQ(summary.find("source_sha256")->as_string(), digest) << c.name;
            EXPECT_EQ(id, failure_record_id("install", digest, "")) << c.name;
            EXPECT_EQ(*record.find("source_bytes"), JsonValue(fs::file_size(c.package))) << c.name;
        } else {
            // No digest: the id comes from the path text.
            EXPECT_TRUE(summary.find("source_sha256")->is_null()) << c.name;
            EXPECT_EQ(id, failure_record_id("install", std::nullopt, c.package.string())) << c.name;
            // source_bytes is 0 when nothing could be read.
            EXPECT_EQ(*record.find("source_bytes"), JsonValue(0)) << c.name;
        }
    }
}

// Which commands leave a record, of which kind, with which paths; relative paths are made absolute against the
// working directory without resolving anything.
TEST_F(FailedImports, EachSourceCommandRecordsItsKind) {
    // A placeholder 64-character digest for commands that take one.
    const std::string digest(64, 'a');
    const std::string hex_a = "61";
    // build-raw-glb receives its model path hex-encoded; this row encodes temp_/raw.glb, which is
    // recorded as the source.
    const std::string model_hex = hex_lower((temp_ / "raw.glb").string());
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> kind;  // nothing: no record
        fs::path source;
        std::optional<fs::path> output;
    };
    const fs::path cwd = fs::current_path();
    // The second build-raw-glb row differs only in its model argument "6" and leaves no record.
    // Absolute arguments such as "/x.orvosource" are recorded unchanged.
    const std::vector<Case> cases = {
        {{"write-raw-glb-index", "in.glb", "idx.tsv"}, "raw-inspect", cwd / "in.glb", std::nullopt},
        {{"build-raw-glb", model_hex, hex_a, hex_a, hex_a, hex_a, hex_a, hex_a, hex_a, hex_a, hex_a, hex_a, hex_a,
          digest, "1", "1.5"},
         "raw-inspect",
         temp_ / "raw.glb",
         std::nullopt},
        {{"build-raw-glb", "6", hex_a, hex_a, hex_a, hex_a, hex_a, hex_a, hex_a, hex_a, hex_a, hex_a, hex_a, digest,
          "1", "1.5"},
         std::nullopt,
         {},
         std::nullopt},
        {{"convert-authoring-source", "a/../hero.dae", "out.glb"}, "convert", cwd / "a/../hero.dae", cwd / "out.glb"},
        {{"write-adapter-output-index", "x.orvosource", "idx.tsv"},
         "adapter-inspect",
         cwd / "x.orvosource",
         std::nullopt},
        {{"extract-reviewed-adapter-output", "/x.orvosource", "out", digest, digest},
         "adapter-inspect",
         "/x.orvosource",
         std::nullopt},
        {{"write-candidate-index", "p.orvochar", "idx.tsv"}, "package-inspect", cwd / "p.orvochar", std::nullopt},
        {{"install-reviewed", "p.orvochar", digest, "absent"}, "package-inspect", cwd / "p.orvochar", std::nullopt},
        {{"prepare", "q.orvochar", "out.orvochar"}, "package-inspect", cwd / "q.orvochar", std::nullopt},
        {{"revisions", "sample-walker"}, std::nullopt, {}, std::nullopt},
        {{"remove", "sample-walker"}, std::nullopt, {}, std::nullopt},
        {{"forget-failed-import", std::string(64, 'b')}, std::nullopt, {}, std::nullopt},
    };
    // Eight rows carry a kind and each leaves one record, which is the count checked after the
    // loop.
    for (const auto& c : cases) {
        const Invocation invocation = parse_command_line(c.args);
        const auto source = _failure_source_for_command(invocation);
        // The parser's view and the tool's behaviour must agree: _failure_source_for_command finds
        // a source exactly for the rows that record one.
        ASSERT_EQ(source.has_value(), c.kind.has_value()) << c.args[0];
        auto run = tool(c.args);
        // Each row is made to fail, and no command raises a recovery_error while recording.
        EXPECT_EQ(run.status, 2) << c.args[0];
        EXPECT_EQ(run.result.find("recovery_error"), nullptr) << c.args[0] << ": " << run.out;
        if (!c.kind) {
            EXPECT_EQ(run.result.find("failed_import"), nullptr) << c.args[0];
            continue;
        }
        // source is dereferenced only here, after the rows without a kind have continued.
        EXPECT_EQ(source->retry_kind, *c.kind);
        ASSERT_NE(run.result.find("failed_import"), nullptr) << c.args[0] << ": " << run.out;
        const JsonValue record = record_of(recorded_id(run));
        EXPECT_EQ(record.find("command")->as_string(), c.args[0]);
        EXPECT_EQ(record.find("retry_kind")->as_string(), *c.kind);
        EXPECT_EQ(record.find("source_path")->as_string(), c.source.string());
        // output_path is JSON null unless the command names an output.
        EXPECT_EQ(*record.find("output_path"), c.output ? JsonValue(c.output->string()) : JsonValue()) << c.args[0];
    }
    // The commands that leave no record never made the failed-import directory's records grow.
    EXPECT_EQ(_failure_records(fs::canonical(directory_)).size(), 8u);
}

TEST(FailureText, IsBoundedAtAWholeCharacter) {
    const std::string e_acute = "\xc3\xa9";
    std::string many_e;
    for (int i = 0; i < 5000; ++i) many_e += e_acute;
    struct Case {
        std::string text;
        std::string expected;
    };
    // The marker "\n[diagnostic truncated]" is 23 bytes, so 8169 bytes of text plus the marker
    // come to exactly 8192, while 8192 bytes of plain text pass through unchanged. For the "é"
    // text, 8168 bytes are 4084 whole characters.
    const Case cases[] = {
        {std::string(10000, 'x'), std::string(8169, 'x') + "\n[diagnostic truncated]"},
        {std::string(8192, 'x'), std::string(8192, 'x')},
        // 8,169 bytes would split an "é": the prefix stops one byte earlier.
        {many_e, many_e.substr(0, 8168) + "\n[diagnostic truncated]"},
        // Bytes that are not UTF-8 become "?", one per byte.
        {"a\xff\xc3(b", "a?\?(b"},
    };
    for (const auto& c : cases) {
        const std::string bounded = _bounded_failure_text(c.text, MAX_FAILURE_TEXT_BYTES, "failed-import error");
        EXPECT_EQ(bounded, c.expected);
        // Whatever the input, the result never exceeds the bound.
        EXPECT_LE(bounded.size(), MAX_FAILURE_TEXT_BYTES);
    }
}

TEST_F(FailedImports, RetryFailsAgainOnUnchangedBytesAndRefusesChangedOnes) {
    const fs::path package = invalid_model_package();
    auto failed = tool({"install", package.string()});
    const std::string id = recorded_id(failed);
    const std::string first_report = read_file(report_path(id));

    // A retry on unchanged bytes gives the same error, counts another attempt in the existing
    // record, and keeps the first report.
    auto again = tool({"retry-failed-import", id});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(error_of(again), error_of(failed));
    // A retry updates its record instead of returning a new summary.
    EXPECT_EQ(again.result.find("failed_import"), nullptr);  // a retry is no new import
    JsonValue record = record_of(id);
    EXPECT_EQ(*record.find("attempts"), JsonValue(2));
    EXPECT_EQ(record.find("error")->as_string(), error_of(failed));
    EXPECT_EQ(read_file(report_path(id)), first_report);

    // Failing without a validation record (the validator cannot run), the earlier report stays.
    ::setenv("ORVO_GLTF_VALIDATOR", "relative/gltf_validator", 1);
    // With ORVO_GLTF_VALIDATOR set to a relative path the check cannot run, as the recorded error
    // shows, yet the attempt is still counted.
    std::ostringstream out, err;
    EXPECT_EQ(run_front_end({"--directory", directory_.string(), "retry-failed-import", id}, out, err), 2);
    record = record_of(id);
    EXPECT_EQ(*record.find("attempts"), JsonValue(3));
    EXPECT_THAT(record.find("error")->as_string(), ::testing::HasSubstr("could not be checked by the pinned"));
    // The record still names the report kept from the first failure, and that report is unchanged.
    EXPECT_EQ(record.find("validation_report_file")->as_string(), id + ".validation.json");
    EXPECT_EQ(read_file(report_path(id)), first_report);

    // Same size, other bytes: only the digest shows the change, which a retry always checks.
    std::string bytes = read_file(package);
    // Flipping one bit of the last byte keeps the package's size.
    bytes[bytes.size() - 1] = static_cast<char>(bytes.back() ^ 1);
    write_file(package, bytes);
    auto listed = tool({"failed-imports"});
    // The listing does not flag a same-size change; the retry hashes the bytes, refuses them, and
    // counts no attempt.
    EXPECT_FALSE(listed.result.find("entries")->as_array()[0].find("source_changed")->as_bool());
    auto changed = tool({"retry-failed-import", id});
    EXPECT_EQ(error_of(changed), "failed-import source changed; inspect the new bytes as a new import");
    EXPECT_EQ(*record_of(id).find("attempts"), JsonValue(3));

    // One extra byte changes the size, which the listing reports while the source is still there
    // to read.
    write_file(package, bytes + "x");
    listed = tool({"failed-imports"});
    EXPECT_TRUE(listed.result.find("entries")->as_array()[0].find("source_changed")->as_bool());
    EXPECT_TRUE(listed.result.find("entries")->as_array()[0].find("source_available")->as_bool());

    // Once the file is gone, both the retry and the listing report the source missing.
    fs::remove(package);
    EXPECT_EQ(error_of(tool({"retry-failed-import", id})),
              "failed-import source is missing; locate it and start a new import");
    listed = tool({"failed-imports"});
    EXPECT_FALSE(listed.result.find("entries")->as_array()[0].find("source_available")->as_bool());
}

TEST_F(FailedImports, RetryRefusesASourceThatWasNeverHashed) {
    const fs::path later = temp_ / "later.orvochar";
    // The install fails on a file that does not exist yet, so the record holds no digest.
    auto failed = tool({"install", later.string()});
    const std::string id = recorded_id(failed);
    EXPECT_EQ(error_of(tool({"retry-failed-import", id})),
              "failed-import source is missing; locate it and start a new import");
    test::build_sample_package(later);
    // Bytes that appear later are still refused: the record has no digest to compare them against.
    EXPECT_EQ(error_of(tool({"retry-failed-import", id})),
              "failed-import source was never safely hashable; start a new import");
}

// A conversion is retried into the output it was recorded with; a record without one cannot be retried.
TEST_F(FailedImports, AConversionRecordNeedsItsOutputPath) {
    const fs::path source = temp_ / "hero.dae";
    write_file(source, "<COLLADA/>");
    // Built by hand without an output_path, which a conversion retry needs.
    FailureRecord record;
    record.command = "convert-authoring-source";
    record.retry_kind = std::string(RETRY_CONVERT);
    record.source_path = source.string();
    record.source_sha256 = _sha256(read_file(source));
    record.source_bytes = fs::file_size(source);
    record.record_id = failure_record_id(record.command, record.source_sha256, record.source_path);
    record.error = "refused";
    save_failure_record(_failure_directory(fs::canonical(directory_)), record, nullptr);
    const std::string before = read_file(record_path(record.record_id));

    auto retried = tool({"retry-failed-import", record.record_id});
    EXPECT_EQ(error_of(retried), "failed conversion recovery has no output path");
    // The refused retry leaves the record byte for byte as it was; no attempt is counted.
    EXPECT_EQ(read_file(record_path(record.record_id)), before);
}

// A package that failed only because the validator could not run passes once it can, and its record goes.
TEST_F(FailedImports, ASuccessfulRetryResolvesTheRecord) {
    const fs::path package = temp_ / "sample.orvochar";
    test::build_sample_package(package);
    ::setenv("ORVO_GLTF_VALIDATOR", "relative/gltf_validator", 1);
    std::ostringstream out, err;
    // The front end's output is parsed by hand into a ToolRun so the summary helpers above apply
    // to it.
    test::ToolRun failed;
    failed.status = run_front_end({"--directory", directory_.string(), "install", package.string()}, out, err);
    failed.out = out.str();
    failed.result = json_loads_strict(failed.out);
    EXPECT_THAT(error_of(failed), ::testing::HasSubstr("could not be checked by the pinned"));
    const std::string id = recorded_id(failed);

    auto retried = tool({"retry-failed-import", id});  // the shipped validator again
    ASSERT_EQ(retried.status, 0) << retried.out;
    // A resolved retry reports the nested inspect result and lists the one file it removed.
    EXPECT_TRUE(retried.result.find("resolved")->as_bool());
    EXPECT_EQ(retried.result.find("action")->as_string(), "retry-failed-import");
    EXPECT_EQ(retried.result.find("result")->find("action")->as_string(), "inspect");
    EXPECT_EQ(*retried.result.find("removed"), JsonValue::array({id + ".json"}));
    EXPECT_FALSE(fs::exists(record_path(id)));
    // After resolution the failed-imports listing is empty.
    EXPECT_EQ(*tool({"failed-imports"}).result.find("count"), JsonValue(0));
}

// A raw model is retried with the raw inspection: refused again by the validator it counts a second attempt;
// once the validator can check it, the record goes.
TEST_F(FailedImports, ARawModelIsRetriedWithTheRawInspection) {
    // The raw-intake index is written inside the character directory.
    const fs::path index = directory_ / std::string(RAW_INTAKE_INDEX_NAME);
    SampleModel refused;
    refused.shorten_first_normal();
    const fs::path bad = temp_ / "refused.glb";
    write_file(bad, refused.build());
    // The model the validator refuses is recorded with the raw-inspect kind.
    const std::string bad_id = recorded_id(tool({"write-raw-glb-index", bad.string(), index.string()}));
    EXPECT_EQ(record_of(bad_id).find("retry_kind")->as_string(), "raw-inspect");
    auto again = tool({"retry-failed-import", bad_id});
    EXPECT_EQ(again.status, 2);
    EXPECT_THAT(error_of(again), ::testing::HasSubstr("is not valid glTF 2.0"));
    EXPECT_EQ(*record_of(bad_id).find("attempts"), JsonValue(2));
    // The kept report survives the second refusal.
    EXPECT_TRUE(fs::exists(report_path(bad_id)));

    const fs::path good = temp_ / "good.glb";
    // The untouched sample model is valid, so it fails here only because the validator cannot be
    // run.
    write_file(good, SampleModel().build());
    ::setenv("ORVO_GLTF_VALIDATOR", "relative/gltf_validator", 1);
    std::ostringstream out, err;
    test::ToolRun failed;
    failed.status = run_front_end(
        {"--directory", directory_.string(), "write-raw-glb-index", good.string(), index.string()}, out, err);
    failed.out = out.str();
    failed.result = json_loads_strict(failed.out);
    const std::string good_id = recorded_id(failed);
    auto retried = tool({"retry-failed-import", good_id});
    ASSERT_EQ(retried.status, 0) << retried.out;
    EXPECT_TRUE(retried.result.find("resolved")->as_bool());
    EXPECT_FALSE(fs::exists(record_path(good_id)));
}

// A conversion that failed only because the validator could not run is retried in full: the converted model
// is written to the recorded output and the record goes.
TEST_F(FailedImports, AConversionIsRetriedIntoItsRecordedOutput) {
    const fs::path walker = test::source_dir() / "examples/collada-walker";
    // The COLLADA example and its texture are copied side by side into the temporary directory.
    for (const char* name : {"CesiumMan.dae", "CesiumMan.png"}) fs::copy_file(walker / name, temp_ / name);
    const fs::path output = temp_ / "walker.glb";
    ::setenv("ORVO_GLTF_VALIDATOR", "relative/gltf_validator", 1);
    std::ostringstream out, err;
    test::ToolRun failed;
    failed.status = run_front_end({"--directory", directory_.string(), "convert-authoring-source",
                                   (temp_ / "CesiumMan.dae").string(), output.string()},
                                  out, err);
    failed.out = out.str();
    failed.result = json_loads_strict(failed.out);
    const std::string id = recorded_id(failed);
    EXPECT_EQ(record_of(id).find("retry_kind")->as_string(), "convert");
    // The failed conversion left no output file.
    EXPECT_FALSE(fs::exists(output));

    auto retried = tool({"retry-failed-import", id});  // the shipped validator again
    ASSERT_EQ(retried.status, 0) << retried.out;
    EXPECT_TRUE(retried.result.find("resolved")->as_bool());
    // The retry wrote the converted model to the output named in the record.
    EXPECT_TRUE(fs::is_regular_file(output));
    EXPECT_FALSE(fs::exists(record_path(id)));
}

// A record with a kept report whose source now passes: both files go, the report first.
TEST_F(FailedImports, ASuccessfulRetryRemovesTheReportToo) {
    const fs::path package = temp_ / "sample.orvochar";
    test::build_sample_package(package);
    const fs::path resolved = fs::canonical(directory_);
    const JsonValue validation = JsonValue::object({{"schema", "orvo-gltf-validation-v1"}, {"valid", false}});
    // Calling _record_import_failure directly with an ImportValidationError gives the record a
    // kept report without running any validator.
    const auto summary = _record_import_failure(resolved, parse_command_line({"install", package.string()}),
                                                ImportValidationError("model refused", validation));
    const std::string id = summary->find("record_id")->as_string();
    // The report file holds the canonical text of the validation object that was passed.
    EXPECT_EQ(read_file(report_path(id)), report_json_text(validation));

    auto retried = tool({"retry-failed-import", id});
    ASSERT_EQ(retried.status, 0) << retried.out;
    // The removal list follows the order of removal: the report first, then the record.
    EXPECT_EQ(*retried.result.find("removed"), JsonValue::array({id + ".validation.json", id + ".json"}));
    EXPECT_TRUE(fs::is_empty(failures()));
}

TEST_F(FailedImports, ForgetChecksTheIdAndRemovesOnlyThatRecord) {
    // While nothing has been recorded, an unknown well-formed id is refused as not existing.
    EXPECT_EQ(error_of(tool({"forget-failed-import", std::string(64, 'a')})),
              "failed-import recovery record does not exist");
    const fs::path package = invalid_model_package();
    const std::string id = recorded_id(tool({"install", package.string()}));
    // A second record, for the same package under another command, which must survive forgetting
    // the first.
    const std::string other = recorded_id(tool({"inspect", package.string()}));

    std::string upper = id;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The first three arguments fail the id syntax check and share one message; 64 'c' characters
    // are well formed and get the other message.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {upper, "failed-import recovery id must be 64 lowercase hexadecimal characters"},
        {id.substr(1), "failed-import recovery id must be 64 lowercase hexadecimal characters"},
        {"../" + id.substr(3), "failed-import recovery id must be 64 lowercase hexadecimal characters"},
        {std::string(64, 'c'), "failed-import recovery record is unsafe or oversized"},
    };
    // Neither forget nor export may change anything in the directory for a refused argument.
    const auto before = snapshot(directory_);
    for (const auto& [argument, message] : refused) {
        auto run = tool({"forget-failed-import", argument});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(error_of(run), message) << argument;
        // Export checks the id with the same messages as forget.
        EXPECT_EQ(tool({"export-failed-import-report", argument, (temp_ / "e.json").string()})
                      .result.find("error")
                      ->as_string(),
                  message);
    }
    EXPECT_EQ(snapshot(directory_), before);

    auto forgotten = tool({"forget-failed-import", id});
    ASSERT_EQ(forgotten.status, 0) << forgotten.out;
    EXPECT_EQ(forgotten.result.find("action")->as_string(), "forget-failed-import");
    // Forget removes the report before the record, and only for this id.
    EXPECT_EQ(*forgotten.result.find("removed"), JsonValue::array({id + ".validation.json", id + ".json"}));
    EXPECT_FALSE(fs::exists(record_path(id)));
    EXPECT_TRUE(fs::exists(record_path(other)));
    EXPECT_TRUE(fs::exists(report_path(other)));
}

TEST_F(FailedImports, ALinkedReportIsNeitherFollowedNorRemoved) {
    const fs::path package = invalid_model_package();
    const std::string id = recorded_id(tool({"install", package.string()}));
    const fs::path elsewhere = temp_ / "elsewhere.json";
    // The report is moved away and replaced by a link to its new place.
    fs::rename(report_path(id), elsewhere);
    fs::create_symlink(elsewhere, report_path(id));

    // Forget refuses the whole operation, removing neither the record nor the link.
    EXPECT_EQ(error_of(tool({"forget-failed-import", id})), "failed-import validation report is linked");
    EXPECT_EQ(error_of(tool({"export-failed-import-report", id, (temp_ / "e.json").string()})),
              "failed-import validation report is missing, linked, or oversized");
    // The listing reports the linked report as unavailable.
    EXPECT_FALSE(
        tool({"failed-imports"}).result.find("entries")->as_array()[0].find("validation_report_available")->as_bool());
    EXPECT_TRUE(fs::exists(record_path(id)));
    EXPECT_TRUE(fs::is_symlink(report_path(id)));
    // The link's target was never touched.
    EXPECT_TRUE(fs::exists(elsewhere));
}

TEST_F(FailedImports, ExportChecksItsReportAndDestination) {
    const fs::path package = invalid_model_package();
    const std::string id = recorded_id(tool({"install", package.string()}));
    const fs::path outside = temp_ / "exports";
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, temp_ / "linked-exports");
    write_file(outside / "taken.json", "keep");

    // ".json" alone has no stem and is refused like a wrong suffix. A linked or missing parent
    // directory is refused, and an existing destination is never overwritten.
    const std::vector<std::pair<fs::path, std::string>> refused = {
        {outside / "report.txt", "failed-import export must use a .json suffix"},
        {outside / ".json", "failed-import export must use a .json suffix"},
        {temp_ / "linked-exports" / "report.json", "failed-import export directory must be a real directory"},
        {outside / "none" / "report.json", "failed-import export directory must be a real directory"},
        {outside / "taken.json", "failed-import export destination already exists"},
    };
    for (const auto& [destination, message] : refused) {
        EXPECT_EQ(error_of(tool({"export-failed-import-report", id, destination.string()})), message) << destination;
    }
    // The refused export left the occupied destination's bytes alone.
    EXPECT_EQ(read_file(outside / "taken.json"), "keep");

    // A relative destination is made absolute against the working directory.
    const fs::path previous = fs::current_path();
    // The working directory is changed for a single run and restored before any assertion, so a
    // failed check cannot leave the process in the wrong directory.
    fs::current_path(outside);
    auto relative = tool({"export-failed-import-report", id, "relative.json"});
    fs::current_path(previous);
    ASSERT_EQ(relative.status, 0) << relative.out;
    // The reported path is built from the canonical export directory plus the relative name.
    EXPECT_EQ(relative.result.find("exported_file")->as_string(), (fs::canonical(outside) / "relative.json").string());

    // A report grown past its bound, or gone, is not exported.
    write_file(report_path(id), std::string(8388609, ' '));
    // 8388609 bytes, one more than 8 MiB, is refused with the same message as a link or a missing
    // report.
    EXPECT_EQ(error_of(tool({"export-failed-import-report", id, (outside / "big.json").string()})),
              "failed-import validation report is missing, linked, or oversized");
    fs::remove(report_path(id));
    EXPECT_EQ(error_of(tool({"export-failed-import-report", id, (outside / "gone.json").string()})),
              "failed-import validation report is missing, linked, or oversized");
    // The refused oversized export left no destination file behind.
    EXPECT_FALSE(fs::exists(outside / "big.json"));
}

TEST_F(FailedImports, IndexKeepsItsRowAndCharacterLimits) {
    const fs::path resolved = fs::canonical(directory_);
    // Only this exact name directly inside the character directory is accepted; another name
    // inside it, or this name elsewhere, is refused.
    const fs::path index = directory_ / ".launcher-character-failures.tsv";
    EXPECT_EQ(error_of(tool({"write-failure-index", (directory_ / "failures.tsv").string()})),
              "failed-import index must use the launcher's exact file inside the character directory");
    EXPECT_EQ(error_of(tool({"write-failure-index", (temp_ / ".launcher-character-failures.tsv").string()})),
              "failed-import index must use the launcher's exact file inside the character directory");

    auto empty = tool({"write-failure-index", index.string()});
    ASSERT_EQ(empty.status, 0) << empty.out;
    // An empty index is just the header line: schema, total failures, indexed failures.
    EXPECT_EQ(read_file(index), "orvo-character-import-failures-v1\t0\t0\n");

    // 300 records with last_failed_unix from 1000 to 1299.
    for (int i = 0; i < 300; ++i)
        stored_record("/sources/" + std::to_string(i) + ".orvochar", 1000 + static_cast<std::uint64_t>(i));
    auto written = tool({"write-failure-index", index.string()});
    ASSERT_EQ(written.status, 0) << written.out;
    EXPECT_EQ(*written.result.find("total_failures"), JsonValue(300));
    // Rows are capped at 256, so 300 records leave the index marked truncated.
    EXPECT_EQ(*written.result.find("indexed_failures"), JsonValue(256));
    EXPECT_TRUE(written.result.find("truncated")->as_bool());
    EXPECT_EQ(written.result.find("index_file")->as_string(), ".launcher-character-failures.tsv");
    const std::string text = read_file(index);
    EXPECT_TRUE(text.starts_with("orvo-character-import-failures-v1\t300\t256\n"));
    // 257 newlines: the header plus 256 rows.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 257);
    // Newest first: the row of the last record stored leads.
    const FailureRecord newest = _failure_records(resolved).front();
    // The newest is the last stored, 1000 + 299 = 1299.
    EXPECT_EQ(newest.last_failed_unix, 1299u);
    // Takes the second line with its newline: it starts just past the first newline and has length
    // second minus first, which ends on the second newline.
    const std::string first_row =
        text.substr(text.find('\n') + 1, text.find('\n', text.find('\n') + 1) - text.find('\n'));
    // Row fields: id, last failure time, attempts, three fields that are 0 here, retry kind, the
    // source path in hex, "-" for no output, and the error in hex.
    EXPECT_EQ(first_row, newest.record_id + "\t1299\t1\t0\t0\t0\tpackage-inspect\t" + hex_lower(newest.source_path) +
                             "\t-\t" + hex_lower("refused") + "\n");

    // Long errors: rows stop before the 65,408-character budget.
    for (int i = 0; i < 4; ++i) stored_record("/long/" + std::to_string(i), 5000, std::string(8192, 'e'));
    // Four records with 8192-byte errors, whose time of 5000 puts them first. Each error alone is
    // 16384 hex characters, so four rows need at least 65536, past 65408, and indexing stops after
    // three instead of skipping ahead to the shorter rows.
    auto budgeted = tool({"write-failure-index", index.string()});
    EXPECT_EQ(*budgeted.result.find("indexed_failures"), JsonValue(3));
    const std::string limited = read_file(index);
    // The total counts all 304 records even though only three are indexed.
    EXPECT_TRUE(limited.starts_with("orvo-character-import-failures-v1\t304\t3\n"));
    EXPECT_LE(limited.size() - limited.find('\n') - 1, 65408u);
}

// Damaged or foreign records block listing, indexing, forgetting and recording under their id, with the
// record's own message; nothing is deleted.
TEST_F(FailedImports, DamagedRecordsAreRefusedWithTheirMessage) {
    // A well-formed id that names the planted record's file.
    const std::string id = std::string(63, 'd') + "0";
    // A record that passes every check; each case below changes one thing about it.
    JsonValue good = JsonValue::object({
        {"schema", "orvo-character-import-failure-v1"},
        {"record_id", id},
        {"command", "install"},
        {"retry_kind", "package-inspect"},
        {"source_path", "/a.orvochar"},
        {"source_sha256", nullptr},
        {"source_bytes", 0},
        {"output_path", nullptr},
        {"error", "x"},
        {"attempts", 1},
        {"first_failed_unix", 1},
        {"last_failed_unix", 1},
        {"validation_report_file", nullptr},
    });
    // Returns the valid record's text with one key replaced.
    auto with = [&good](std::string_view key, JsonValue value) {
        JsonValue changed = good;
        changed.set(key, std::move(value));
        return report_json_text(changed);
    };
    JsonValue missing_key = good;
    missing_key.erase("error");
    JsonValue extra_key = good;
    extra_key.set("note", "x");
    // 2^64 − 1 and 2^64, the edges of an unsigned 64-bit value.
    const std::string max64 = "18446744073709551615";
    const std::string over64 = "18446744073709551616";
    // Writes a placeholder number and then swaps in the digits as text, so values that cannot be
    // built as a JsonValue number can still appear.
    auto with_number = [&](std::string_view key, const std::string& number) {
        std::string text = with(key, 7777777);
        return text.replace(text.find("7777777"), 7, number);
    };
    struct Case {
        std::string text;
        std::string message;  // empty: accepted
    };
    std::string syntax_error;
    try {
        // The message for "{" comes from the strict parser itself, given the same description.
        json_loads_strict("{", "failed-import recovery record");
    } catch (const JsonSyntaxError& error) {
        syntax_error = error.what();
    }
    // Key shape is checked before identity, and identity before the fields. Booleans and 1.0 are
    // not integers. attempts must lie between 1 and 4294967295. Paths of 4097 bytes are refused.
    // The report name must be derived from the id. An oversized file is refused before it is
    // parsed.
    const std::vector<Case> cases = {
        {"{", syntax_error},
        {"[]\n", "failed-import recovery record has an unexpected schema"},
        {report_json_text(missing_key), "failed-import recovery record has an unexpected schema"},
        {report_json_text(extra_key), "failed-import recovery record has an unexpected schema"},
        {with("schema", "orvo-character-import-failure-v2"), "failed-import recovery record identity is invalid"},
        {with("record_id", std::string(64, 'e')), "failed-import recovery record identity is invalid"},
        {with("command", 1), "failed-import recovery command is invalid"},
        {with("retry_kind", nullptr), "failed-import recovery retry_kind is invalid"},
        {with("retry_kind", "import"), "failed-import recovery retry kind is invalid"},
        {with("source_path", ""), "failed-import recovery source path is invalid"},
        {with("source_path", std::string(4097, 'p')), "failed-import recovery source path is invalid"},
        {with("source_sha256", std::string(64, 'A')), "failed-import recovery source digest is invalid"},
        {with("source_bytes", -1), "failed-import recovery source_bytes is invalid"},
        {with("attempts", true), "failed-import recovery attempts is invalid"},
        {with("first_failed_unix", 1.0), "failed-import recovery first_failed_unix is invalid"},
        {with("attempts", 0), "failed-import recovery attempt count is invalid"},
        {with_number("attempts", "4294967296"), "failed-import recovery attempt count is invalid"},
        {with_number("attempts", "4294967295"), ""},
        {with_number("source_bytes", over64), "failed-import recovery numeric metadata is invalid"},
        {with_number("last_failed_unix", std::string(100, '9')), "failed-import recovery numeric metadata is invalid"},
        {with_number("source_bytes", max64), ""},
        {with("output_path", 5), "failed-import recovery output path is invalid"},
        {with("output_path", std::string(4097, 'o')), "failed-import recovery output path is invalid"},
        {with("validation_report_file", "other.validation.json"), "failed-import recovery report name is invalid"},
        {with("validation_report_file", id + ".validation.json"), ""},
        {std::string(65537, ' '), "failed-import recovery record is unsafe or oversized"},
    };
    fs::create_directory(failures());
    const fs::path path = record_path(id);
    for (const auto& c : cases) {
        // Each case overwrites the one record file, then lists it and tries to forget it.
        write_file(path, c.text);
        auto listed = tool({"failed-imports"});
        auto forgotten = tool({"forget-failed-import", id});
        // An accepted record is forgotten here, so the next case starts from a fresh write.
        if (c.message.empty()) {
            EXPECT_EQ(listed.status, 0) << listed.out;
            EXPECT_EQ(forgotten.status, 0) << forgotten.out;
            continue;
        }
        EXPECT_EQ(error_of(listed), c.message);
        // Indexing is blocked by the same record with the same message.
        EXPECT_EQ(error_of(tool({"write-failure-index", (directory_ / ".launcher-character-failures.tsv").string()})),
                  c.message);
        EXPECT_EQ(error_of(forgotten), c.message);
        // Every refusal leaves the damaged bytes in place.
        EXPECT_EQ(read_file(path), c.text);
    }
    // A link in the record's place is not followed.
    write_file(temp_ / "target.json", report_json_text(good));
    fs::remove(path);
    // The link leads to a valid record, yet it is refused as unsafe rather than read.
    fs::create_symlink(temp_ / "target.json", path);
    EXPECT_EQ(error_of(tool({"failed-imports"})), "failed-import recovery record is unsafe or oversized");
    EXPECT_EQ(error_of(tool({"forget-failed-import", id})), "failed-import recovery record is unsafe or oversized");
    EXPECT_TRUE(fs::is_symlink(path));
}

// A damaged record under the id of a new failure stops its recording; the command's own outcome stands.
TEST_F(FailedImports, ADamagedRecordStopsOnlyTheRecordingOfItsId) {
    const fs::path missing = temp_ / "missing.orvochar";
    // The id of a missing file's failure follows from the command and path text, so a damaged
    // record can be planted under it before the run.
    const std::string id = failure_record_id("install", std::nullopt, missing.string());
    fs::create_directory(failures());
    write_file(record_path(id), "[]");
    auto run = tool({"install", missing.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(error_of(run), ::testing::StartsWith("[Errno 2]"));
    // The command's own error still leads; the damaged record only adds a recovery_error beside
    // it.
    EXPECT_EQ(text_of(run, "recovery_error"), "failed-import recovery record has an unexpected schema");
    // The damaged record is left exactly as planted.
    EXPECT_EQ(read_file(record_path(id)), "[]");
}

// The failed-import directory replaced by a file or a link: the recording fails beside the command's error and
// changes nothing.
TEST_F(FailedImports, AnUnsafeFailureDirectoryIsOnlyARecoveryError) {
    const fs::path real = temp_ / "real-dir";
    fs::create_directory(real);
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"file", [&] { write_file(failures(), "not a directory"); }},
        {"link to a directory", [&] { fs::create_directory_symlink(real, failures()); }},
        {"dangling link", [&] { fs::create_symlink(temp_ / "nowhere", failures()); }},
    };
    for (const auto& [name, make] : cases) {
        // Clears what the previous case left; fs::remove takes away a link itself, not its target,
        // and does nothing on the first pass when nothing exists.
        fs::remove(failures());
        make();
        // The snapshot covers all of temp_, including the real directory behind the link.
        const auto before = snapshot(temp_.path());
        auto run = tool({"install", (temp_ / "missing.orvochar").string()});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_THAT(error_of(run), ::testing::StartsWith("[Errno 2]")) << name;
        EXPECT_EQ(text_of(run, "recovery_error"), "failed-import recovery directory must be a real directory") << name;
        // Nothing was recorded, so there is no failed_import summary.
        EXPECT_EQ(run.result.find("failed_import"), nullptr) << name;
        EXPECT_EQ(snapshot(temp_.path()), before) << name;
        // The listing refuses the unsafe directory with the same message.
        EXPECT_EQ(error_of(tool({"failed-imports"})), "failed-import recovery directory must be a real directory");
    }
}

// A kill while a validator report was being stored leaves "{id}.validation.json.tmp", which used to block every
// later recording of that failure; the recorder and forget clear it. A link there is not the writer's own.
TEST_F(FailedImports, AStaleReportTransactionIsCleared) {
    const fs::path package = invalid_model_package();
    // The id is worked out ahead of time so the transaction file can be planted under it.
    const std::string id = failure_record_id("install", _sha256(read_file(package)), "");
    const fs::path transaction = failures() / (id + ".validation.json.tmp");
    fs::create_directory(failures());
    // A half-written report transaction left from an earlier run.
    write_file(transaction, "{\"half");

    auto first = tool({"install", package.string()});
    EXPECT_EQ(first.result.find("recovery_error"), nullptr) << first.out;
    EXPECT_TRUE(summary_of(first).find("report_available")->as_bool());
    // Recording cleared the leftover and stored a complete report.
    EXPECT_FALSE(fs::exists(transaction));

    write_file(transaction, "{\"half");
    // Forget clears a leftover transaction as well, leaving the failed-import directory empty.
    EXPECT_EQ(tool({"forget-failed-import", id}).status, 0);
    EXPECT_FALSE(fs::exists(transaction));
    EXPECT_TRUE(fs::is_empty(failures()));

    // A link is not taken for the writer's own leftover: recording stops, the link stays, and no
    // record is written.
    fs::create_symlink(temp_ / "elsewhere", transaction);
    auto linked = tool({"install", package.string()});
    EXPECT_EQ(text_of(linked, "recovery_error"), "stale glTF Validator report transaction exists");
    EXPECT_TRUE(fs::is_symlink(transaction));
    EXPECT_FALSE(fs::exists(record_path(id)));
}

// Killed between its report and its record, and between the two removals of forget: every state left behind
// is one the next run reads and finishes.
TEST_F(FailedImports, AKilledRecordingOrForgetLeavesAReadableState) {
    const fs::path package = invalid_model_package();
    const std::string id = failure_record_id("install", _sha256(read_file(package)), "");
    auto killed_at = [&](const char* point, const std::vector<std::string>& args) {
        std::vector<std::string> full = {"--directory", directory_.string()};
        full.insert(full.end(), args.begin(), args.end());
        // Runs the hooked build of the tool, which kills itself at the point named in
        // ORVO_TEST_KILL_AT, with the real validator path set.
        auto run = test::run_program(
            ORVO_HOOKED_TOOL, full,
            {{"ORVO_TEST_KILL_AT", point},
             {"ORVO_GLTF_VALIDATOR", (test::binary_dir() / "validators" / "gltf_validator").string()}});
        // The expected status is 128 + SIGKILL, that of a run killed by the signal.
        EXPECT_EQ(run.status, 128 + SIGKILL) << point;
        // The killed run held the lock; a person removes it once no importer runs.
        fs::remove(directory_ / std::string(LOCK_NAME));
    };

    // The report alone: no record names it, and the next failure's record does.
    killed_at("failure-report-stored", {"install", package.string()});
    // The report was stored before the kill, while no record names it yet.
    EXPECT_TRUE(fs::exists(report_path(id)));
    EXPECT_FALSE(fs::exists(record_path(id)));
    // The orphaned report does not appear in the listing.
    EXPECT_EQ(*tool({"failed-imports"}).result.find("count"), JsonValue(0));
    auto recorded = tool({"install", package.string()});
    // The next failure starts at attempt 1: the orphaned report did not count as an earlier
    // attempt.
    EXPECT_EQ(*summary_of(recorded).find("attempts"), JsonValue(1)) << recorded.out;

    // The report gone, the record still naming it: listed as unavailable, and forgotten by the next forget.
    killed_at("failure-report-removed", {"forget-failed-import", id});
    // Forget was killed after removing the report but before removing the record.
    EXPECT_FALSE(fs::exists(report_path(id)));
    auto listed = tool({"failed-imports"});
    ASSERT_EQ(listed.status, 0) << listed.out;
    EXPECT_FALSE(listed.result.find("entries")->as_array()[0].find("validation_report_available")->as_bool());
    auto forgotten = tool({"forget-failed-import", id});
    // The second forget has only the record left to remove.
    EXPECT_EQ(*forgotten.result.find("removed"), JsonValue::array({id + ".json"})) << forgotten.out;
    EXPECT_TRUE(fs::is_empty(failures()));
}

// The validator runs beside the compile. When it refuses the model, its failure is the one reported, with its
// complete record, although the compiler refuses the same model too; nothing but the failure record is written.
TEST_F(FailedImports, TheValidatorsRefusalOutranksTheCompilersOwn) {
    SampleModel refused_by_both;
    refused_by_both.shorten_first_normal();
    // The shortened normal fails validation, and the joint scale fails the compile.
    refused_by_both.animate_joint_scale();
    const fs::path package = temp_ / "refused-by-both.orvochar";
    build_package_with_model(package, refused_by_both.build());

    auto run = tool({"install", package.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(error_of(run), ::testing::StartsWith("character package 'sample-walker' model is not valid glTF 2.0: "
                                                     "ACCESSOR_VECTOR3_NON_UNIT"));
    // The validator's complete report is kept with the record.
    EXPECT_TRUE(summary_of(run).find("report_available")->as_bool());
    // The only entry in the character directory is the failed-import directory: the install wrote
    // neither a cache nor an install record.
    for (const auto& entry : fs::directory_iterator(directory_)) {
        EXPECT_EQ(entry.path().filename().string(), FAILURE_DIRECTORY_NAME);
    }
}

// The retry holds the lock from reading the record until it has updated it, inspection included: another run
// cannot forget or record the failure in between.
TEST_F(FailedImports, RetryHoldsTheLockThroughTheInspection) {
    const fs::path package = invalid_model_package();
    const std::string id = recorded_id(tool({"install", package.string()}));
    const fs::path paused = temp_ / "paused", resume = temp_ / "resume";
    // The hooked tool pauses at "candidate-read", creates the paused file, and waits for the
    // resume file while still holding the lock.
    auto retry = std::async(std::launch::async, [&] {
        return test::run_program(
            ORVO_HOOKED_TOOL, {"--directory", directory_.string(), "retry-failed-import", id},
            {{"ORVO_TEST_PAUSE_AT", "candidate-read"},
             {"ORVO_TEST_PAUSED", paused.string()},
             {"ORVO_TEST_RESUME", resume.string()},
             {"ORVO_GLTF_VALIDATOR", (test::binary_dir() / "validators" / "gltf_validator").string()}});
    });
    // Polls for up to 60 seconds (6000 × 10 ms) for the paused marker.
    for (int i = 0; i < 6000 && !fs::exists(paused); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(paused));
    EXPECT_TRUE(fs::exists(directory_ / std::string(LOCK_NAME)));
    // Forget is refused while the paused retry holds the lock.
    EXPECT_EQ(error_of(tool({"forget-failed-import", id})), std::string(LOCK_HELD_MESSAGE));
    // Releases the paused retry, which then finishes its inspection and updates the record.
    write_file(resume, "");
    const auto retried = retry.get();
    EXPECT_EQ(retried.status, 2) << retried.out;
    // The retry failed again and counted its attempt.
    EXPECT_EQ(*record_of(id).find("attempts"), JsonValue(2));
    // The lock is released when the retry ends.
    EXPECT_FALSE(fs::exists(directory_ / std::string(LOCK_NAME)));
}

// At the record limit nothing new is written (the launcher could not list it to forget it), while a failure
// already on record is still counted.
TEST_F(FailedImports, TheRecorderStopsAtTheRecordLimit) {
    const fs::path missing = temp_ / "missing.orvochar";
    auto first = tool({"install", missing.string()});
    const std::string id = recorded_id(first);
    // The first record plus MAX_FAILURE_RECORDS − 1 empty fillers bring the directory exactly to
    // the limit.
    for (std::size_t i = 1; i < MAX_FAILURE_RECORDS; ++i)
        write_file(failures() / ("filler-" + std::to_string(i) + ".json"), "");

    auto counted = tool({"install", missing.string()});
    // A failure already on record is still counted at the limit.
    EXPECT_EQ(*summary_of(counted).find("attempts"), JsonValue(2)) << counted.out;
    const auto before = snapshot(failures());
    auto refused = tool({"install", (temp_ / "other.orvochar").string()});
    EXPECT_EQ(refused.status, 2);
    // A new failure's record cannot be written; the command still fails with its own error.
    EXPECT_EQ(text_of(refused, "recovery_error"),
              "failed-import recovery already holds 4096 records; forget some before new failures can be recorded");
    // The refused recording left the failed-import directory unchanged.
    EXPECT_EQ(snapshot(failures()), before);

    // One more filler goes past the limit, and the listing then refuses the whole directory.
    write_file(failures() / "filler-4096.json", "");
    EXPECT_EQ(error_of(tool({"failed-imports"})), "failed-import recovery contains more than 4096 records");
    // The existing record kept its count of two.
    EXPECT_EQ(record_of(id).find("attempts")->as_int64(), 2);
}

// A record whose escaped text would pass 64 KiB is refused before anything is written, so an earlier report of
// the same failure is still there (it goes only once a record no longer names it).
TEST_F(FailedImports, AnOversizedRecordWritesNothing) {
    const fs::path resolved = fs::canonical(directory_);
    // Control characters are escaped six to one in the record, and a failure's message holds none (they are
    // shown escaped in it): backslashes, two to one, make the largest error.
    const std::string controls(MAX_FAILURE_PATH_BYTES - 9, '\x01');
    // With N = MAX_FAILURE_PATH_BYTES − 9 control characters, "/in/" + N + ".dae" is one byte
    // under the path bound and "/out/" + N + ".glb" is exactly at it.
    const Invocation invocation =
        parse_command_line({"convert-authoring-source", "/in/" + controls + ".dae", "/out/" + controls + ".glb"});
    const JsonValue validation = JsonValue::object({{"schema", "orvo-gltf-validation-v1"}});
    // The first failure of this invocation is recorded with a kept report.
    const auto summary = _record_import_failure(resolved, invocation, ImportValidationError("refused", validation));
    const std::string id = summary->find("record_id")->as_string();
    const auto before = snapshot(failures());

    try {
        // A second failure of the same invocation would update the same record; its escaped size
        // must be refused before the record or report is touched.
        _record_import_failure(resolved, invocation, ManagerError(std::string(MAX_FAILURE_TEXT_BYTES, '\\')));
        ADD_FAILURE() << "recorded";
    } catch (const ManagerError& error) {
        EXPECT_STREQ(error.what(), "failed-import recovery metadata exceeds its bound");
    }
    // The stored files are unchanged by the refused update.
    EXPECT_EQ(snapshot(failures()), before);
    // The earlier record is intact and still names the long output path.
    EXPECT_EQ(record_of(id).find("output_path")->as_string(), "/out/" + controls + ".glb");
}

}  // namespace
}  // namespace orvo::manager
