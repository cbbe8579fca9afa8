// convert-authoring-source through the command line, as the launcher runs it.
#include "manager/authoring_conversion.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "manager/support/sample_package.hpp"
#include "probe/package/package_build.hpp"
#include "probe/zip/zip_writer.hpp"
#include "support/dae_builder.hpp"
#include "support/paths.hpp"
#include "support/png_builder.hpp"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder, and convert points the tool's character directory
// inside it.
class AuthoringConversion : public ::testing::Test {
   protected:
    ToolRun convert(const fs::path& input, const fs::path& output) {
        return run_tool({"--directory", (temp_ / "characters").string(), "convert-authoring-source", input.string(),
                         output.string()});
    }
    // Returns "converted" when the result has no error member, so a success compares as its own
    // distinct string.
    std::string error_of(const ToolRun& run) {
        const auto* error = run.result.find("error");
        return error == nullptr ? "converted" : error->as_string();
    }
    static fs::path walker() { return source_dir() / "examples" / "collada-walker"; }
    static std::string zip(const std::vector<std::pair<std::string, std::string>>& members) {
        std::vector<probe::ZipWriteEntry> entries;
        for (const auto& [name, data] : members) entries.push_back(probe::_zip_entry(name, data));
        return probe::zip_archive_bytes(entries);
    }
    // A DaeParts built with its defaults, and a 2 by 2 PNG, serve as the smallest convertible
    // inputs.
    static std::string small_dae() { return DaeParts{}.build(); }
    static std::string small_png() { return make_png(2, 2); }

    TempDir temp_;
};

// Counts the test makes itself from the document's text.
std::uint64_t attribute_sum(const std::string& text, const std::string& element, const std::string& attribute) {
    // For example, <triangles material="m" count="3"> followed by <triangles count="5"> sums to 8;
    // the \s keeps a longer attribute name ending in count from matching.
    const std::regex pattern("<" + element + "[^>]*\\s" + attribute + "=\"([0-9]+)\"");
    std::uint64_t sum = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) sum += std::stoull((*it)[1]);
    return sum;
}

TEST_F(AuthoringConversion, DerivedCesiumManConvertsWithItsOwnCounts) {
    const auto dae = read_file(walker() / "CesiumMan.dae");
    const auto run = convert(walker() / "CesiumMan.dae", temp_ / "walker.glb");
    ASSERT_EQ(run.status, 0) << run.out;
    // CesiumMan converts with 4672 triangles and 19 joints, and both numbers also match the counts
    // summed from the document itself.
    EXPECT_EQ(*run.result.find("triangles")->as_int64(), 4672);
    EXPECT_EQ(static_cast<std::uint64_t>(*run.result.find("triangles")->as_int64()),
              attribute_sum(dae, "triangles", "count"));
    EXPECT_EQ(*run.result.find("joints")->as_int64(), 19);
    EXPECT_EQ(static_cast<std::uint64_t>(*run.result.find("joints")->as_int64()),
              attribute_sum(dae, "Name_array", "count"));
    EXPECT_EQ(*run.result.find("validation")->find("errors")->as_int64(), 0);
    // The source axis is reported as found in the document, before conversion.
    EXPECT_EQ(run.result.find("source_up_axis")->as_string(), "Z_UP");
    // output_bytes reports the size of the file actually written.
    EXPECT_EQ(read_file(temp_ / "walker.glb").size(),
              static_cast<std::size_t>(*run.result.find("output_bytes")->as_int64()));
    // The same input gives the same bytes.
    ASSERT_EQ(convert(walker() / "CesiumMan.dae", temp_ / "again.glb").status, 0);
    // Two conversions of the same input must give byte-identical files.
    EXPECT_EQ(read_file(temp_ / "walker.glb"), read_file(temp_ / "again.glb"));
}

// The converted model is what the launcher then installs: packaged with a manifest naming its own clip
// and joints, it installs as a character.
TEST_F(AuthoringConversion, ConvertedCesiumManInstallsAsACharacter) {
    ASSERT_EQ(convert(walker() / "CesiumMan.dae", temp_ / "walker.glb").status, 0);
    const auto sample = sample_character_dir();
    auto manifest = json_loads_strict(read_file(sample / "manifest.json"), "manifest");
    // The installed file is named after this id, as the final check expects.
    manifest.set("id", "collada-walker");
    manifest.set("display_name", "COLLADA Walker");
    manifest.find("license")->set("attribution", "CesiumMan (c) 2017 Cesium, CC BY 4.0 with trademark limitation");
    // The manifest names only a fallback clip, idle, with no further states.
    manifest.set("animations", JsonValue::object({{"fallback", "idle"}, {"states", JsonValue::object()}}));
    // The sockets name joints of the CesiumMan skeleton.
    manifest.set("sockets", JsonValue::object({{"seat", "Skeleton_torso_joint_1"}, {"head", "Skeleton_neck_joint_2"}}));
    write_file(temp_ / "manifest.json", _json_bytes(manifest));
    probe::build_package(temp_ / "walker.glb", temp_ / "manifest.json", walker() / "LICENSE.txt",
                         temp_ / "walker.orvochar", std::nullopt, sample / "portrait.png");
    const auto run =
        run_tool({"--directory", (temp_ / "characters").string(), "install", (temp_ / "walker.orvochar").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fs::exists(temp_ / "characters" / "collada-walker.orcc"));
}

// Every real COLLADA file of the corpus either converts to a model the validator accepts or is refused
// with the message for the first feature outside the subset.
TEST_F(AuthoringConversion, CorpusDocumentsConvertOrNameTheirFirstUnsupportedFeature) {
    // Files missing from this map are only checked to leave no output when they fail.
    const std::map<std::string, std::string> expected = {
        {"RiggedFigure.dae",
         "COLLADA animation channels are not supported by this bounded adapter; export GLB "
         "from Blender for authored animation"},
        {"BoxTextured.dae", "exactly one skin controller is required"},
        {"Duck.dae", "exactly one skin controller is required"},
        {"identity.dae", "unsupported COLLADA mesh primitives: polylist"},
        {"skin_4_influence.dae", "joint 'ZUpToYUp_joint1' is missing from the visual scene"},
    };
    std::size_t seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus_dir() / "dae")) {
        if (entry.path().extension() != ".dae") continue;
        // Each output is named after the document's stem inside the temporary folder.
        const auto output = temp_ / (entry.path().stem().string() + ".glb");
        const auto run = convert(entry.path(), output);
        const auto found = expected.find(entry.path().filename().string());
        if (run.status == 0) {
            EXPECT_EQ(*run.result.find("validation")->find("errors")->as_int64(), 0) << entry.path();
        } else {
            // A refused conversion never leaves a file at the destination.
            EXPECT_FALSE(fs::exists(output));
            if (found != expected.end()) {
                EXPECT_EQ(error_of(run), found->second) << entry.path();
            }
        }
        ++seen;
    }
    // At least 14 documents must be visited, so an empty or missing corpus cannot pass.
    EXPECT_GE(seen, 14u);
}

TEST_F(AuthoringConversion, ArchiveWithTheDocumentAndItsTextures) {
    write_file(temp_ / "walker.zip", zip({{"LICENSE.txt", read_file(walker() / "LICENSE.txt")},
                                          {"walker/CesiumMan.dae", read_file(walker() / "CesiumMan.dae")},
                                          {"walker/CesiumMan.png", read_file(walker() / "CesiumMan.png")}}));
    const auto run = convert(temp_ / "walker.zip", temp_ / "out.GLB");
    ASSERT_EQ(run.status, 0) << run.out;
    // source_member names the chosen document's path inside the archive.
    EXPECT_EQ(run.result.find("source_member")->as_string(), "walker/CesiumMan.dae");
    EXPECT_TRUE(run.result.find("archive_license_present")->as_bool());
    EXPECT_EQ(*run.result.find("textures")->as_int64(), 1);
}

TEST_F(AuthoringConversion, ArchivedGlbIsTakenAsItIs) {
    const auto model = read_file(sample_character_dir() / "model.glb");
    // A GLB member is copied byte for byte instead of being converted.
    write_file(temp_ / "glb.zip", zip({{"model.glb", model}}));
    const auto run = convert(temp_ / "glb.zip", temp_ / "out.glb");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_file(temp_ / "out.glb"), model);
    EXPECT_EQ(run.result.find("source_format")->as_string(), "glb");
    // This archive has no licence member, so the flag is false.
    EXPECT_FALSE(run.result.find("archive_license_present")->as_bool());
}

TEST_F(AuthoringConversion, NestedArchiveIsConvertedFromItsOwnMembers) {
    const auto inner = zip({{"char/model.dae", small_dae()}, {"char/skin.png", small_png()}});
    write_file(temp_ / "outer.zip", zip({{"inner.zip", inner}}));
    const auto run = convert(temp_ / "outer.zip", temp_ / "out.glb");
    ASSERT_EQ(run.status, 0) << run.out;
    // A member inside a nested archive is named with " > " between the archive and the member.
    EXPECT_EQ(run.result.find("source_member")->as_string(), "inner.zip > char/model.dae");
}

// A model without any texture passes the pinned validator: the GLB leaves out the image and texture
// arrays instead of writing them empty, which the validator would refuse.
TEST_F(AuthoringConversion, ModelWithoutTexturesPassesTheValidator) {
    DaeParts parts;
    // The document has no image and its effect names no texture, so the conversion has no texture
    // to write.
    parts.images.clear();
    parts.effects = "<effect id=\"body-effect\"><profile_COMMON/></effect>";
    write_file(temp_ / "plain.dae", parts.build());
    const auto run = convert(temp_ / "plain.dae", temp_ / "plain.glb");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(*run.result.find("textures")->as_int64(), 0);
    EXPECT_EQ(*run.result.find("validation")->find("errors")->as_int64(), 0);
}

// A model that converts but that the validator rejects (a skin naming one joint twice) is not written.
TEST_F(AuthoringConversion, ModelTheValidatorRejectsIsNotWritten) {
    DaeParts parts;
    // One joint named twice converts but is rejected by the validator.
    parts.joints = "hips hips";
    write_file(temp_ / "twice.dae", parts.build());
    // skin.png sits beside the document, as small_dae's texture does in the archived cases, so
    // only the repeated joint can fail the run.
    write_file(temp_ / "skin.png", small_png());
    const auto run = convert(temp_ / "twice.dae", temp_ / "twice.glb");
    // Status 2 is what each refusal in these tests exits with.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(error_of(run).starts_with("converted model 'twice.dae' is not valid glTF 2.0: ")) << error_of(run);
    EXPECT_FALSE(fs::exists(temp_ / "twice.glb"));
}

// The nested archive is read where it was inspected: "./inner.zip" and "inner.zip" have the same safe
// name, and a lookup by that name would open the other one.
TEST_F(AuthoringConversion, NestedArchiveIsReadAtTheEntryThatWasInspected) {
    const auto with_model = zip({{"char/model.dae", small_dae()}, {"char/skin.png", small_png()}});
    const auto without_model = zip({{"notes.txt", "nothing to convert"}});
    // Both members share a safe name; only the first holds a model, and the run must convert that
    // one.
    write_file(temp_ / "outer.zip", zip({{"./inner.zip", with_model}, {"inner.zip", without_model}}));
    const auto run = convert(temp_ / "outer.zip", temp_ / "out.glb");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.result.find("source_member")->as_string(), "inner.zip > char/model.dae");
}

TEST_F(AuthoringConversion, ArchiveRefusals) {
    struct Case {
        std::string name;
        std::string archive;
        std::string message;
    };
    std::vector<std::pair<std::string, std::string>> many;
    // Ten candidates are packed while the expected message lists eight; since messages are
    // compared as prefixes, only those first eight are pinned.
    for (int i = 0; i < 10; ++i) many.emplace_back("m" + std::to_string(i) + ".glb", "x");
    const std::vector<Case> cases = {
        {"ambiguous", zip({{"a.dae", small_dae()}, {"b.glb", "x"}}),
         "archive has multiple convertible model candidates; extract and choose one explicitly: a.dae (dae); b.glb "
         "(glb)"},
        {"many", zip(many),
         "archive has multiple convertible model candidates; extract and choose one explicitly: m0.glb (glb); m1.glb "
         "(glb); m2.glb (glb); m3.glb (glb); m4.glb (glb); m5.glb (glb); m6.glb (glb); m7.glb (glb)"},
        {"line break in a name", zip({{"a\n.dae", small_dae()}, {"b.glb", "x"}}),
         "archive has multiple convertible model candidates; extract and choose one explicitly: a\\n.dae (dae); "
         "b.glb (glb)"},
        {"traversal", zip({{"../evil.dae", small_dae()}}), "unsafe archive member path: '../evil.dae'"},
        {"fbx only", zip({{"model.fbx", "x"}, {"LICENSE", "MIT"}}),
         "archive has no convertible COLLADA (.dae) or GLB model; export a self-contained GLB from Blender"},
        {"bad glb", zip({{"model.glb", read_file(corpus_dir() / "glb" / "khronos" / "Fox.glb")}}),
         "archived GLB is not character-ready: "},
    };
    for (const auto& c : cases) {
        write_file(temp_ / "in.zip", c.archive);
        const auto run = convert(temp_ / "in.zip", temp_ / "out.glb");
        EXPECT_EQ(run.status, 2) << c.name;
        // Each expected message is a prefix; the "bad glb" case ends at the colon because the
        // detail after it varies.
        EXPECT_EQ(error_of(run).substr(0, c.message.size()), c.message) << c.name;
        EXPECT_FALSE(fs::exists(temp_ / "out.glb")) << c.name;
    }
}

// Output checks come before the input is read, and an existing destination is never replaced.
TEST_F(AuthoringConversion, OutputChecksComeFirstAndNothingIsReplaced) {
    write_file(temp_ / "taken.glb", "mine");
    // The input does not exist, so each refusal here comes from checks made before reading it.
    EXPECT_EQ(error_of(convert(temp_ / "missing.dae", temp_ / "taken.glb")),
              "converted output destination already exists");
    EXPECT_EQ(read_file(temp_ / "taken.glb"), "mine");
    fs::create_symlink(temp_ / "nowhere", temp_ / "dangling.glb");
    EXPECT_EQ(error_of(convert(temp_ / "missing.dae", temp_ / "dangling.glb")),
              "converted output destination already exists");
    EXPECT_EQ(error_of(convert(temp_ / "missing.dae", temp_ / "out.gltf")),
              "converted authoring output must use a .glb suffix");
    EXPECT_EQ(error_of(convert(temp_ / "missing.dae", temp_ / "no-such-folder" / "out.glb")),
              "converted output directory must be a real existing directory");
    // hero.fbx does not exist either, so the source suffix is judged before the source is opened.
    EXPECT_EQ(error_of(convert(temp_ / "hero.fbx", temp_ / "out.glb")),
              "authoring conversion requires a .dae or .zip source");
    // The upper-case .DAE suffix is accepted, and the missing file then fails the regular-file
    // check.
    EXPECT_EQ(error_of(convert(temp_ / "hero.DAE", temp_ / "out.glb")), "COLLADA source must be a regular file");
    // Publication is exclusive and leaves no staging file beside the destination.
    ASSERT_EQ(convert(walker() / "CesiumMan.dae", temp_ / "w.glb").status, 0);
    for (const auto& entry : fs::directory_iterator(temp_.path())) {
        // No .tmp file may remain beside the published output.
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
}

// Peak memory of one tool run, measured on the child process.
std::uint64_t peak_kib_of_run(const std::vector<std::string>& args) {
    // Forks and execs the tool directly so that wait4 can report the peak memory of that child
    // alone.
    const auto tool = binary_dir() / "orvo-character";
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        std::string program = tool.string();
        argv.push_back(program.data());
        // execv needs mutable char pointers, so the arguments are copied into strings the child
        // owns.
        std::vector<std::string> copies(args);
        for (auto& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The child's stdout goes to /dev/null so the tool's printed result does not mix with the
        // test output.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    // Each measured run must end with the refusal status 2.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    // ru_maxrss is the child's peak resident set, counted in kilobytes on Linux.
    return static_cast<std::uint64_t>(usage.ru_maxrss);
}

std::string raw_deflate(const std::string& data) {
    const auto wrapped = zlib_compress(data);
    // The two header bytes and four checksum bytes are cut off, so a 100-byte zlib stream gives 94
    // bytes of raw deflate data.
    return wrapped.substr(2, wrapped.size() - 6);  // without the zlib header and checksum
}

TEST_F(AuthoringConversion, BombsAreRefusedWithinBoundedMemory) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's shadow memory and allocator quarantine add some 40 MiB to a run; still far below the
    // 256 MiB that any expansion of these inputs would take.
    constexpr std::uint64_t PEAK_LIMIT_KIB = 192 * 1024;
#else
    // 96 MiB is 98304 KiB.
    constexpr std::uint64_t PEAK_LIMIT_KIB = 96 * 1024;
#endif
    {
        // Built in a scope: a child's peak counts the pages it was forked with, so the test process must
        // not hold the expanded bytes when it starts the tool.
        std::string zeros(256u * 1024 * 1024, '\0');
        const auto deflated = raw_deflate(zeros);
        // A member that declares its real size breaks the ratio budget; one that declares a small size is
        // read to one byte past it and no further.
        auto honest = probe::_zip_entry("model.dae", "");
        honest.data = deflated;
        // Method 8 marks the member as deflate-compressed.
        honest.compression_method = 8;
        // The declared 300 MiB against a few hundred KiB of deflate data makes the ratio check
        // fire before inflation.
        honest.uncompressed_size = 300u * 1024 * 1024;
        // The checksum is correct, so only the size rules can stop these members.
        honest.crc32 = crc32(zeros);
        auto liar = honest;
        // Declaring 1000 bytes means the reader must stop at 1001 bytes of output.
        liar.uncompressed_size = 1000;
        // Frees the 256 MiB buffer before the archives are written and before any child is forked.
        zeros.clear();
        zeros.shrink_to_fit();
        write_file(temp_ / "ratio.zip", probe::zip_archive_bytes({honest}));
        write_file(temp_ / "liar.zip", probe::zip_archive_bytes({liar}));
    }
    // Seven nested entities each repeat the one before sixteen times, so &g; expands to 40 × 16^6
    // = 671,088,640 characters.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE C [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
        "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
        "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
        "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
        "<C xmlns=\"urn:x\"><up_axis>&g;</up_axis></C>";
    write_file(temp_ / "laughs.dae", laughs);
    // Each refusal is checked as a prefix of the reported error.
    const std::map<std::string, std::string> refusals = {
        {"ratio.zip", "archive member compression ratio exceeds the bounded intake policy: model.dae"},
        {"liar.zip", "archive member expands beyond the size its own directory entry declares: model.dae"},
        {"laughs.dae", "invalid COLLADA XML: limit on input amplification factor"},
    };
    for (const auto& [name, message] : refusals) {
        const auto run = convert(temp_ / name, temp_ / "out.glb");
        EXPECT_TRUE(error_of(run).starts_with(message)) << error_of(run);
    }
    // A second pass measures peak memory for each input in a fresh child.
    for (const auto* name : {"ratio.zip", "liar.zip", "laughs.dae"}) {
        const auto peak = peak_kib_of_run({"--directory", (temp_ / "characters").string(), "convert-authoring-source",
                                           (temp_ / name).string(), (temp_ / "out.glb").string()});
        EXPECT_LT(peak, PEAK_LIMIT_KIB) << name;
        // A refused run never leaves the output file.
        EXPECT_FALSE(fs::exists(temp_ / "out.glb")) << name;
    }
}

}  // namespace
}  // namespace orvo::test
