/*
 * Tests for building, verifying and extending character packages. Inputs writes a model, manifest,
 * licence, portrait and compiled cache into a temporary folder, and build_package turns them into
 * a zip whose member list depends on the manifest schema and on whether a cache is included.
 * ZipReader helpers read archives back, and refusal turns a thrown ProbeError into its message so
 * that refusals are compared as text. The verification tests take the members of one valid build
 * and reassemble them with the zip writer, changing one property at a time.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/byte_order.hpp"
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"
#include "probe/package/package_build.hpp"
#include "probe/package/package_layout.hpp"
#include "probe/package/package_verify.hpp"
#include "probe/support/zip_fixtures.hpp"
#include "probe/zip/zip_reader.hpp"
#include "probe/zip/zip_writer.hpp"
#include "support/glb_builder.hpp"
#include "support/manifest_fixtures.hpp"
#include "support/paths.hpp"
#include "support/png_builder.hpp"

namespace orvo::probe {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A cache that passes the compiled-cache test: the given version and header size, CRC-32 of the payload.
std::string cache_bytes(std::uint32_t version = 2, std::uint32_t header = 928, std::size_t payload = 64) {
    // The layout has "ORCC" at byte 0, the version at 4, the header size at 8, the total file size
    // as 8 bytes at 12, and the payload CRC-32 at 52. The defaults give 928 + 64 = 992 bytes.
    std::string bytes(header + payload, '\0');
    bytes.replace(0, 4, "ORCC");
    // Writes the lowest byte first (little-endian): byte i holds value >> 8*i, truncated to one
    // char.
    auto put = [&](std::size_t offset, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    put(4, version, 4);
    put(8, header, 4);
    put(12, bytes.size(), 8);
    // A varied payload means the CRC depends on its contents; for i = 929, the byte holds 929 * 31
    // truncated to 8 bits.
    for (std::size_t i = header; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    // The CRC covers only the bytes from the header offset onward. With a zero payload this is an
    // empty span, and cache_bytes(2, 928, 0) is still expected to pass.
    put(52, crc32(std::string_view(bytes).substr(std::min<std::size_t>(header, bytes.size()))), 4);
    return bytes;
}

// The fixture manifest of a schema version, naming the clips of the fixture character model.
JsonValue manifest_for(int version) {
    // The states and fallback are set to the clip names of test::character_glb, so the builder's
    // check against the real model passes.
    auto manifest = test::valid_manifest(version);
    test::set_at(manifest, "animations/states/select.idle", "idle");
    test::set_at(manifest, "animations/states/race.steer", "steer");
    test::set_at(manifest, "animations/fallback", "idle");
    return manifest;
}

// Only ProbeError is caught: any other exception type passes through to the test, and a call that
// returns normally gives "accepted".
std::string refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const ProbeError& error) {
        return error.what();
    }
    return "accepted";
}

// Author inputs in a private folder: model, manifest, licence, portrait and a compiled cache.
struct Inputs {
    // Members are initialised in declaration order, so dir has to come first for the paths below,
    // which are built from it.
    TempDir dir;
    fs::path model = dir / "model.glb";
    fs::path manifest = dir / "manifest.json";
    fs::path license = dir / "LICENSE.txt";
    fs::path portrait = dir / "portrait.png";
    fs::path cache = dir / "character.orcc";

    // Version 3 is the default, and v3 packages need a portrait, so the default build passes one.
    explicit Inputs(int version = 3) {
        test::write_file(model, test::character_glb().build());
        write_manifest(manifest_for(version));
        test::write_file(license, "CC-BY-4.0\nModel by a test author.\n");
        test::write_file(portrait, test::make_png(32, 32));
        test::write_file(cache, cache_bytes());
    }
    void write_manifest(const JsonValue& value) { test::write_file(manifest, report_json_text(value)); }
    // The cache is passed only for portable builds and the portrait only when with_portrait is
    // set; both go through as std::optional.
    JsonValue build(const fs::path& output, bool portable = false, bool with_portrait = true) const {
        return build_package(model, manifest, license, output, portable ? std::optional(cache) : std::nullopt,
                             with_portrait ? std::optional(portrait) : std::nullopt);
    }
};

// Names come back in archive order, which is what the layout tests compare against.
std::vector<std::string> member_names(const std::string& archive) {
    std::vector<std::string> names;
    ZipReader reader(archive);
    for (const auto& entry : reader.entries()) names.push_back(entry.name);
    return names;
}

// Reads the first member with the given name; an absent member reads the same as an empty one.
std::string member(const std::string& archive, std::string_view name) {
    ZipReader reader(archive);
    for (const auto& entry : reader.entries()) {
        if (entry.name == name) return reader.read_declared(entry);
    }
    return "";
}

// Expects the report to carry an "errors" array of strings.
std::vector<std::string> errors_of(const JsonValue& report) {
    std::vector<std::string> lines;
    for (const auto& line : report.find("errors")->as_array()) lines.push_back(line.as_string());
    return lines;
}

TEST(PackageLayout, MembersFollowTheSchema) {
    // Portrait-less schemas get three members, and the later schemas put portrait.png between
    // model.glb and LICENSE.txt. Portable builds add compiled.orcc last.
    auto names = [](const JsonValue& schema, bool portable) {
        const auto span = package_members_for_schema(schema, portable);
        return std::vector<std::string>(span.begin(), span.end());
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names("orvo-character-source-v2", false), (V{"manifest.json", "model.glb", "LICENSE.txt"}));
    EXPECT_EQ(names("orvo-character-source-v1", true),
              (V{"manifest.json", "model.glb", "LICENSE.txt", "compiled.orcc"}));
    EXPECT_EQ(names("orvo-character-source-v5", false),
              (V{"manifest.json", "model.glb", "portrait.png", "LICENSE.txt"}));
    EXPECT_EQ(names("orvo-character-source-v4", true),
              (V{"manifest.json", "model.glb", "portrait.png", "LICENSE.txt", "compiled.orcc"}));
    // A number and a null schema both get the layout of an unrecognised schema, which the trailing
    // comment says is the v1 layout.
    EXPECT_EQ(names(JsonValue(3), false), names(nullptr, false));  // anything else: the v1 layouts
}

TEST(CompiledCacheTest, ReadsOnlyTheHeaderFields) {
    // Version 1 pairs with an 832-byte header and version 2 with 928, so swapping them fails, as
    // does version 3. Changing the size field, the CRC range or the magic also fails.
    EXPECT_TRUE(_compiled_cache_valid(cache_bytes()));
    EXPECT_TRUE(_compiled_cache_valid(cache_bytes(1, 832)));
    EXPECT_TRUE(_compiled_cache_valid(cache_bytes(2, 928, 0)));
    EXPECT_FALSE(_compiled_cache_valid(cache_bytes(2, 832)));
    EXPECT_FALSE(_compiled_cache_valid(cache_bytes(1, 928)));
    EXPECT_FALSE(_compiled_cache_valid(cache_bytes(3, 928)));
    auto size_off = cache_bytes();
    // Byte 12 is the lowest byte of the size field, so the stored size becomes 993 while the file
    // is still 992 bytes.
    size_off[12] = static_cast<char>(size_off[12] + 1);
    EXPECT_FALSE(_compiled_cache_valid(size_off));
    auto whole_crc = cache_bytes();
    const auto crc = crc32(whole_crc);  // over the whole file instead of the bytes after the header
    for (int i = 0; i < 4; ++i) whole_crc[52 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (8 * i));
    EXPECT_FALSE(_compiled_cache_valid(whole_crc));
    auto magic = cache_bytes();
    magic[0] = 'X';
    EXPECT_FALSE(_compiled_cache_valid(magic));
    // 831 bytes is one short of the smallest header, version 1's 832 bytes.
    EXPECT_FALSE(_compiled_cache_valid(cache_bytes().substr(0, 831)));
    EXPECT_FALSE(_compiled_cache_valid(""));
}

TEST(BuildPackage, IsDeterministicAndReadableByEveryReader) {
    Inputs inputs;
    // The "out" folder does not exist yet, and reading the result back shows that a successful
    // build creates it.
    const auto first = inputs.build(inputs.dir / "out/a.orvochar");
    const auto second = inputs.build(inputs.dir / "b.orvochar");
    const auto a = test::read_file(inputs.dir / "out/a.orvochar");
    EXPECT_EQ(a, test::read_file(inputs.dir / "b.orvochar"));
    // The result records the output's sha256, byte count and path, the portable flag, the model
    // inspection errors and the portrait report.
    EXPECT_EQ(first.find("sha256")->as_string(), _sha256(a));
    EXPECT_EQ(*first.find("bytes"), JsonValue(static_cast<std::int64_t>(a.size())));
    EXPECT_EQ(first.find("output")->as_string(), (inputs.dir / "out/a.orvochar").string());
    EXPECT_FALSE(first.find("portable")->as_bool());
    EXPECT_TRUE(first.find("model")->find("errors")->as_array().empty());
    EXPECT_TRUE(first.find("portrait")->is_object());

    // The same manifest with its members in reverse order gives the same package.
    auto reversed = JsonValue::object();
    // Reversing the manifest's top-level members still gives identical bytes, because the stored
    // manifest is rewritten in _json_bytes form, as the check of the stored copy shows.
    const auto original = manifest_for(3);
    for (auto it = original.as_object().rbegin(); it != original.as_object().rend(); ++it)
        reversed.set(it->key, it->value);
    inputs.write_manifest(reversed);
    inputs.build(inputs.dir / "c.orvochar");
    EXPECT_EQ(a, test::read_file(inputs.dir / "c.orvochar"));

    EXPECT_EQ(member_names(a), (std::vector<std::string>{"manifest.json", "model.glb", "portrait.png", "LICENSE.txt"}));
    const auto stored = json_loads_strict(member(a, "manifest.json"), "manifest");
    EXPECT_EQ(member(a, "manifest.json"), _json_bytes(stored));
    // The builder fills in the model, licence and portrait references and their digests, taken
    // from the input files.
    EXPECT_EQ(stored.find("model")->as_string(), "model.glb");
    EXPECT_EQ(stored.find("model_sha256")->as_string(), _sha256(test::read_file(inputs.model)));
    EXPECT_EQ(stored.find("license_file")->as_string(), "LICENSE.txt");
    EXPECT_EQ(stored.find("identity")->find("portrait_file")->as_string(), "portrait.png");
    EXPECT_EQ(stored.find("identity")->find("portrait_sha256")->as_string(), _sha256(test::read_file(inputs.portrait)));

    // Verification reads the archive back and reports the schema as "format", along with the
    // fixture id, the portrait report and the portable flag.
    const auto verification = verify_package(inputs.dir / "out/a.orvochar");
    EXPECT_EQ(errors_of(verification), std::vector<std::string>{});
    EXPECT_TRUE(verification.find("valid")->as_bool());
    EXPECT_EQ(verification.find("format")->as_string(), "orvo-character-source-v3");
    EXPECT_EQ(verification.find("id")->as_string(), test::FIXTURE_ID);
    EXPECT_TRUE(verification.find("portrait")->is_object());
    EXPECT_FALSE(verification.find("portable")->as_bool());
}

TEST(BuildPackage, RefusesBeforeWritingAnything) {
    struct Case {
        std::string what;
        std::function<void(Inputs&)> change;
        bool with_portrait;
        std::string message;
    };
    // Messages are matched as substrings, so "cannot read manifest: " and "GLB" accept any detail
    // after them.
    const Case cases[] = {
        {"v3 without portrait", [](Inputs&) {}, false, "v3/v4/v5 packages require --portrait"},
        {"v2 with portrait", [](Inputs& in) { in.write_manifest(manifest_for(2)); }, true,
         "--portrait requires orvo-character-source-v3, v4, or v5"},
        {"blank licence", [](Inputs& in) { test::write_file(in.license, "  \n\n \t"); }, true, "license text is empty"},
        {"array manifest", [](Inputs& in) { test::write_file(in.manifest, "[]"); }, true,
         "manifest root must be an object"},
        {"duplicate key", [](Inputs& in) { test::write_file(in.manifest, "{\"a\":1,\"a\":2}"); }, true,
         "cannot read manifest: manifest contains duplicate key 'a'"},
        {"missing manifest", [](Inputs& in) { fs::remove(in.manifest); }, true, "cannot read manifest: "},
        {"syntax error", [](Inputs& in) { test::write_file(in.manifest, "{"); }, true, "cannot read manifest: "},
        {"invalid manifest",
         [](Inputs& in) {
             auto manifest = manifest_for(3);
             manifest.set("id", "Bad Id");
             in.write_manifest(manifest);
         },
         true, "invalid manifest: "},
        {"bad portrait", [](Inputs& in) { test::write_file(in.portrait, test::make_png(32, 16)); }, true,
         "portrait.png must be square"},
        {"bad model", [](Inputs& in) { test::write_file(in.model, "not a glb"); }, true, "GLB"},
        {"model not character-ready",
         [](Inputs& in) {
             auto glb = test::character_glb();
             glb.document.erase("skins");
             test::write_file(in.model, glb.build());
         },
         true, "model is not character-ready: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs inputs;
        c.change(inputs);
        // Checking that "out" itself is missing shows each refusal happens before any folder is
        // created.
        const auto output = inputs.dir / "out" / "x.orvochar";
        const auto message = refusal([&] { inputs.build(output, false, c.with_portrait); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(output));
        EXPECT_FALSE(fs::exists(inputs.dir / "out"));
    }
    Inputs inputs;
    // A version 3 cache fails the cache test, so even a portable build with an otherwise valid
    // source is refused and writes nothing.
    test::write_file(inputs.cache, cache_bytes(3));
    EXPECT_EQ(refusal([&] { inputs.build(inputs.dir / "p.orvochar", true); }), "compiled character cache is invalid");
    EXPECT_FALSE(fs::exists(inputs.dir / "p.orvochar"));
}

TEST(BuildPackage, PortablePackagesAndAddingACache) {
    // A v2 manifest with a portrait is refused, so every build here passes with_portrait = false.
    Inputs inputs(2);
    const auto portable = inputs.build(inputs.dir / "p.orvochar", true, false);
    EXPECT_TRUE(portable.find("portable")->as_bool());
    EXPECT_TRUE(portable.find("portrait")->is_null());
    const auto bytes = test::read_file(inputs.dir / "p.orvochar");
    EXPECT_EQ(member_names(bytes),
              (std::vector<std::string>{"manifest.json", "model.glb", "LICENSE.txt", "compiled.orcc"}));
    EXPECT_EQ(member(bytes, "compiled.orcc"), cache_bytes());

    // A source package plus the same cache gives the same bytes as building the portable one directly.
    inputs.build(inputs.dir / "s.orvochar", false, false);
    // add_compiled_cache reads the source package, adds the cache and writes a new file, and the
    // result matches the direct portable build byte for byte.
    const auto added = add_compiled_cache(inputs.dir / "s.orvochar", cache_bytes(), inputs.dir / "q.orvochar");
    EXPECT_EQ(test::read_file(inputs.dir / "q.orvochar"), bytes);
    EXPECT_TRUE(added.find("portable")->as_bool());
    EXPECT_EQ(added.find("sha256")->as_string(), _sha256(bytes));
    EXPECT_TRUE(added.find("model")->is_object());

    // Adding to a portable package replaces its cache.
    const auto other = cache_bytes(1, 832, 10);
    // A version 1 cache with an 832-byte header and a 10-byte payload replaces the existing
    // compiled.orcc and leaves the member list unchanged.
    add_compiled_cache(inputs.dir / "p.orvochar", other, inputs.dir / "r.orvochar");
    const auto replaced = test::read_file(inputs.dir / "r.orvochar");
    EXPECT_EQ(member_names(replaced), member_names(bytes));
    EXPECT_EQ(member(replaced, "compiled.orcc"), other);

    // The 4-byte "ORCC" is too short for any header, so the call is refused with this exact
    // message.
    EXPECT_EQ(refusal([&] { add_compiled_cache(inputs.dir / "s.orvochar", "ORCC", inputs.dir / "t.orvochar"); }),
              "compiled character cache is invalid");
    // A source package with content errors is refused with them.
    const auto source = test::read_file(inputs.dir / "s.orvochar");
    // The licence contains only a newline. This is a content error that verification would list,
    // and add_compiled_cache raises it with the "source package is invalid: " prefix.
    test::write_file(inputs.dir / "bad.orvochar", test::stored_zip({{"manifest.json", member(source, "manifest.json")},
                                                                    {"model.glb", member(source, "model.glb")},
                                                                    {"LICENSE.txt", "\n"}}));
    EXPECT_EQ(
        refusal([&] { add_compiled_cache(inputs.dir / "bad.orvochar", cache_bytes(), inputs.dir / "t.orvochar"); }),
        "source package is invalid: LICENSE.txt is empty");
    EXPECT_FALSE(fs::exists(inputs.dir / "t.orvochar"));
}

// Packages assembled member by member from a valid v3 build, to reach each structural refusal.
struct Members {
    std::string manifest, model, portrait, license;
};

// Builds a valid v3 package with a portrait and returns its four stored members for reassembly.
Members valid_members(Inputs& inputs) {
    inputs.build(inputs.dir / "v.orvochar");
    const auto bytes = test::read_file(inputs.dir / "v.orvochar");
    return {member(bytes, "manifest.json"), member(bytes, "model.glb"), member(bytes, "portrait.png"),
            member(bytes, "LICENSE.txt")};
}

// Every call overwrites the same t.orvochar file in the folder.
std::string verify_refusal(const TempDir& dir, const std::string& archive) {
    test::write_file(dir / "t.orvochar", archive);
    return refusal([&] { verify_package(dir / "t.orvochar"); });
}

TEST(VerifyPackage, StructuralProblemsRaise) {
    Inputs inputs;
    const auto m = valid_members(inputs);
    // A fresh canonical-order list on each call, so a change made for one case does not carry into
    // the next.
    auto entries = [&] {
        return std::vector<ZipWriteEntry>{_zip_entry("manifest.json", m.manifest), _zip_entry("model.glb", m.model),
                                          _zip_entry("portrait.png", m.portrait), _zip_entry("LICENSE.txt", m.license)};
    };
    const auto& dir = inputs.dir;
    EXPECT_EQ(verify_refusal(dir, "garbage"), "invalid character package: Not a zip archive");
    // The members are the same but LICENSE.txt comes before portrait.png, so member order is part
    // of the layout.
    EXPECT_EQ(verify_refusal(dir, test::stored_zip({{"manifest.json", m.manifest},
                                                    {"model.glb", m.model},
                                                    {"LICENSE.txt", m.license},
                                                    {"portrait.png", m.portrait}})),
              "package members do not match a canonical source or portable layout");
    EXPECT_EQ(verify_refusal(dir, test::stored_zip({})),
              "package members do not match a canonical source or portable layout");
    // A three-member layout is canonical in itself, but the manifest's schema asks for a portrait.
    EXPECT_EQ(
        verify_refusal(
            dir, test::stored_zip({{"manifest.json", m.manifest}, {"model.glb", m.model}, {"LICENSE.txt", m.license}})),
        "package members do not match manifest.schema");

    auto deflated = entries();
    deflated[0] = test::deflated_entry("manifest.json", m.manifest);
    EXPECT_EQ(verify_refusal(dir, zip_archive_bytes(deflated)),
              "package member must use deterministic stored encoding: manifest.json");
    auto link = entries();
    // The upper 16 bits hold Unix mode bits, and octal 0120777 is a symbolic link with full
    // permissions.
    link[1].external_attributes = 0120777u << 16;
    EXPECT_EQ(verify_refusal(dir, zip_archive_bytes(link)), "package member must be a regular file: model.glb");
    auto encrypted = entries();
    // Bit 0 of the zip general-purpose flags marks an encrypted entry.
    encrypted[3].flags = 1;
    EXPECT_EQ(verify_refusal(dir, zip_archive_bytes(encrypted)),
              "encrypted package member is unsupported: LICENSE.txt");
    auto oversized = entries();
    oversized[2] = _zip_entry("portrait.png", std::string(MAX_PORTRAIT_BYTES + 1, 'p'));
    EXPECT_EQ(verify_refusal(dir, zip_archive_bytes(oversized)), "package member exceeds its size cap: portrait.png");
    auto not_object = entries();
    not_object[0] = _zip_entry("manifest.json", "[1]");
    // A manifest root that is not an object is raised here, not listed as a content error.
    EXPECT_EQ(verify_refusal(dir, zip_archive_bytes(not_object)), "manifest root must be an object");

    // Damaged data and JSON that does not parse raise their own failures.
    auto wrong_crc = entries();
    // A wrong CRC and JSON that does not parse are expected as ZipReaderError and JsonSyntaxError,
    // checked directly and not through refusal.
    wrong_crc[3].crc32 ^= 1;
    test::write_file(dir / "crc.orvochar", zip_archive_bytes(wrong_crc));
    EXPECT_THROW(verify_package(dir / "crc.orvochar"), ZipReaderError);
    auto syntax = entries();
    syntax[0] = _zip_entry("manifest.json", "{");
    test::write_file(dir / "syntax.orvochar", zip_archive_bytes(syntax));
    EXPECT_THROW(verify_package(dir / "syntax.orvochar"), JsonSyntaxError);
}

TEST(VerifyPackage, ContentProblemsAreListed) {
    Inputs inputs;
    const auto m = valid_members(inputs);
    auto manifest = json_loads_strict(m.manifest, "manifest");
    // A well-formed but wrong 64-character digest, so only the comparison with model.glb fails.
    manifest.set("model_sha256", std::string(64, 'a'));
    test::set_at(manifest, "identity/portrait_sha256", std::string(64, 'b'));
    // 15 pixels is below the 16-pixel minimum. The portrait report is then null, while its digest
    // mismatch is still listed.
    const auto bad_portrait = test::make_png(15, 15);
    test::write_file(inputs.dir / "t.orvochar", test::stored_zip({{"manifest.json", _json_bytes(manifest)},
                                                                  {"model.glb", m.model},
                                                                  {"portrait.png", bad_portrait},
                                                                  {"LICENSE.txt", " \n"}}));
    const auto report = verify_package(inputs.dir / "t.orvochar");
    EXPECT_FALSE(report.find("valid")->as_bool());
    EXPECT_TRUE(report.find("portrait")->is_null());
    // The lines run model digest, portrait size, portrait digest, licence, and all are collected
    // without raising.
    EXPECT_EQ(errors_of(report), (std::vector<std::string>{"manifest model_sha256 does not match model.glb",
                                                           "portrait.png dimensions must be between 16 and 1024",
                                                           "manifest portrait_sha256 does not match portrait.png",
                                                           "LICENSE.txt is empty"}));
    EXPECT_TRUE(report.find("authoring")->is_object());

    // A portable package whose cache fails the test.
    Inputs v2(2);
    v2.build(v2.dir / "p.orvochar", true, false);
    const auto portable = test::read_file(v2.dir / "p.orvochar");
    test::write_file(v2.dir / "bad.orvochar", test::stored_zip({{"manifest.json", member(portable, "manifest.json")},
                                                                {"model.glb", member(portable, "model.glb")},
                                                                {"LICENSE.txt", member(portable, "LICENSE.txt")},
                                                                {"compiled.orcc", "ORCC"}}));
    const auto portable_report = verify_package(v2.dir / "bad.orvochar");
    EXPECT_TRUE(portable_report.find("portable")->as_bool());
    EXPECT_EQ(errors_of(portable_report), std::vector<std::string>{"compiled.orcc is invalid"});
}

TEST(AuthorSummary, SummarisesTheManifestAsStored) {
    auto v1 = manifest_for(1);
    // The second argument is the portable flag. With false, the last warning is the source-only
    // one, and a v1 manifest also gets the legacy warning first.
    const auto legacy = _author_summary(v1, false);
    EXPECT_EQ(legacy.find("calibration_schema")->as_string(), "orvo-character-source-v1");
    const auto warnings = legacy.find("warnings")->as_array();
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.front().as_string(),
              "legacy v1 transform has no explicit forward/height/context calibration; regenerate with the v2 "
              "manifest wizard");
    EXPECT_EQ(warnings.back().as_string(),
              "source-only package needs the developer compiler; prepare a portable package for launcher-only "
              "import");

    auto full = manifest_for(2);
    auto states = JsonValue::object();
    // Mapping every recommended race and select semantic and adding a hand socket below leaves no
    // warnings. custom.wave shows that extra mappings are not warned about.
    for (const auto semantic : RECOMMENDED_RACE_SEMANTICS) states.set(semantic, "steer");
    for (const auto semantic : RECOMMENDED_SELECT_SEMANTICS) states.set(semantic, "idle");
    states.set("custom.wave", "idle");
    test::set_at(full, "animations/states", states);
    test::set_at(full, "sockets/hand", *full.find("sockets")->find("seat"));
    const auto complete = _author_summary(full, true);
    EXPECT_TRUE(complete.find("warnings")->as_array().empty()) << report_json_text(complete);
    EXPECT_EQ(complete.find("mapped_recommended_states")->as_array().size(), 10u);
    EXPECT_EQ(complete.find("fallback_clip")->as_string(), "idle");
    // hand is added last but listed first, so socket names come out sorted.
    EXPECT_EQ(report_json_text(*complete.find("sockets")), "[\n  \"hand\",\n  \"head\",\n  \"seat\"\n]\n");

    // Disabled states are not active; non-text entries name nothing; odd shapes give empty values.
    test::set_at(full, "animations/disabled_states",
                 JsonValue::array({"race.spin", JsonValue(7), "race.boost", "race.spin"}));
    const auto disabled = _author_summary(full, true);
    EXPECT_EQ(report_json_text(*disabled.find("disabled_states")), "[\n  \"race.boost\",\n  \"race.spin\"\n]\n");
    EXPECT_EQ(report_json_text(*disabled.find("missing_recommended_states")),
              "[\n  \"race.boost\",\n  \"race.spin\"\n]\n");
    EXPECT_EQ(disabled.find("warnings")->as_array().at(0).as_string(),
              "2 recommended race animation states use fallback");

    // Only a presentation array and an empty sockets object: the fields that depend on a schema or
    // calibration are null or empty. Every recommended state is missing, 10 race and 3 select, and
    // there is no legacy warning because there is no schema.
    auto odd = JsonValue::object();
    odd.set("presentation", JsonValue::array());
    odd.set("sockets", JsonValue::object());
    const auto empty = _author_summary(odd, false);
    EXPECT_TRUE(empty.find("calibration_schema")->is_null());
    EXPECT_TRUE(empty.find("source_forward")->is_null());
    EXPECT_TRUE(empty.find("attachment_contexts")->as_array().empty());
    EXPECT_EQ(report_json_text(*empty.find("warnings")),
              "[\n  \"10 recommended race animation states use fallback\",\n"
              "  \"3 recommended select animation states use fallback\",\n"
              "  \"optional hand socket is not authored\",\n"
              "  \"source-only package needs the developer compiler; prepare a portable package for launcher-only "
              "import\"\n]\n");
}

}  // namespace
}  // namespace orvo::probe
