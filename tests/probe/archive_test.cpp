/*
 * Tests the archive intake survey, in which inspect_archive and inspect_archive_bytes turn ZIP
 * bytes into a JSON report of models, licence files, nested archives and blockers, or throw
 * ProbeError with a one-line refusal. Archives are built in memory with zip_archive_bytes,
 * stored_zip and deflated entries. Header fields such as the CRC, declared size, method, flags and
 * external attributes are altered to reach each refusal, and a libzip corpus is also run. The
 * refusal helper turns both outcomes into one string so cases compare messages directly.
 * _safe_archive_name and _read_member_bounded are also checked on their own.
 */
#include "probe/authoring/archive.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"
#include "probe/support/zip_fixtures.hpp"
#include "probe/zip/zip_writer.hpp"
#include "support/paths.hpp"

namespace orvo::probe {
namespace {

using test::stored_zip;

// One mebibyte; the report's expansion_slack_bytes, 1048576, equals this value.
constexpr std::uint64_t MIB = 1048576;

// Yields the ProbeError message, or "accepted" when the survey returns normally; any other
// exception escapes and fails the test. The default name is what the aggregate-ratio refusal
// quotes.
std::string refusal(std::string_view archive, std::string_view name = "pack.zip") {
    try {
        inspect_archive_bytes(archive, name);
    } catch (const ProbeError& error) {
        return error.what();
    }
    return "accepted";
}

// An entry whose stored bytes are arbitrary but whose header declares `declared` bytes; it is judged
// from the central directory alone, so its data is never inflated.
ZipWriteEntry declared_entry(std::string name, std::size_t compressed, std::uint32_t declared) {
    ZipWriteEntry entry;
    entry.name = std::move(name);
    // The compressed size that the ratio checks see is exactly `compressed`, whatever those bytes
    // hold.
    entry.data.assign(compressed, 'x');
    entry.compression_method = ZIP_METHOD_DEFLATED;
    // Set apart from the data, so the central directory can claim any size without the payload
    // backing it.
    entry.uncompressed_size = declared;
    return entry;
}

std::vector<std::string> texts(const JsonValue& array) {
    std::vector<std::string> out;
    for (const auto& item : array.as_array()) out.push_back(item.as_string());
    return out;
}

// Normalisation drops "." and empty segments and turns backslashes into slashes. ".." is refused
// only as a whole segment, so "a..b" passes.
TEST(SafeArchiveName, NormalizesOrRefuses) {
    EXPECT_EQ(_safe_archive_name("a/./b"), "a/b");
    EXPECT_EQ(_safe_archive_name("./a//b/"), "a/b");
    EXPECT_EQ(_safe_archive_name("dir\\model.dae"), "dir/model.dae");
    EXPECT_EQ(_safe_archive_name("a..b/c."), "a..b/c.");
    struct Case {
        std::string name;
        std::string message;
    };
    // Expected messages quote the raw name with each backslash doubled. A letter and colon
    // anywhere in the path is refused as drive-qualified, even when ".." is also present.
    const Case refused[] = {
        {"../evil.txt", "unsafe archive member path: '../evil.txt'"},
        {"/etc/passwd", "unsafe archive member path: '/etc/passwd'"},
        {"a\\..\\b", "unsafe archive member path: 'a\\\\..\\\\b'"},
        {"\\server\\share", "unsafe archive member path: '\\\\server\\\\share'"},
        {"a/b/..", "unsafe archive member path: 'a/b/..'"},
        {"", "unsafe archive member path: ''"},
        {"./", "unsafe archive member path: './'"},
        {"C:/x", "drive-qualified archive member path: 'C:/x'"},
        {"dir/c:evil", "drive-qualified archive member path: 'dir/c:evil'"},
        {"C:..\\x", "drive-qualified archive member path: 'C:..\\\\x'"},
    };
    for (const auto& c : refused) {
        try {
            _safe_archive_name(c.name);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << c.name << " accepted";
        } catch (const ProbeError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(InspectArchive, ReportsModelsLicencesAndNestedArchives) {
    const auto dae = test::read_file(test::corpus_dir() / "dae/khronos-sourceModels/RiggedSimple/RiggedSimple.dae");
    const auto inner = stored_zip({{"LICENSE.md", "MIT"}, {"tex/skin.png", "png"}});
    const auto archive =
        zip_archive_bytes({_zip_entry("hero/", ""), test::deflated_entry("hero/Hero.DAE", dae),
                           _zip_entry("hero/hero.glb", "glTF"), _zip_entry("hero/textures/a.png", "p"),
                           test::deflated_entry("extras/inner.zip", inner), _zip_entry("license.dae", "<COLLADA/>")});
    const auto report = inspect_archive_bytes(archive, "upload.zip");
    EXPECT_EQ(report.find("format")->as_string(), "zip");
    EXPECT_EQ(report.find("name")->as_string(), "upload.zip");
    EXPECT_EQ(*report.find("archive_depth"), JsonValue(0));
    EXPECT_EQ(*report.find("member_count"), JsonValue(5));  // the directory is not counted
    // The sum is the DAE, "glTF" (4), "p" (1), the nested zip's own size, not its contents, and
    // "<COLLADA/>" (10); the directory adds nothing.
    const auto expanded = static_cast<std::int64_t>(dae.size() + 4 + 1 + inner.size() + 10);
    EXPECT_EQ(*report.find("expanded_bytes"), JsonValue(expanded));
    EXPECT_EQ(*report.find("declared_expanded_bytes"), JsonValue(expanded));
    // Less than expanded because deflate shrinks the DAE text.
    EXPECT_LT(report.find("compressed_member_bytes")->as_int64().value(), expanded);
    EXPECT_EQ(*report.find("expansion_ratio_limit"), JsonValue(200));
    EXPECT_EQ(*report.find("expansion_slack_bytes"), JsonValue(1048576));
    // The "license" stem makes license.dae a licence despite its model extension; top-level
    // licences do not include LICENSE.md inside the nested zip.
    EXPECT_EQ(texts(*report.find("license_files")), std::vector<std::string>{"license.dae"});
    EXPECT_TRUE(report.find("blockers")->as_array().empty());

    const auto& models = report.find("models")->as_array();
    // Hero.DAE matches case-insensitively. The png and the nested zip are not models.
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[0].find("path")->as_string(), "hero/Hero.DAE");
    EXPECT_EQ(models[0].find("format")->as_string(), "dae");
    const auto* inspection = models[0].find("inspection");
    ASSERT_NE(inspection, nullptr);
    EXPECT_EQ(inspection->find("name")->as_string(), "hero/Hero.DAE");
    EXPECT_EQ(*inspection->find("joint_name_count_upper_bound"), JsonValue(3));
    EXPECT_EQ(models[1].find("format")->as_string(), "glb");
    // Only DAE candidates get a parsed inspection.
    EXPECT_EQ(models[1].find("inspection"), nullptr);
    EXPECT_EQ(models[2].find("path")->as_string(), "license.dae");  // both a licence and a model

    const auto& nested = report.find("nested_archives")->as_array();
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].find("name")->as_string(), "extras/inner.zip");
    EXPECT_EQ(*nested[0].find("archive_depth"), JsonValue(1));
    EXPECT_EQ(texts(*nested[0].find("license_files")), std::vector<std::string>{"LICENSE.md"});
    // The nested report keeps its own blockers, while the outer blocker list stays empty because
    // it has a model and a licence.
    EXPECT_EQ(texts(*nested[0].find("blockers")), std::vector<std::string>{"no supported model candidate"});
}

TEST(InspectArchive, BlockersLookThroughNestedArchives) {
    // Licence blocker first, model blocker second, joined by '|' in the lambda below.
    const std::string both_blockers = "no embedded license or copyright file|no supported model candidate";
    auto blockers = [](const std::string& archive) {
        std::string joined;
        for (const auto& text : texts(*inspect_archive_bytes(archive, "a.zip").find("blockers"))) {
            joined += (joined.empty() ? "" : "|") + text;
        }
        return joined;
    };
    EXPECT_EQ(blockers(stored_zip({{"a.png", "p"}, {"b.jpg", "j"}})), both_blockers);
    // A COPYING file inside a subdirectory counts as a licence.
    EXPECT_EQ(blockers(stored_zip({{"a.png", "p"}, {"docs/COPYING.txt", "c"}})), "no supported model candidate");
    // A hyphenated suffix is not recognised, though "License.Apache" below is.
    EXPECT_EQ(blockers(stored_zip({{"a.png", "p"}, {"LICENSE-MIT", "c"}})), both_blockers);
    EXPECT_EQ(blockers(stored_zip({{"License.Apache", "c"}, {"m.OBJ", "o"}})), "");
    // A bare extension with no stem and a trailing dot are neither treated as models.
    EXPECT_EQ(blockers(stored_zip({{".glb", "dotfile"}, {"model.", "x"}})), both_blockers);
    const auto inner = stored_zip({{"LICENSE.md", "MIT"}});
    const auto deeper = stored_zip({{"x.fbx", "f"}});
    // A licence inside a nested archive satisfies the outer archive's licence check.
    EXPECT_EQ(blockers(stored_zip({{"in.zip", inner}, {"a.png", "p"}})), "no supported model candidate");
    // A model two levels down still counts, but no licence exists at any level.
    EXPECT_EQ(blockers(stored_zip({{"in.zip", stored_zip({{"deeper.zip", deeper}})}})),
              "no embedded license or copyright file");
}

TEST(InspectArchive, CorpusArchivesGetTheirVerdicts) {
    struct Case {
        std::string file;
        std::string verdict;
    };
    const Case cases[] = {
        {"teststored.zip", "accepted"},
        {"testdeflated.zip", "accepted"},
        {"test.zip", "accepted"},
        {"testdir.zip", "accepted"},
        {"testempty.zip", "accepted"},
        {"test-utf8.zip", "accepted"},
        {"test-cp437.zip", "drive-qualified archive member path: '123456789:;<=>?@'"},
        {"testbzip2.zip", "unsupported ZIP compression method for archive member: abac-repeat.txt"},
        {"encrypt.zip", "encrypted archive member is unsupported: encrypted"},
        {"testfile-truncated.zip", "invalid ZIP archive testfile-truncated.zip: Not a zip archive"},
        {"incons-local-crc.zip", "invalid ZIP archive incons-local-crc.zip: Zip archive inconsistent"},
        {"junk-at-start.zip", "invalid ZIP archive junk-at-start.zip: Not a zip archive"},
        {"junk-at-end.zip", "invalid ZIP archive junk-at-end.zip: Zip archive inconsistent"},
        {"filename_duplicate.zip", "invalid ZIP archive filename_duplicate.zip: File already exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = test::corpus_dir() / "zip/libzip" / c.file;
        try {
            const auto report = inspect_archive(path);
            // Reached only when no throw happened, so the expected verdict must be "accepted".
            EXPECT_EQ("accepted", c.verdict);
            EXPECT_EQ(report.find("name")->as_string(), c.file);
        } catch (const ProbeError& error) {
            EXPECT_EQ(error.what(), c.verdict);
        }
    }
    // incons-data.zip holds one stored member "a" whose byte fails its CRC-32: harmless while nothing
    // reads it, refused as soon as the survey must (here, named as a COLLADA candidate).
    const auto data = test::read_file(test::corpus_dir() / "zip/libzip/incons-data.zip");
    EXPECT_EQ(refusal(data), "accepted");
    ZipReader reader(data);
    // The member is counted without its bytes being read or checked.
    EXPECT_EQ(inspect_archive_bytes(data, "x").find("member_count")->as_int64(), 1);
    try {
        // Reading it directly, within its bound, exposes the CRC mismatch.
        _read_member_bounded(reader, reader.entry(0), "a");
        ADD_FAILURE() << "read";
    } catch (const ProbeError& error) {
        EXPECT_STREQ(error.what(), "archive member does not match its own directory entry (CRC error): a");
    }
}

TEST(InspectArchive, DamagedCandidatesAreRefusedWhenRead) {
    auto wrong_crc = test::deflated_entry("m.dae", "<COLLADA/>");
    // Flipping the lowest bit is enough to break the CRC match.
    wrong_crc.crc32 ^= 1;
    EXPECT_EQ(refusal(zip_archive_bytes({wrong_crc})),
              "archive member does not match its own directory entry (CRC error): m.dae");
    auto short_member = test::deflated_entry("m.dae", "<COLLADA/>");
    // The text is 10 bytes, so a declared 11 means the data ends early.
    short_member.uncompressed_size = 11;
    EXPECT_EQ(refusal(zip_archive_bytes({short_member})),
              "archive member does not match its own directory entry (member data ends before its declared size): "
              "m.dae");
    auto long_member = test::deflated_entry("m.dae", "<COLLADA/>");
    // Declared 9 while 10 bytes inflate, so the read that is allowed one byte past the declared
    // size produces too much.
    long_member.uncompressed_size = 9;
    EXPECT_EQ(refusal(zip_archive_bytes({long_member})),
              "archive member expands beyond the size its own directory entry declares: m.dae");
    auto corrupt = test::deflated_entry("deep/in.zip", "anything");
    // In deflate, a first byte with both block-type bits set selects the reserved type, so
    // inflation fails at once.
    corrupt.data[0] = '\xff';  // a reserved block type
    const auto message = refusal(zip_archive_bytes({corrupt}));
    // The exact inflater reason varies, so only the message's prefix (rfind at position 0) and its
    // name suffix are checked.
    EXPECT_EQ(message.rfind("archive member does not match its own directory entry (", 0), 0u) << message;
    EXPECT_NE(message.find("): deep/in.zip"), std::string::npos) << message;
    // A stored member named .zip is opened as an archive and refused under its member name.
    EXPECT_EQ(refusal(stored_zip({{"in.zip", "not a zip at all, truly"}})),
              "invalid ZIP archive in.zip: Not a zip archive");
}

TEST(InspectArchive, CompressionBudgetComesFromTheDirectory) {
    // 10 compressed bytes may declare at most 10 × 200 + 1048576.
    EXPECT_EQ(refusal(zip_archive_bytes({declared_entry("big.bin", 10, 1050576)})), "accepted");
    EXPECT_EQ(refusal(zip_archive_bytes({declared_entry("big.bin", 10, 1050577)})),
              "archive member compression ratio exceeds the bounded intake policy: big.bin");
    // Each member passes alone, but 20 compressed bytes allow 20 × 200 + 1048576 = 1052576, and
    // 2101152 is declared; the refusal names the outer archive.
    EXPECT_EQ(
        refusal(zip_archive_bytes({declared_entry("a.bin", 10, 1050576), declared_entry("b\\c.bin", 10, 1050576)})),
        "archive aggregate compression ratio exceeds the bounded intake policy: pack.zip");
    auto bzip2 = declared_entry("dir\\x.bin", 10, 10);
    bzip2.compression_method = 12;
    // The message shows the normalised name, so name checks run before the method check.
    EXPECT_EQ(refusal(zip_archive_bytes({bzip2})), "unsupported ZIP compression method for archive member: dir/x.bin");
    // Directories are outside the budget but their names must still be safe.
    EXPECT_EQ(refusal(stored_zip({{"../up/", ""}})), "unsafe archive member path: '../up/'");
    // Together the declared files may not pass MAX_INPUT_BYTES, each within its own ratio.
    const std::uint32_t large = 300 * MIB;
    // 300 MiB is 314572800 bytes, so compressed is 1572865. Two members allow 2 × 1572865 × 200 +
    // 1048576 = 630194576, above the 629145600 declared, so only the 536870912 cap refuses.
    const std::size_t compressed = large / 200 + 1;  // the aggregate ratio holds too
    EXPECT_EQ(refusal(zip_archive_bytes({declared_entry("a.bin", compressed, large)})), "accepted");
    EXPECT_EQ(refusal(zip_archive_bytes(
                  {declared_entry("a.bin", compressed, large), declared_entry("b.bin", compressed, large)})),
              "expanded archive exceeds 536870912 bytes");
}

TEST(InspectArchive, HostileArchivesAreRefused) {
    for (const char* name : {"../evil", "/etc/passwd", "a\\..\\b", "C:/x"}) {
        const auto message = refusal(stored_zip({{"ok.txt", "x"}, {name, "x"}}));
        // quoted() produces the same escaping the refusal messages use.
        EXPECT_EQ(message, (std::string(name) == "C:/x" ? "drive-qualified" : "unsafe") +
                               std::string(" archive member path: ") + quoted(name));
    }

    auto link = _zip_entry("models/link.dae", "/etc/passwd");
    // Octal 0120777 is a symlink mode with full permissions; ZIP keeps Unix mode bits in the upper
    // 16 bits of the external attributes.
    link.external_attributes = 0120777u << 16;
    EXPECT_EQ(refusal(zip_archive_bytes({link})), "archive symlink is unsupported: models/link.dae");

    std::vector<ZipWriteEntry> many;
    // 4097 empty members are one over the limit, and removing one is accepted, so 4096 is allowed.
    for (int i = 0; i < 4097; ++i) many.push_back(_zip_entry("f" + std::to_string(i), ""));
    EXPECT_EQ(refusal(zip_archive_bytes(many)), "archive contains more than 4096 members");
    many.pop_back();
    EXPECT_EQ(refusal(zip_archive_bytes(many)), "accepted");

    const auto deepest = stored_zip({{"model.glb", "g"}});
    const auto deeper = stored_zip({{"deepest.zip", deepest}});
    const auto inner = stored_zip({{"deeper.zip", deeper}});
    // Outer depth 0, inner 1, deeper 2 and deepest 3, so a third nesting level is refused.
    EXPECT_EQ(refusal(stored_zip({{"inner.zip", inner}})), "archive nesting exceeds 2");
    // Here deepest sits at depth 2, which is allowed.
    EXPECT_EQ(refusal(stored_zip({{"inner.zip", deeper}})), "accepted");
    EXPECT_EQ(refusal(stored_zip({{"x", "y"}}), "pack.zip"), "accepted");
    // The third argument sets the starting depth, and 3 already exceeds the limit.
    EXPECT_THROW(inspect_archive_bytes(stored_zip({{"x", "y"}}), "pack.zip", 3), ProbeError);

    // A nested archive declaring more than 64 MiB is refused from its declared size, within the ratio.
    const std::uint32_t nested_size = MAX_NESTED_ARCHIVE_BYTES + 1;
    // 400000 compressed bytes allow 400000 × 200 + 1048576 = 81048576, above 64 MiB + 1, so the
    // nested-size rule refuses rather than the ratio rule.
    EXPECT_EQ(refusal(zip_archive_bytes({declared_entry("assets/big.zip", 400000, nested_size)})),
              "nested archive is too large: assets/big.zip");
}

TEST(InspectArchive, NamesInRefusalsAreEscapedOntoOneLine) {
    auto encrypted = _zip_entry("sources/inner\nb", "x");
    // Bit 0 of the ZIP general-purpose flags marks an encrypted member.
    encrypted.flags = 1;
    auto link = _zip_entry("l\rk.dae", "/etc/passwd");
    link.external_attributes = 0120777u << 16;
    auto bzip2 = declared_entry("x\ny.bin", 10, 10);
    bzip2.compression_method = 12;
    struct Case {
        std::string archive;
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {zip_archive_bytes({encrypted}), "pack.zip", "encrypted archive member is unsupported: sources/inner\\nb"},
        {zip_archive_bytes({link}), "pack.zip", "archive symlink is unsupported: l\\rk.dae"},
        {zip_archive_bytes({bzip2}), "pack.zip", "unsupported ZIP compression method for archive member: x\\ny.bin"},
        {stored_zip({{"in\n.zip", "not a zip at all, truly"}}), "pack.zip",
         "invalid ZIP archive in\\n.zip: Not a zip archive"},
        {"not a zip at all, truly", "p\tq.zip", "invalid ZIP archive p\\tq.zip: Not a zip archive"},
        {stored_zip({{"m\n.dae", "<COLLADA"}}), "pack.zip", "invalid COLLADA XML in m\\n.dae: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto message = refusal(c.archive, c.name);
        // Prefix comparison allows for trailing detail in the message.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message);
        // Escaping must leave no raw CR, LF or tab anywhere in the message.
        EXPECT_EQ(message.find_first_of("\r\n\t"), std::string::npos) << message;
    }
}

TEST(InspectArchive, ABombIsStoppedAtOneByteBeyondItsDeclaredSize) {
    // 1 GiB of zeros in about 1 MiB of deflate data, declaring 1000 bytes: the ratio looks honest.
    auto bomb = ZipWriteEntry{};
    bomb.name = "model.dae";
    // The declared 1000 bytes against about 1 MiB compressed pass the ratio check, so only the
    // bounded read can catch the bomb.
    bomb.data = test::deflated_zeros(1024 * MIB);
    bomb.compression_method = ZIP_METHOD_DEFLATED;
    bomb.uncompressed_size = 1000;
    const auto archive = zip_archive_bytes({bomb});
    // Confirms the compressed payload really is small.
    ASSERT_LT(archive.size(), 2 * MIB);

    ZipReader reader(archive);
    const auto entry = reader.entry(0);
    // The reader hands back exactly the bound: nothing past declared size + 1 was produced.
    EXPECT_EQ(reader.read(entry, entry.uncompressed_size + 1).size(), 1001u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(refusal(archive), "archive member expands beyond the size its own directory entry declares: model.dae");
    // Inflating the whole gigabyte would take seconds; stopping at the bound takes next to nothing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    // The same bomb as a nested archive.
    bomb.name = "inner.zip";
    EXPECT_EQ(refusal(zip_archive_bytes({bomb})),
              "archive member expands beyond the size its own directory entry declares: inner.zip");
}

TEST(InspectArchive, ReadsTheFileUnderItsName) {
    test::TempDir dir;
    test::write_file(dir / "Upload 1.zip", stored_zip({{"m.glb", "g"}, {"COPYRIGHT", "c"}}));
    const auto report = inspect_archive(dir / "Upload 1.zip");
    EXPECT_EQ(report.find("name")->as_string(), "Upload 1.zip");
    EXPECT_TRUE(_archive_report_has_license(report));
    EXPECT_TRUE(_archive_report_has_model(report));
    // Ten bytes are shorter than a ZIP end-of-central-directory record, which needs 22.
    EXPECT_EQ(refusal(std::string(10, 'x'), "n.zip"), "invalid ZIP archive n.zip: Not a zip archive");
}

}  // namespace
}  // namespace orvo::probe
