// The inspection of an adapter output package: the archive's form first, from the central directory,
// then the manifest, then the members it binds, each read under its own bound.
#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

#include "adapter/errors.hpp"
#include "adapter/manifest_fields.hpp"
#include "adapter/source_adapter.hpp"
#include "foundation/digest.hpp"
#include "foundation/file_read.hpp"
#include "foundation/json.hpp"
#include "foundation/os_error.hpp"
#include "foundation/text.hpp"
#include "probe/authoring/archive.hpp"
#include "probe/constants.hpp"
#include "probe/zip/zip_reader.hpp"

namespace orvo::adapter {
namespace fs = std::filesystem;

namespace {

using probe::ZipEntryInfo;
using probe::ZipReader;

// The name under which the archive budget reports aggregate refusals.
constexpr std::string_view BUDGET_NAME = "adapter output";

// Both the comment check after open and the duplicate-name path throw this, so a commented archive
// gets the same refusal either way.
AdapterOutputError no_comments() {
    return AdapterOutputError("adapter output ZIP comments are unsupported");
}

// For example, exceeds("adapter manifest", 65536) gives "adapter manifest exceeds 65536 bytes".
std::string exceeds(std::string_view label, std::uint64_t maximum) {
    return std::string(label) + " exceeds " + std::to_string(maximum) + " bytes";
}

// A member read under `limit`: the declared size is judged before any data is inflated, and no more
// than the declared size is ever produced.
std::string read_member(const ZipReader& archive, const ZipEntryInfo& entry, std::uint64_t limit,
                        std::string_view label) {
    // A declared size equal to the limit passes: a 65536-byte manifest is read, a 65537-byte one
    // is refused.
    if (entry.uncompressed_size > limit) throw AdapterOutputError(exceeds(label, limit));
    ZipReader::ExactRead read;
    try {
        // Reader failures are rethrown with the member's label, so the one-line message says which
        // member could not be read.
        read = archive.read_exact(entry);
    } catch (const probe::ZipReaderError& error) {
        throw AdapterOutputError("cannot read " + std::string(label) + ": " + error.what());
    }
    // When read_exact reports that the data did not match the declared size, the bytes are
    // discarded and the member is refused.
    if (!read.size_matches) throw AdapterOutputError(std::string(label) + " expanded beyond its declared bound");
    return std::move(read.bytes);
}

// Returns a pointer to the first entry with that name, or null. The pointer points into `entries`
// and stays valid only while that vector is unchanged.
const ZipEntryInfo* find_entry(const std::vector<ZipEntryInfo>& entries, std::string_view name) {
    auto found = std::find_if(entries.begin(), entries.end(), [name](const auto& entry) { return entry.name == name; });
    return found == entries.end() ? nullptr : &*found;
}

void require_canonical_members(const std::vector<ZipEntryInfo>& entries) {
    // The licence member is optional. It is added to the expected set only when the archive holds
    // it, so its absence is never reported as missing.
    std::set<std::string> expected(MEMBERS.begin(), MEMBERS.end());
    if (find_entry(entries, LICENSE_MEMBER) != nullptr) expected.emplace(LICENSE_MEMBER);
    std::set<std::string> present;
    for (const auto& entry : entries) present.insert(entry.name);
    std::vector<std::string> missing, unexpected;
    // Both sets are sorted, so the missing and unexpected lists come out in name order. For
    // example, entries {"adapter.json", "notes.txt"} give "missing model.glb" and "unexpected
    // notes.txt" in a single refusal.
    std::set_difference(expected.begin(), expected.end(), present.begin(), present.end(), std::back_inserter(missing));
    std::set_difference(present.begin(), present.end(), expected.begin(), expected.end(),
                        std::back_inserter(unexpected));
    std::vector<std::string> details;
    if (!missing.empty()) details.push_back("missing " + join_lines(missing, ", "));
    if (!unexpected.empty()) details.push_back("unexpected " + join_lines(unexpected, ", "));
    if (!details.empty()) {
        throw AdapterOutputError("adapter output must contain only its canonical members (" + join_lines(details) +
                                 ")");
    }
}

// Directories, encryption, links, extra fields (in either header) and member comments.
void require_plain_members(std::string_view payload, const std::vector<ZipEntryInfo>& entries) {
    // The header forms are indexed by entry.index. If they cannot be read, or an index falls
    // outside them, plain_headers is false and the first member is refused.
    const auto forms = probe::zip_header_forms(payload);
    for (const auto& entry : entries) {
        const bool plain_headers =
            forms && entry.index < forms->size() && (*forms)[entry.index].central_extra_bytes == 0 &&
            (*forms)[entry.index].local_extra_bytes == 0 && (*forms)[entry.index].comment_bytes == 0;
        if (entry.is_directory() || entry.encrypted || probe::_zip_member_is_symlink(entry) || !plain_headers) {
            throw AdapterOutputError("adapter output member " + orvo::quoted(entry.name) +
                                     " uses an unsafe or unsupported ZIP form, extra field, or comment");
        }
    }
}

}  // namespace

JsonValue AdapterOutputFacts::to_json() const {
    // Every key is written whether or not a licence is present. Without one, the licence texts are
    // empty and license_present is false.
    return JsonValue::object({
        {"schema", SCHEMA},
        {"artifact_sha256", artifact_sha256},
        {"artifact_bytes", artifact_bytes},
        {"adapter_name", adapter_name},
        {"adapter_version", adapter_version},
        {"adapter_homepage", adapter_homepage},
        {"source_format", source_format},
        {"source_sha256", source_sha256},
        {"conversion_profile", conversion_profile},
        {"conversion_settings_sha256", conversion_settings_sha256},
        {"model_sha256", model_sha256},
        {"model_bytes", model_bytes},
        {"license_present", license_present},
        {"license_sha256", license_sha256},
        {"license_spdx", license_spdx},
        {"license_attribution", license_attribution},
        {"license_source_url", license_source_url},
    });
}

AdapterOutputFacts inspect_bytes(std::string_view payload) {
    // The whole payload is bounded before any ZIP parsing starts.
    if (payload.size() > probe::MAX_INPUT_BYTES)
        throw AdapterOutputError(exceeds("adapter output", probe::MAX_INPUT_BYTES));
    // The reader is built inside the try but used after it, so it lives on the heap and outlives
    // the block.
    std::unique_ptr<ZipReader> archive;
    std::vector<ZipEntryInfo> entries;
    try {
        archive = std::make_unique<ZipReader>(payload);
        if (archive->comment_bytes() != 0) throw no_comments();
        entries = archive->entries();
    } catch (const probe::ZipDuplicateNameError&) {
        // The reader refuses duplicate names at open; the comment is still judged first.
        if (probe::zip_comment_bytes(payload).value_or(0) != 0) throw no_comments();
        throw AdapterOutputError("adapter output contains duplicate members");
    } catch (const probe::ZipReaderError& error) {
        throw AdapterOutputError(std::string("adapter output is not a valid ZIP: ") + error.what());
    }
    // The order matters: member names, then the aggregate budget, then header forms are all judged
    // from the central directory before any member is inflated.
    require_canonical_members(entries);
    try {
        probe::_validate_general_archive_budget(entries, BUDGET_NAME);
    } catch (const probe::ProbeError& error) {
        // Budget refusals keep the budget's own message and only change type.
        throw AdapterOutputError(error.what());
    }
    require_plain_members(payload, entries);

    JsonValue manifest;
    const std::string manifest_bytes =
        read_member(*archive, *find_entry(entries, MEMBERS[0]), MAX_MANIFEST_BYTES, "adapter manifest");
    try {
        manifest = json_loads_strict(manifest_bytes, "adapter manifest");
    } catch (const ContractError& error) {
        throw AdapterOutputError(std::string("invalid adapter manifest: ") + error.what());
    }
    ManifestCore core = check_manifest_core(manifest);

    AdapterOutputFacts facts;
    // The digest and size describe the whole package as received, not any one member.
    facts.artifact_sha256 = _sha256(payload);
    facts.artifact_bytes = payload.size();
    facts.adapter_name = std::move(core.adapter_name);
    facts.adapter_version = std::move(core.adapter_version);
    facts.adapter_homepage = std::move(core.adapter_homepage);
    facts.source_format = std::move(core.source_format);
    facts.source_sha256 = std::move(core.source_sha256);
    facts.conversion_profile = std::move(core.conversion_profile);
    facts.conversion_settings_sha256 = std::move(core.conversion_settings_sha256);

    facts.model_payload =
        read_member(*archive, *find_entry(entries, MEMBERS[1]), probe::MAX_INPUT_BYTES, "adapter model");
    // The manifest's digest is compared before it is moved into facts. Moving it first would
    // compare against an emptied string.
    if (_sha256(facts.model_payload) != core.model_sha256) {
        throw AdapterOutputError("adapter model digest does not match its bytes");
    }
    facts.model_sha256 = std::move(core.model_sha256);
    facts.model_bytes = facts.model_payload.size();

    const ZipEntryInfo* license_entry = find_entry(entries, LICENSE_MEMBER);
    if (const JsonValue* license = manifest.find("license")) {
        // If the member is absent, check_license_metadata throws. That throw is what makes the
        // dereference of license_entry on the next line valid.
        LicenseMetadata metadata = check_license_metadata(*license, license_entry != nullptr);
        std::string bytes = read_member(*archive, *license_entry, probe::MAX_LICENSE_BYTES, "adapter license");
        // A licence of only blank bytes is refused even when its digest matches.
        if (is_blank_bytes(bytes)) throw AdapterOutputError("adapter license is empty");
        if (_sha256(bytes) != metadata.sha256)
            throw AdapterOutputError("adapter license digest does not match its bytes");
        facts.license_present = true;
        facts.license_sha256 = std::move(metadata.sha256);
        facts.license_payload = std::move(bytes);
        facts.license_spdx = std::move(metadata.spdx);
        facts.license_attribution = std::move(metadata.attribution);
        facts.license_source_url = std::move(metadata.source_url);
    } else if (license_entry != nullptr) {
        throw AdapterOutputError("LICENSE.txt requires matching license metadata");
    }
    return facts;
}

AdapterOutputFacts inspect_path(const fs::path& path) {
    // The suffix is lowercased in ASCII only, so ".ORVOSOURCE" is accepted. std::filesystem takes
    // only the last dot part, so "a.tar.orvosource" passes, while a file named just ".orvosource"
    // has an empty extension and is refused.
    std::string suffix = path.extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (suffix != PACKAGE_SUFFIX) throw AdapterOutputError("adapter output must use a .orvosource suffix");
    RegularFileRead read;
    try {
        // Type and size come from the opened descriptor, so the file judged is the file read.
        read = read_regular_file(path, probe::MAX_INPUT_BYTES, Links::refuse);
    } catch (const std::system_error& error) {
        throw AdapterOutputError("cannot read adapter output: " + describe_os_error(error));
    }
    // The two refusals come from the read result rather than from an exception.
    if (read.refusal == RegularFileRead::Refusal::not_regular_file) {
        throw AdapterOutputError("adapter output must be a regular file");
    }
    if (read.refusal == RegularFileRead::Refusal::too_large) {
        throw AdapterOutputError(exceeds("adapter output", probe::MAX_INPUT_BYTES));
    }
    // inspect_bytes checks the size bound again. A file read under the same bound always passes
    // that check.
    return inspect_bytes(read.bytes);
}

}  // namespace orvo::adapter
