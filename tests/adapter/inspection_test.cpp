#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "adapter/errors.hpp"
#include "adapter/source_adapter.hpp"
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "probe/support/zip_fixtures.hpp"
#include "support/adapter_fixtures.hpp"
#include "support/paths.hpp"

namespace orvo::adapter {
namespace {
namespace fs = std::filesystem;
using probe::ZipWriteEntry;

const std::string& sample_model() {
    static const std::string bytes = test::read_file(test::source_dir() / "examples/sample-walker/model.glb");
    return bytes;
}

const std::string& sample_license() {
    static const std::string bytes = test::read_file(test::source_dir() / "examples/sample-walker/LICENSE.txt");
    return bytes;
}

std::string refusal(std::string_view package) {
    try {
        inspect_bytes(package);
        return "accepted";
    } catch (const AdapterOutputError& error) {
        return error.what();
    }
}

// A package whose manifest (with a licence) went through `edit`.
std::string edited(const std::function<void(JsonValue&)>& edit) {
    JsonValue manifest = test::adapter_manifest(sample_model(), sample_license());
    edit(manifest);
    return test::adapter_package(manifest, sample_model(), sample_license());
}

// A package whose entries went through `edit`, and whose archive comment is `comment`.
std::string rearranged(const std::function<void(std::vector<ZipWriteEntry>&)>& edit, std::string_view comment = {}) {
    auto entries = test::adapter_entries(test::adapter_manifest(sample_model(), sample_license()), sample_model(),
                                         sample_license());
    edit(entries);
    return probe::zip_archive_bytes(entries, comment);
}

JsonValue& at(JsonValue& manifest, std::string_view object) {
    return *manifest.find(object);
}

TEST(AdapterInspection, FactsOfAPackageWithAndWithoutLicence) {
    const std::string package = test::adapter_package(test::adapter_manifest(sample_model(), sample_license()),
                                                      sample_model(), sample_license());
    const AdapterOutputFacts facts = inspect_bytes(package);
    EXPECT_EQ(facts.artifact_sha256, _sha256(package));
    EXPECT_EQ(facts.artifact_bytes, package.size());
    EXPECT_EQ(facts.adapter_name, "Scene Exporter");
    EXPECT_EQ(facts.adapter_homepage, "https://exporter.example/adapter");
    EXPECT_EQ(facts.source_sha256, _sha256("the authoring source"));
    EXPECT_EQ(facts.conversion_settings_sha256, _sha256("the settings"));
    EXPECT_EQ(facts.model_payload, sample_model());
    EXPECT_EQ(facts.model_sha256, _sha256(sample_model()));
    EXPECT_TRUE(facts.license_present);
    EXPECT_EQ(facts.license_payload, sample_license());
    EXPECT_EQ(facts.license_spdx, "CC-BY-4.0");

    // Every report built from the facts leaves the payloads out.
    const JsonValue report = facts.to_json();
    EXPECT_EQ(report.find("schema")->as_string(), "orvo-character-adapter-output-v1");
    for (const auto& member : report.as_object()) EXPECT_FALSE(member.key.ends_with("_payload")) << member.key;
    EXPECT_EQ(report.as_object().size(), 17u);

    JsonValue bare = test::adapter_manifest(sample_model());
    bare.find("adapter")->erase("homepage");
    const AdapterOutputFacts without = inspect_bytes(test::adapter_package(bare, sample_model()));
    EXPECT_FALSE(without.license_present);
    EXPECT_FALSE(without.license_payload.has_value());
    EXPECT_EQ(without.adapter_homepage, "");
    EXPECT_EQ(without.license_sha256, "");
    EXPECT_EQ(without.license_source_url, "");
}

TEST(AdapterInspection, OtherWritersDeflatedMembersAndTimestampsAreAccepted) {
    EXPECT_EQ(refusal(rearranged([](auto& entries) {
                  for (auto& entry : entries) {
                      entry = test::deflated_entry(entry.name, entry.data);
                      entry.mod_time = 0x7d1c;
                      entry.mod_date = 0x5a8f;
                  }
              })),
              "accepted");
}

struct Case {
    const char* what;
    std::function<void(JsonValue&)> edit;
    const char* message;
};

// Every field rule, each with its message; the order of the checks shows where two faults meet.
TEST(AdapterInspection, ManifestFieldRules) {
    const std::string upper_digest = std::string(63, 'a') + "A";
    const std::string nfd_name =
        "Exporte\xcc\x81"
        "r";  // e + combining acute: not NFC
    const std::vector<Case> cases = {
        {"root not an object", [](JsonValue& m) { m = JsonValue::array(); }, "adapter manifest must be an object"},
        {"missing before unknown",
         [](JsonValue& m) {
             m.erase("source");
             m.erase("conversion");
             m.set("extra", 1);
         },
         "adapter manifest is missing: conversion, source"},
        {"unknown root keys",
         [](JsonValue& m) {
             m.set("zeta", 1);
             m.set("alpha", 1);
         },
         "adapter manifest has unsupported fields: alpha, zeta"},
        {"unknown key with a line break", [](JsonValue& m) { m.set("x\r\ny", 1); },
         "adapter manifest has unsupported fields: x\\r\\ny"},
        {"schema", [](JsonValue& m) { m.set("schema", "orvo-character-adapter-output-v2"); },
         "adapter manifest schema must be 'orvo-character-adapter-output-v1'"},
        {"adapter not an object", [](JsonValue& m) { m.set("adapter", "exporter"); },
         "adapter identity must be an object"},
        {"adapter extra key", [](JsonValue& m) { at(m, "adapter").set("signature", "x"); },
         "adapter identity has unsupported fields: signature"},
        {"name missing", [](JsonValue& m) { at(m, "adapter").erase("name"); }, "adapter identity is missing: name"},
        {"name blank", [](JsonValue& m) { at(m, "adapter").set("name", " \t"); },
         "adapter name must be bounded, printable, NFC-normalized text"},
        {"name not NFC", [&](JsonValue& m) { at(m, "adapter").set("name", nfd_name); },
         "adapter name must be bounded, printable, NFC-normalized text"},
        {"name with U+200B",
         [](JsonValue& m) {
             at(m, "adapter")
                 .set("name",
                      "Scene\xe2\x80\x8b"
                      "Exporter");
         },
         "adapter name must be bounded, printable, NFC-normalized text"},
        {"name of 128 bytes", [](JsonValue& m) { at(m, "adapter").set("name", std::string(128, 'n')); }, "accepted"},
        {"name of 129 bytes", [](JsonValue& m) { at(m, "adapter").set("name", std::string(129, 'n')); },
         "adapter name must be bounded, printable, NFC-normalized text"},
        {"name not a string", [](JsonValue& m) { at(m, "adapter").set("name", 7); },
         "adapter name must be bounded, printable, NFC-normalized text"},
        {"version of 65 bytes", [](JsonValue& m) { at(m, "adapter").set("version", std::string(65, '1')); },
         "adapter version must be bounded, printable, NFC-normalized text"},
        {"homepage with credentials",
         [](JsonValue& m) { at(m, "adapter").set("homepage", "https://me:pw@h.example/"); },
         "adapter homepage must be an HTTP(S) URL without credentials or a fragment"},
        {"source not an object", [](JsonValue& m) { m.set("source", JsonValue()); },
         "source identity must be an object"},
        {"format of 65 bytes", [](JsonValue& m) { at(m, "source").set("format", std::string(65, 'f')); },
         "source format must be bounded, printable, NFC-normalized text"},
        {"source digest upper case", [&](JsonValue& m) { at(m, "source").set("sha256", upper_digest); },
         "source sha256 must be lowercase hexadecimal"},
        {"source digest short", [](JsonValue& m) { at(m, "source").set("sha256", std::string(63, 'a')); },
         "source sha256 must be lowercase hexadecimal"},
        {"conversion missing key", [](JsonValue& m) { at(m, "conversion").erase("settings_sha256"); },
         "conversion identity is missing: settings_sha256"},
        {"profile of 129 bytes", [](JsonValue& m) { at(m, "conversion").set("profile", std::string(129, 'p')); },
         "conversion profile must be bounded, printable, NFC-normalized text"},
        {"settings digest upper case", [&](JsonValue& m) { at(m, "conversion").set("settings_sha256", upper_digest); },
         "conversion settings_sha256 must be lowercase hexadecimal"},
        {"model file", [](JsonValue& m) { at(m, "model").set("file", "Model.glb"); }, "model.file must be 'model.glb'"},
        {"model digest upper case", [&](JsonValue& m) { at(m, "model").set("sha256", upper_digest); },
         "model sha256 must be lowercase hexadecimal"},
        {"model digest stale", [](JsonValue& m) { at(m, "model").set("sha256", _sha256("another model")); },
         "adapter model digest does not match its bytes"},
        {"license not an object", [](JsonValue& m) { m.set("license", "CC-BY-4.0"); },
         "license identity must be an object"},
        {"license missing key", [](JsonValue& m) { at(m, "license").erase("attribution"); },
         "license identity is missing: attribution"},
        {"license file", [](JsonValue& m) { at(m, "license").set("file", "COPYING"); },
         "license.file must be 'LICENSE.txt'"},
        {"license digest upper case", [&](JsonValue& m) { at(m, "license").set("sha256", upper_digest); },
         "license sha256 must be lowercase hexadecimal"},
        {"spdx of 129 bytes", [](JsonValue& m) { at(m, "license").set("spdx", std::string(129, 'M')); },
         "license SPDX must be bounded, printable, NFC-normalized text"},
        {"spdx malformed", [](JsonValue& m) { at(m, "license").set("spdx", "MIT AND"); }, "invalid license SPDX: "},
        {"attribution of 257 bytes", [](JsonValue& m) { at(m, "license").set("attribution", std::string(257, 'a')); },
         "license attribution must be bounded, printable, NFC-normalized text"},
        {"licence source URL with fragment",
         [](JsonValue& m) { at(m, "license").set("source_url", "https://models.example/x#top"); },
         "license source URL must be an HTTP(S) URL without credentials or a fragment"},
        {"licence digest stale", [](JsonValue& m) { at(m, "license").set("sha256", _sha256("another licence")); },
         "adapter license digest does not match its bytes"},
    };
    for (const auto& c : cases) {
        const std::string message = refusal(edited(c.edit));
        // The SPDX reason is the licence checker's own sentence.
        if (std::string_view(c.message).ends_with(": ")) {
            EXPECT_TRUE(message.starts_with(c.message)) << c.what << ": " << message;
        } else {
            EXPECT_EQ(message, c.message) << c.what;
        }
    }
}

TEST(AdapterInspection, UrlRule) {
    struct UrlCase {
        std::string url;
        const char* message;
    };
    const char* rule = "adapter homepage must be an HTTP(S) URL without credentials or a fragment";
    const char* text = "adapter homepage must be bounded, printable, NFC-normalized text";
    const std::vector<UrlCase> cases = {
        {"https://exporter.example/adapter", "accepted"},
        {"HTTPS://EXPORTER.EXAMPLE/", "accepted"},
        {"http://exporter.example:8080/a?b=c", "accepted"},
        {"https://exporter.example/caf%C3%A9%20menu", "accepted"},
        {"https://b\xc3\xbc"
         "cher.example/",
         "accepted"},
        {"https://[2001:db8::1]/adapter", "accepted"},
        {"https://user@exporter.example/", rule},
        {"https://user:secret@exporter.example/", rule},
        {"http://@exporter.example/", rule},
        {"https://exporter.example/#", rule},
        {"https://exporter.example/#section", rule},
        {"ftp://exporter.example/", rule},
        {"file:///etc/passwd", rule},
        {"javascript:alert(1)", rule},
        {"exporter.example/adapter", rule},
        {"https:exporter.example", rule},
        {"https:///path", rule},
        {"https://[2001:db8::1/adapter", "adapter homepage is not a valid URL: invalid IPv6 address"},
        {"https://[not-an-address]/", "adapter homepage is not a valid URL: invalid IPv6 address"},
        // A fullwidth solidus becomes "/" under compatibility normalisation: another host.
        {"https://evil.example\xef\xbc\x8f"
         "good.example/",
         "adapter homepage is not a valid URL: authority 'evil.example\xef\xbc\x8fgood.example' contains characters "
         "that normalize to delimiters"},
        {"https://exporter.example/" + std::string(2048 - 25, 'a'), "accepted"},
        {"https://exporter.example/" + std::string(2048 - 24, 'a'), text},
        {"https://exporter.example/\x7f", text},
        {"", text},
    };
    ASSERT_EQ(cases[20].url.size(), 2048u);
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(edited([&](JsonValue& m) { at(m, "adapter").set("homepage", c.url); })), c.message) << c.url;
    }
}

TEST(AdapterInspection, LicenceMemberAndMetadataGoTogether) {
    JsonValue without = test::adapter_manifest(sample_model());
    EXPECT_EQ(refusal(test::adapter_package(without, sample_model(), sample_license())),
              "LICENSE.txt requires matching license metadata");
    JsonValue with = test::adapter_manifest(sample_model(), sample_license());
    EXPECT_EQ(refusal(test::adapter_package(with, sample_model())), "license metadata requires LICENSE.txt");
    const std::string blank = "  \n\t\n";
    EXPECT_EQ(refusal(test::adapter_package(test::adapter_manifest(sample_model(), blank), sample_model(), blank)),
              "adapter license is empty");
}

// The archive rules, each with its message, in the order the inspection applies them.
TEST(AdapterInspection, ArchiveRules) {
    using Entries = std::vector<ZipWriteEntry>;
    struct ArchiveCase {
        const char* what;
        std::function<void(Entries&)> edit;
        const char* message;
        std::string comment = {};
    };
    const std::vector<ArchiveCase> cases = {
        {"archive comment", [](Entries&) {}, "adapter output ZIP comments are unsupported", "made by hand"},
        {"duplicate member", [](Entries& e) { e.push_back(e[1]); }, "adapter output contains duplicate members"},
        {"comment before duplicates", [](Entries& e) { e.push_back(e[1]); },
         "adapter output ZIP comments are unsupported", "made by hand"},
        {"extra member", [](Entries& e) { e.push_back(probe::_zip_entry("readme.md", "hello")); },
         "adapter output must contain only its canonical members (unexpected readme.md)"},
        {"missing and unexpected",
         [](Entries& e) {
             e[1].name = "Model.glb";
             e[0].name = "adapter.JSON";
         },
         "adapter output must contain only its canonical members (missing adapter.json, model.glb; unexpected "
         "Model.glb, adapter.JSON)"},
        {"traversal name", [](Entries& e) { e.push_back(probe::_zip_entry("../evil.txt", "x")); },
         "adapter output must contain only its canonical members (unexpected ../evil.txt)"},
        {"directory entry", [](Entries& e) { e.push_back(probe::_zip_entry("textures/", "")); },
         "adapter output must contain only its canonical members (unexpected textures/)"},
        {"unsupported method", [](Entries& e) { e[1].compression_method = 12; },
         "unsupported ZIP compression method for archive member: model.glb"},
        {"compression bomb",
         [](Entries& e) {
             e[2] = test::deflated_entry("LICENSE.txt", "licence");
             e[2].uncompressed_size = 200 * static_cast<std::uint32_t>(e[2].data.size()) + 1048577;
         },
         "archive member compression ratio exceeds the bounded intake policy: LICENSE.txt"},
        {"symbolic link", [](Entries& e) { e[2].external_attributes = 0120777u << 16; },
         "adapter output member 'LICENSE.txt' uses an unsafe or unsupported ZIP form, extra field, or comment"},
        {"encrypted member", [](Entries& e) { e[1].flags = 1; },
         "adapter output member 'model.glb' uses an unsafe or unsupported ZIP form, extra field, or comment"},
        {"central extra field",
         [](Entries& e) { e[0].central_extra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9); },
         "adapter output member 'adapter.json' uses an unsafe or unsupported ZIP form, extra field, or comment"},
        {"local extra field", [](Entries& e) { e[1].local_extra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9); },
         "adapter output member 'model.glb' uses an unsafe or unsupported ZIP form, extra field, or comment"},
        // The reader hides its own kinds of extra field; the raw headers still show them.
        {"ZIP64 extra field",
         [](Entries& e) {
             std::string zip64("\x01\x00\x10\x00", 4);
             for (int i = 0; i < 16; ++i) zip64.push_back('\0');
             e[2].local_extra = zip64;
         },
         "adapter output member 'LICENSE.txt' uses an unsafe or unsupported ZIP form, extra field, or comment"},
        {"member comment", [](Entries& e) { e[2].comment = "note"; },
         "adapter output member 'LICENSE.txt' uses an unsafe or unsupported ZIP form, extra field, or comment"},
        {"manifest declared too large",
         [](Entries& e) { e[0] = test::deflated_entry("adapter.json", e[0].data + std::string(70000, ' ')); },
         "adapter manifest exceeds 65536 bytes"},
        {"manifest not JSON", [](Entries& e) { e[0] = probe::_zip_entry("adapter.json", "{\"schema\": "); },
         "invalid adapter manifest: "},
        {"manifest duplicate key",
         [](Entries& e) { e[0] = probe::_zip_entry("adapter.json", "{\"schema\": 1, \"schema\": 2}"); },
         "invalid adapter manifest: "},
        {"model CRC mismatch", [](Entries& e) { e[1].crc32 ^= 1; }, "cannot read adapter model: CRC error"},
        {"model inflates past its declared size",
         [](Entries& e) {
             e[1] = test::deflated_entry("model.glb", e[1].data);
             e[1].uncompressed_size -= 1;
         },
         "adapter model expanded beyond its declared bound"},
        {"model ends short of its declared size",
         [](Entries& e) {
             e[1] = test::deflated_entry("model.glb", e[1].data);
             e[1].uncompressed_size += 1;
         },
         "adapter model expanded beyond its declared bound"},
        {"licence corrupt stream",
         [](Entries& e) {
             e[2] = test::deflated_entry("LICENSE.txt", e[2].data);
             e[2].data[0] = '\xff';
         },
         "cannot read adapter license: "},
    };
    for (const auto& c : cases) {
        const std::string message = refusal(rearranged(c.edit, c.comment));
        if (std::string_view(c.message).ends_with(": ")) {
            EXPECT_TRUE(message.starts_with(c.message)) << c.what << ": " << message;
        } else {
            EXPECT_EQ(message, c.message) << c.what;
        }
    }
}

TEST(AdapterInspection, DamagedArchives) {
    std::string package = rearranged([](auto&) {});
    // A local header whose name disagrees with the central directory.
    std::string renamed = package;
    renamed[30] = 'A';  // the first local header's name starts at byte 30
    EXPECT_TRUE(refusal(renamed).starts_with("adapter output is not a valid ZIP: ")) << refusal(renamed);
    EXPECT_EQ(refusal("not a zip"), "adapter output is not a valid ZIP: Not a zip archive");
    EXPECT_TRUE(refusal(package.substr(0, package.size() - 1)).starts_with("adapter output is not a valid ZIP: "));
}

class AdapterPath : public ::testing::Test {
   protected:
    std::string refusal_of(const fs::path& path) {
        try {
            inspect_path(path);
            return "accepted";
        } catch (const AdapterOutputError& error) {
            return error.what();
        }
    }
    test::TempDir temp_;
    std::string package_ = test::adapter_package(test::adapter_manifest(sample_model()), sample_model());
};

TEST_F(AdapterPath, FileRules) {
    test::write_file(temp_ / "hero.OrvoSource", package_);
    EXPECT_EQ(refusal_of(temp_ / "hero.OrvoSource"), "accepted");
    test::write_file(temp_ / "hero.zip", package_);
    EXPECT_EQ(refusal_of(temp_ / "hero.zip"), "adapter output must use a .orvosource suffix");
    EXPECT_EQ(refusal_of(temp_ / ".orvosource"), "adapter output must use a .orvosource suffix");
    fs::create_symlink(temp_ / "hero.OrvoSource", temp_ / "link.orvosource");
    EXPECT_EQ(refusal_of(temp_ / "link.orvosource"), "adapter output must be a regular file");
    fs::create_directory(temp_ / "folder.orvosource");
    EXPECT_EQ(refusal_of(temp_ / "folder.orvosource"), "adapter output must be a regular file");
    ASSERT_EQ(::mkfifo((temp_ / "pipe.orvosource").c_str(), 0600), 0);
    EXPECT_EQ(refusal_of(temp_ / "pipe.orvosource"), "adapter output must be a regular file");
    const std::string missing = refusal_of(temp_ / "missing.orvosource");
    EXPECT_TRUE(missing.starts_with("cannot read adapter output: [Errno 2] ")) << missing;
}

TEST_F(AdapterPath, AnOversizedFileIsRefusedFromItsSize) {
    const fs::path big = temp_ / "big.orvosource";
    test::write_file(big, package_);
    fs::resize_file(big, 536870913);  // sparse: nothing of it is read
    EXPECT_EQ(refusal_of(big), "adapter output exceeds 536870912 bytes");
}

}  // namespace
}  // namespace orvo::adapter
