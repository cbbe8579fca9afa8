// Source revisions of the sample character through the command line: list, restore, rebuild, export and
// portable export, the revision index, caches of earlier compilers, and the refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <sstream>
#include <thread>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/installed_cache.hpp"
#include "manager/package_source.hpp"
#include "manager/support/directory_state.hpp"
#include "manager/support/sample_package.hpp"
#include "probe/package/cache_header.hpp"
#include "probe/package/package_build.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::error_of;
using test::read_file;
using test::TempDir;
using test::ToolRun;
using test::write_file;

const std::string ID = "sample-walker";
constexpr std::string_view LEGACY_COMPILER = "orvo-character-compiler/7";

std::string text_of(const ToolRun& run, std::string_view key) {
    const JsonValue* value = run.result.is_object() ? run.result.find(key) : nullptr;
    return value != nullptr && value->is_string() ? value->as_string() : "<no " + std::string(key) + ">";
}

// The cache source digest of a package's canonical members for one compiler, as hex.
std::string source_digest_for(const std::string& package, std::string_view compiler_id) {
    const auto digest = _compiler_source_digest(PackageSource(package), compiler_id);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// `cache` as an earlier compiler would have stamped it: the header names that compiler's source digest. The
// digest lies outside the checksummed payload, so the cache stays intact.
std::string with_header_digest(std::string cache, const std::string& digest_hex) {
    for (std::size_t i = 0; i < probe::ORCC_SOURCE_DIGEST_BYTES; ++i) {
        cache[probe::ORCC_SOURCE_DIGEST_OFFSET + i] =
            static_cast<char>(std::stoi(digest_hex.substr(2 * i, 2), nullptr, 16));
    }
    return cache;
}

class Revisions : public ::testing::Test {
   protected:
    void SetUp() override {
        ::setenv("TMPDIR", (temp_ / "tmp").c_str(), 1);
        fs::create_directory(temp_ / "tmp");
        fs::create_directory(exports_);
        test::build_sample_package(packages_[0]);
        test::build_sample_package(packages_[1], [](JsonValue& m) { m.set("display_name", "Sample Walker II"); });
        test::build_sample_package(packages_[2], [](JsonValue& m) { m.set("display_name", "Sample Walker III"); });
        for (const auto& package : packages_) shas_.push_back(_sha256(read_file(package)));
    }
    void TearDown() override {
        EXPECT_TRUE(fs::is_empty(temp_ / "tmp")) << "a temporary directory was left behind";
        ::unsetenv("TMPDIR");
    }

    ToolRun tool(std::vector<std::string> args) {
        args.insert(args.begin(), {"--directory", directory_.string()});
        return test::run_tool(args);
    }
    void install(const fs::path& package) { ASSERT_EQ(tool({"install", package.string()}).status, 0); }
    fs::path retained(const std::string& sha256, std::string_view suffix) const {
        return directory_ / (ID + "." + sha256 + std::string(suffix));
    }
    fs::path cache_path() const { return directory_ / (ID + ".orcc"); }
    // Rewrites one member of a stored record, as an earlier install or another tool might have left it.
    void set_record_member(const std::string& sha256, std::string_view key, const JsonValue& value) {
        JsonValue record = _read_report(retained(sha256, ".json"));
        record.set(key, value);
        write_file(retained(sha256, ".json"), report_json_text(record));
    }

    TempDir temp_;
    fs::path directory_ = temp_ / "characters";
    fs::path exports_ = temp_ / "exports";
    std::vector<fs::path> packages_ = {temp_ / "first.orvochar", temp_ / "second.orvochar", temp_ / "third.orvochar"};
    std::vector<std::string> shas_;
};

TEST_F(Revisions, ListRestoreRebuildAndExportThreeRevisions) {
    for (const auto& package : packages_) install(package);
    // Install times one apart, oldest first, so that the order does not depend on the clock's second.
    for (std::size_t i = 0; i < 3; ++i) set_record_member(shas_[i], "installed_unix", JsonValue(1000 + 1000 * i));

    auto listed = tool({"revisions", ID});
    ASSERT_EQ(listed.status, 0) << listed.out;
    const JsonValue::Array& revisions = listed.result.find("revisions")->as_array();
    ASSERT_EQ(revisions.size(), 3u);
    std::vector<std::string> order;
    int active = 0;
    for (const auto& revision : revisions) {
        order.push_back(revision.find("source_sha256")->as_string());
        active += revision.find("active")->as_bool() ? 1 : 0;
    }
    EXPECT_EQ(order, (std::vector<std::string>{shas_[2], shas_[1], shas_[0]}));
    EXPECT_EQ(active, 1);
    EXPECT_TRUE(revisions[0].find("active")->as_bool());
    EXPECT_TRUE(listed.result.find("enabled")->as_bool());

    // The index matches the listing row for row.
    const fs::path index = directory_ / ".launcher-character-revisions.tsv";
    ASSERT_EQ(tool({"write-revision-index", ID, index.string()}).status, 0);
    std::ostringstream expected;
    expected << "orvo-character-revisions-v1\t3\t3\n";
    for (std::size_t i = 0; i < 3; ++i) {
        expected << order[i] << "\t" << (i == 0 ? 1 : 0) << "\t1\t" << 3000 - 1000 * i << "\n";
    }
    EXPECT_EQ(read_file(index), expected.str());

    // Restoring the oldest makes it active, with the cache a fresh compile of it gives.
    auto restored = tool({"restore", ID, shas_[0]});
    ASSERT_EQ(restored.status, 0) << restored.out;
    EXPECT_EQ(text_of(restored, "action"), "restore-revision");
    EXPECT_EQ(text_of(restored, "restored_source_sha256"), shas_[0]);
    auto fresh = test::run_tool({"inspect", packages_[0].string()});
    EXPECT_EQ(_sha256(read_file(cache_path())), text_of(fresh, "compiled_sha256"));
    auto relisted = tool({"revisions", ID});
    EXPECT_EQ(relisted.result.find("revisions")->as_array()[0].find("source_sha256")->as_string(), shas_[0]);
    EXPECT_TRUE(relisted.result.find("revisions")->as_array()[0].find("active")->as_bool());

    // Rebuilding gives an identical cache.
    const std::string cache = read_file(cache_path());
    auto rebuilt = tool({"rebuild", ID});
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.out;
    EXPECT_EQ(text_of(rebuilt, "action"), "rebuild-current");
    EXPECT_EQ(text_of(rebuilt, "rebuilt_source_sha256"), shas_[0]);
    EXPECT_EQ(text_of(rebuilt, "replaced_cache_source_digest"), text_of(fresh, "cache_source_digest"));
    EXPECT_EQ(read_file(cache_path()), cache);

    // Export gives the retained bytes exactly; the portable export gives what prepare makes of them.
    const fs::path exported = exports_ / "first.orvochar";
    auto plain = tool({"export", ID, shas_[0], exported.string()});
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_EQ(read_file(exported), read_file(retained(shas_[0], ".orvochar")));
    EXPECT_EQ(plain.result.find("bytes")->as_int64(), static_cast<std::int64_t>(read_file(exported).size()));
    EXPECT_EQ(text_of(plain, "exported_file"), (fs::canonical(exports_) / "first.orvochar").string());

    const fs::path portable = exports_ / "first-portable.orvochar";
    auto made_portable = tool({"export-portable", ID, shas_[0], portable.string()});
    ASSERT_EQ(made_portable.status, 0) << made_portable.out;
    EXPECT_EQ(text_of(made_portable, "action"), "export-portable-revision");
    EXPECT_EQ(text_of(made_portable, "portable_package"), text_of(made_portable, "exported_file"));
    ASSERT_EQ(test::run_tool({"prepare", exported.string(), (temp_ / "prepared.orvochar").string()}).status, 0);
    EXPECT_EQ(read_file(portable), read_file(temp_ / "prepared.orvochar"));
    EXPECT_EQ(text_of(made_portable, "package_sha256"), _sha256(read_file(portable)));
    EXPECT_FALSE(fs::exists(directory_ / std::string(LOCK_NAME)));
}

// A cache stamped by an earlier compiler is recognised through its source and rebuilt by the current one, for a
// plain retained source and for a portable one whose embedded cache came from that earlier compiler.
TEST_F(Revisions, RebuildReplacesACacheOfAnEarlierCompiler) {
    install(packages_[0]);
    const std::string package = read_file(packages_[0]);
    const std::string current = source_digest_for(package, compiler::COMPILER_ID);
    const std::string legacy = source_digest_for(package, LEGACY_COMPILER);
    const std::string legacy_cache = with_header_digest(read_file(cache_path()), legacy);

    // Plain source.
    write_file(cache_path(), legacy_cache);
    set_record_member(shas_[0], "cache_source_digest", JsonValue(legacy));
    auto rebuilt = tool({"rebuild", ID});
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.out;
    EXPECT_EQ(text_of(rebuilt, "replaced_cache_source_digest"), legacy);
    EXPECT_EQ(_installed_cache_digest(fs::canonical(directory_), ID), current);

    // Portable source embedding the earlier compiler's cache, the only revision behind the installed cache.
    const fs::path legacy_cache_file = temp_ / "legacy.orcc";
    write_file(legacy_cache_file, legacy_cache);
    const fs::path portable = temp_ / "legacy-portable.orvochar";
    probe::add_compiled_cache(packages_[0], legacy_cache, portable);
    const std::string portable_bytes = read_file(portable);
    const std::string portable_sha = _sha256(portable_bytes);
    // As a package from outside it is still refused.
    EXPECT_EQ(error_of(test::run_tool({"inspect", portable.string()})),
              "portable package cache does not match its source model and manifest");

    JsonValue record = _read_report(retained(shas_[0], ".json"));
    record.set("source_sha256", portable_sha);
    record.set("source_file", ID + "." + portable_sha + ".orvochar");
    record.set("cache_source_digest", legacy);
    write_file(retained(portable_sha, ".json"), report_json_text(record));
    write_file(retained(portable_sha, ".orvochar"), portable_bytes);
    fs::remove(retained(shas_[0], ".json"));
    write_file(cache_path(), legacy_cache);

    auto portable_rebuilt = tool({"rebuild", ID});
    ASSERT_EQ(portable_rebuilt.status, 0) << portable_rebuilt.out;
    EXPECT_EQ(text_of(portable_rebuilt, "rebuilt_source_sha256"), portable_sha);
    EXPECT_EQ(_installed_cache_digest(fs::canonical(directory_), ID), current);
    EXPECT_EQ(read_file(retained(portable_sha, ".orvochar")), portable_bytes);

    // Restore takes the same authenticated road.
    write_file(cache_path(), legacy_cache);
    set_record_member(portable_sha, "cache_source_digest", JsonValue(legacy));
    auto restored = tool({"restore", ID, portable_sha});
    ASSERT_EQ(restored.status, 0) << restored.out;
    EXPECT_EQ(_installed_cache_digest(fs::canonical(directory_), ID), current);
}

// Every refusal leaves the character directory and the export folder exactly as they were.
TEST_F(Revisions, RefusalsChangeNothing) {
    install(packages_[0]);
    install(packages_[1]);
    // A retained revision that authenticates but carries another id.
    const fs::path foreign = temp_ / "foreign.orvochar";
    test::build_sample_package(foreign, [](JsonValue& m) { m.set("id", "other-walker"); });
    const std::string foreign_sha = _sha256(read_file(foreign));
    JsonValue record = _read_report(retained(shas_[0], ".json"));
    record.set("source_sha256", foreign_sha);
    record.set("source_file", ID + "." + foreign_sha + ".orvochar");
    write_file(retained(foreign_sha, ".json"), report_json_text(record));
    fs::copy_file(foreign, retained(foreign_sha, ".orvochar"));
    // A record that names another source than its own.
    set_record_member(shas_[1], "source_file", JsonValue(ID + "." + shas_[0] + ".orvochar"));
    // Retained bytes that no longer hash to their name.
    const std::string tampered_sha = _sha256(read_file(packages_[2]));
    fs::copy_file(retained(shas_[0], ".json"), retained(tampered_sha, ".json"));
    set_record_member(tampered_sha, "source_sha256", JsonValue(tampered_sha));
    set_record_member(tampered_sha, "source_file", JsonValue(ID + "." + tampered_sha + ".orvochar"));
    write_file(retained(tampered_sha, ".orvochar"), read_file(packages_[0]));

    write_file(exports_ / "taken.orvochar", "already here");
    fs::create_symlink(exports_, temp_ / "exports-link");
    std::string upper = shas_[0];
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    const std::string unknown = _sha256("no such revision");
    const std::string fresh = (exports_ / "new.orvochar").string();

    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"restore", "Sample", shas_[0]}, "invalid package id"},
        {{"restore", ID, upper}, "revision digest must be 64 lowercase hex characters"},
        {{"restore", ID, unknown}, "retained revision source or provenance is missing"},
        {{"restore", ID, tampered_sha}, "retained revision provenance is invalid"},
        {{"restore", ID, shas_[1]}, "retained revision provenance is invalid"},
        {{"restore", ID, foreign_sha}, "retained revision package failed verification"},
        {{"restore", "other-walker", foreign_sha}, "character 'other-walker' is not installed"},
        {{"export", ID, unknown, fresh}, "retained revision source or provenance is missing"},
        {{"export", ID, tampered_sha, fresh}, "retained revision provenance is invalid"},
        {{"export", ID, shas_[0], (exports_ / "taken.orvochar").string()}, "export destination already exists"},
        {{"export", ID, shas_[0], (temp_ / "exports-link" / "new.orvochar").string()},
         "export directory must be a real directory"},
        {{"export", ID, shas_[0], (temp_ / "missing" / "new.orvochar").string()},
         "export directory must already exist"},
        {{"export", ID, shas_[0], (exports_ / "taken.orvochar" / "new.orvochar").string()},
         "export directory must already exist"},
        {{"export", ID, shas_[0], (exports_ / "..").string()}, "export filename is invalid"},
        {{"export", ID, shas_[0], (exports_ / ".").string()}, "export filename is invalid"},
        {{"export", ID, shas_[0], exports_.string() + "/"}, "export filename is invalid"},
        {{"export-portable", ID, shas_[0], (exports_ / "taken.orvochar").string()},
         "export destination already exists"},
        {{"export-portable", ID, tampered_sha, fresh}, "retained revision provenance is invalid"},
    };
    const auto directory_before = test::directory_files(directory_);
    const auto exports_before = test::directory_files(exports_);
    for (const auto& refusal : cases) {
        EXPECT_EQ(error_of(tool(refusal.args)), refusal.message) << refusal.args[0] << " " << refusal.args.back();
    }
    EXPECT_EQ(test::directory_files(directory_), directory_before);
    EXPECT_EQ(test::directory_files(exports_), exports_before);

    // The active source is gone: nothing is left to rebuild from.
    fs::remove(retained(shas_[1], ".json"));
    EXPECT_EQ(error_of(tool({"rebuild", ID})), "installed source provenance for 'sample-walker' is missing or invalid");
}

// Killed between staging the export and publishing it: no destination, so the retry is not refused.
class ExportKill : public Revisions, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExportKill, LeavesNoDestinationAndTheRetrySucceeds) {
    install(packages_[0]);
    const fs::path destination = exports_ / "exported.orvochar";
    const std::vector<std::string> args = {"--directory", directory_.string(), GetParam(), ID,
                                           shas_[0],      destination.string()};
    auto killed =
        test::run_program(ORVO_HOOKED_TOOL, args,
                          {{"ORVO_TEST_KILL_AT", "exclusive-staged"},
                           {"ORVO_GLTF_VALIDATOR", (test::binary_dir() / "validators/gltf_validator").string()}});
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_FALSE(fs::exists(directory_ / std::string(LOCK_NAME)));
    auto retried = test::run_tool(args);
    ASSERT_EQ(retried.status, 0) << retried.out;
    EXPECT_EQ(_sha256(read_file(destination)),
              std::string_view(GetParam()) == "export" ? shas_[0] : text_of(retried, "package_sha256"));
    // The killed process's temporary directory is not ours to check.
    for (const auto& entry : fs::directory_iterator(temp_ / "tmp")) fs::remove_all(entry.path());
}

INSTANTIATE_TEST_SUITE_P(Commands, ExportKill, ::testing::Values("export", "export-portable"));

// A destination that appears after it was checked is reported and kept, never replaced.
TEST_F(Revisions, ADestinationThatAppearsMeanwhileIsKept) {
    install(packages_[0]);
    const fs::path destination = exports_ / "exported.orvochar";
    const fs::path paused = temp_ / "paused", resume = temp_ / "resume";
    auto run = std::async(std::launch::async, [&] {
        return test::run_program(ORVO_HOOKED_TOOL,
                                 {"--directory", directory_.string(), "export", ID, shas_[0], destination.string()},
                                 {{"ORVO_TEST_PAUSE_AT", "exclusive-staged"},
                                  {"ORVO_TEST_PAUSED", paused.string()},
                                  {"ORVO_TEST_RESUME", resume.string()}});
    });
    for (int i = 0; i < 6000 && !fs::exists(paused); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(paused));
    write_file(destination, "the user's own file");
    write_file(resume, "go");
    EXPECT_EQ(error_of(run.get()), "export destination already exists");
    EXPECT_EQ(read_file(destination), "the user's own file");
    // Nothing but the user's file is left in the export folder: the staged copy went with the refusal.
    EXPECT_EQ(test::directory_files(exports_).size(), 1u);
}

}  // namespace
}  // namespace orvo::manager
