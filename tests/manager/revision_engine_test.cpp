// The revision engine on the sample character: the authenticated active source, and new revisions of its
// manifest committed against the installed digest they started from.
#include <gtest/gtest.h>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "manager/candidate.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/installed_cache.hpp"
#include "manager/revisions.hpp"
#include "manager/support/directory_state.hpp"
#include "manager/support/sample_package.hpp"
#include "probe/zip/zip_reader.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::message_of;
using test::read_file;
using test::TempDir;

// Package id of the sample character; it prefixes every retained file name that retained() builds
// and is the id each engine call looks up.
constexpr std::string_view ID = "sample-walker";

// Scans the entries of the package held in the given bytes and returns the first entry whose name
// matches; "<absent>" is returned when none matches, so two packages that both lack a member still
// compare equal.
std::string zip_member(const std::string& package, std::string_view name) {
    probe::ZipReader reader(package);
    for (const auto& entry : reader.entries()) {
        if (entry.name == name) return reader.read_declared(entry);
    }
    return "<absent>";
}

// The manifest is taken by value, so the caller's manifest is left unchanged and only the returned
// copy carries the new display name.
JsonValue renamed(JsonValue manifest, const char* display_name) {
    manifest.set("display_name", display_name);
    return manifest;
}

class RevisionEngine : public ::testing::Test {
   protected:
    // TMPDIR is pointed at a fresh subdirectory so that TearDown can detect temporary directories
    // left behind; the sample is installed before canonical() runs because the directory must
    // exist to be resolved, and source_sha256_ is the digest that names the first retained
    // revision.
    void SetUp() override {
        ::setenv("TMPDIR", (temp_ / "tmp").c_str(), 1);
        fs::create_directory(temp_ / "tmp");
        test::use_shipped_validator();
        test::build_sample_package(package_);
        install(package_, directory_);
        resolved_ = fs::canonical(directory_);
        source_sha256_ = _sha256(read_file(package_));
    }
    void TearDown() override {
        // Every run, whether it passes or is refused, must clean up its temporary directories.
        EXPECT_TRUE(fs::is_empty(temp_ / "tmp")) << "a temporary directory was left behind";
        ::unsetenv("TMPDIR");
    }

    // Retained files are named "<id>.<sha256><suffix>", for example
    // "sample-walker.<digest>.orvochar" for the package and ".json" for its record, inside the
    // canonical directory.
    fs::path retained(const std::string& sha256, std::string_view suffix) const {
        return resolved_ / (std::string(ID) + "." + sha256 + std::string(suffix));
    }

    TempDir temp_;
    // This member and the next are initialised from temp_, which works only because temp_ is
    // declared before them.
    fs::path package_ = temp_ / "sample.orvochar";
    fs::path directory_ = temp_ / "characters";
    fs::path resolved_;
    std::string source_sha256_;
};

TEST_F(RevisionEngine, ReviseManifestInstallsANewActiveRevisionAndKeepsTheOldOne) {
    JsonValue seen_verification;
    ManifestRevision revision =
        _revise_manifest(ID, directory_, [&](const JsonValue& manifest, const JsonValue& report) {
            seen_verification = report;
            return renamed(manifest, "Sample Walker Revised");
        });
    // The revision records the digest it started from, which is the originally installed package.
    EXPECT_EQ(revision.base_source_sha256, source_sha256_);
    EXPECT_EQ(seen_verification.find("sha256")->as_string(), source_sha256_);
    const JsonValue& record = revision.install_result;
    EXPECT_EQ(record.find("display_name")->as_string(), "Sample Walker Revised");
    // The installed cache now carries the digest recorded by the new install, so the new revision
    // is the one committed.
    EXPECT_EQ(_installed_cache_digest(resolved_, ID), record.find("cache_source_digest")->as_string());

    // Model, licence and portrait pass through unchanged; only the manifest differs.
    const std::string new_sha256 = record.find("source_sha256")->as_string();
    const std::string old_package = read_file(package_);
    const std::string new_package = read_file(retained(new_sha256, ".orvochar"));
    for (auto member : {"model.glb", "LICENSE.txt", "portrait.png"}) {
        EXPECT_EQ(zip_member(new_package, member), zip_member(old_package, member)) << member;
    }
    EXPECT_NE(zip_member(new_package, "manifest.json"), zip_member(old_package, "manifest.json"));
    // The previous revision's package and record are still on disk after the new one becomes
    // active.
    EXPECT_TRUE(fs::exists(retained(source_sha256_, ".orvochar")));
    EXPECT_TRUE(fs::exists(retained(source_sha256_, ".json")));

    // The new revision is now the active source.
    const ActiveSourceSnapshot snapshot = _active_source_snapshot(ID, resolved_);
    EXPECT_EQ(snapshot.source_sha256, new_sha256);
    EXPECT_EQ(snapshot.installed_digest, record.find("cache_source_digest")->as_string());
}

TEST_F(RevisionEngine, ARefusedTransformationWritesNothing) {
    const auto before = test::directory_files(directory_);
    // Runs one revision with the given transformation and returns the message of whatever it
    // throws.
    auto revise = [&](const ManifestTransformation& transformation) {
        return message_of([&] { _revise_manifest(ID, directory_, transformation); });
    };
    EXPECT_EQ(revise([](const JsonValue&, const JsonValue&) { return JsonValue::array(); }),
              "manifest revision did not produce an object");
    // An error thrown by the transformation reaches the caller with its own message.
    EXPECT_EQ(revise([](const JsonValue&, const JsonValue&) -> JsonValue { throw ManagerError("donor is unknown"); }),
              "donor is unknown");
    // The package builder's rules apply to the revised manifest.
    EXPECT_EQ(revise([](const JsonValue& manifest, const JsonValue&) {
                  return renamed(manifest, "");
              }).starts_with("invalid manifest: "),
              true);
    // An empty transformation is passed, so this message shows that the id is rejected before any
    // transformation is run.
    EXPECT_EQ(message_of([&] { _revise_manifest("Sample", directory_, {}); }), "invalid package id");
    // None of the four refusals added, removed or changed a file in the directory.
    EXPECT_EQ(test::directory_files(directory_), before);
}

// Another run commits between the snapshot and the install: the revision is refused and the other run's
// cache stays installed.
TEST_F(RevisionEngine, ACommitInBetweenMakesTheRevisionFail) {
    const fs::path other = temp_ / "other.orvochar";
    test::build_sample_package(other, [](JsonValue& manifest) { manifest.set("display_name", "Other Run"); });
    std::string committed_digest;
    const std::string message = message_of([&] {
        _revise_manifest(ID, directory_, [&](const JsonValue& manifest, const JsonValue&) {
            // The other package is installed from inside the transformation, that is, after the
            // engine took its snapshot and before it commits.
            committed_digest = install(other, directory_).find("cache_source_digest")->as_string();
            return renamed(manifest, "Too Late");
        });
    });
    EXPECT_EQ(message, "the installed character changed after review; review the latest revision and try again");
    // The refused revision did not replace the other run's cache.
    EXPECT_EQ(_installed_cache_digest(resolved_, ID), committed_digest);
}

TEST_F(RevisionEngine, SnapshotPrefersTheNonPortableSourceAndPassesOverWhatFailsItsChecks) {
    // The portable form has the same canonical members, so both revisions are active.
    const fs::path portable = temp_ / "portable.orvochar";
    // prepare() writes a portable form of the same package; installing it adds a second retained
    // revision with a different digest.
    prepare(package_, portable);
    install(portable, directory_);
    const std::string portable_sha256 = _sha256(read_file(portable));
    EXPECT_EQ(_active_source_snapshot(ID, resolved_).source_sha256, source_sha256_);

    // The plain source no longer hashes to its name: passed over, the portable one remains.
    test::write_file(retained(source_sha256_, ".orvochar"), "tampered");
    ActiveSourceSnapshot snapshot = _active_source_snapshot(ID, resolved_);
    EXPECT_EQ(snapshot.source_sha256, portable_sha256);
    // The snapshot carries the bytes of the surviving portable source itself.
    EXPECT_EQ(snapshot.package_bytes, read_file(portable));

    // A record that points its "source_file" elsewhere is not one of the directory's own.
    JsonValue record = _read_report(retained(portable_sha256, ".json"));
    // The copy holds the same bytes, so only the location named in the record differs from the
    // retained file.
    fs::copy_file(portable, temp_ / "elsewhere.orvochar");
    record.set("source_file", (temp_ / "elsewhere.orvochar").string());
    test::write_file(retained(portable_sha256, ".json"), report_json_text(record));
    // A record that is not one of the directory's own fails the whole snapshot instead of being
    // passed over like the tampered package.
    EXPECT_EQ(message_of([&] { _active_source_snapshot(ID, resolved_); }),
              "installed source provenance for 'sample-walker' is missing or invalid");
    // A failed snapshot leaves no lock file behind.
    EXPECT_FALSE(fs::exists(resolved_ / std::string(LOCK_NAME)));
}

TEST_F(RevisionEngine, SnapshotNeedsAnIntactInstalledCache) {
    fs::remove(resolved_ / "sample-walker.orcc");
    EXPECT_EQ(message_of([&] { _active_source_snapshot(ID, resolved_); }),
              "character 'sample-walker' is not installed");
    // Four bytes are enough to make the cache exist yet fail its checks, which yields a different
    // message than a missing cache.
    test::write_file(resolved_ / "sample-walker.orcc", "ORCC");
    EXPECT_EQ(message_of([&] { _active_source_snapshot(ID, resolved_); }),
              "installed cache for 'sample-walker' is invalid");
}

}  // namespace
}  // namespace orvo::manager
