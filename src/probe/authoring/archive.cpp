/*
 * Surveys a ZIP archive held in memory and produces a JSON report of its models, licence files and
 * nested archives, refusing with ProbeError on anything outside its bounds. The budget pass checks
 * the central directory as a whole first. Each file entry is then checked again for encryption,
 * symlinks and the running expanded total, and classified by its lowercased suffix or licence
 * name. Only COLLADA members and nested ZIPs are read, through the bounded reader; nested ZIPs
 * recurse with depth + 1 and, when positions are requested, a matching child ArchivePositions.
 * Blockers are computed last from the finished report, nested reports included.
 */
#include "probe/authoring/archive.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "foundation/bounded.hpp"
#include "foundation/text.hpp"
#include "probe/authoring/dae.hpp"
#include "probe/constants.hpp"
#include "probe/errors.hpp"

// Member and archive names come from the archive's author: every refusal shows them through printable_text,
// so that a line break in a name cannot break the refusal's one line. Reports keep them as they are.
namespace orvo::probe {
namespace {

// Sizes declared by the archive's author are 64-bit; sums and products of them are formed in 128 bits
// so that no forged size can wrap a comparison.
__extension__ typedef unsigned __int128 Wide;

// File-type bits of a Unix st_mode; tools that record Unix attributes put the mode in the upper 16
// bits of the external attributes.
constexpr std::uint32_t UNIX_FILE_TYPE_MASK = 0170000;
constexpr std::uint32_t UNIX_SYMLINK_TYPE = 0120000;

constexpr std::string_view NO_LICENSE_BLOCKER = "no embedded license or copyright file";
constexpr std::string_view NO_MODEL_BLOCKER = "no supported model candidate";
constexpr std::string_view LICENSE_PREFIX = "license.";
constexpr std::string_view NESTED_ARCHIVE_SUFFIX = ".zip";

// Computed in 128 bits, so compressed × ratio + slack cannot wrap even for a compressed size near
// 2^64. A 1,000-byte member may declare at most 1,000 × MAX_ARCHIVE_EXPANSION_RATIO +
// ARCHIVE_EXPANSION_SLACK_BYTES.
Wide expansion_allowance(Wide compressed) {
    return compressed * MAX_ARCHIVE_EXPANSION_RATIO + ARCHIVE_EXPANSION_SLACK_BYTES;
}

// Holds a 128-bit total at the 64-bit maximum rather than truncating it, so an oversized sum still
// reads as huge.
std::uint64_t clamp_to_u64(Wide value) {
    return value > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                             : static_cast<std::uint64_t>(value);
}

// ASCII lowercase. The names and suffixes compared against hold only ASCII letters and no non-ASCII
// character lowercases to exactly one of those, so this matches full Unicode lowercasing here.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

std::string_view last_component(std::string_view safe_path) {
    const auto slash = safe_path.rfind('/');
    return slash == std::string_view::npos ? safe_path : safe_path.substr(slash + 1);
}

// The last component's text from its last dot, when that dot is neither its first nor its last
// character; lowercased. Empty when there is no such suffix.
std::string lower_suffix(std::string_view safe_path) {
    const auto component = last_component(safe_path);
    const auto dot = component.rfind('.');
    // "Model.DAE" gives ".dae". ".zip" (dot first) and "model." (dot last) give an empty suffix,
    // so a member named just ".zip" is not taken as a nested archive.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) return {};
    return ascii_lower(component.substr(dot));
}

bool is_license_file(std::string_view safe_path) {
    const auto lowered = ascii_lower(last_component(safe_path));
    // Matches either an exact listed name or any name starting with "license.", so "LICENSE.txt"
    // lowercases to "license.txt" and qualifies.
    return contains(LICENSE_NAMES, lowered) || lowered.starts_with(LICENSE_PREFIX);
}

JsonValue string_array(const std::vector<std::string>& items) {
    auto array = JsonValue::array();
    for (const auto& item : items) array.push_back(JsonValue(item));
    return array;
}

// Depth-first: a non-empty list in the report itself decides at once; otherwise each nested
// archive report is searched the same way. A missing or non-array list counts as empty.
bool report_has(const JsonValue& report, std::string_view key) {
    const auto* list = report.find(key);
    if (list != nullptr && list->is_array() && !list->as_array().empty()) return true;
    const auto* nested = report.find("nested_archives");
    if (nested == nullptr || !nested->is_array()) return false;
    return std::any_of(nested->as_array().begin(), nested->as_array().end(),
                       [&](const JsonValue& inner) { return report_has(inner, key); });
}

}  // namespace

std::string _safe_archive_name(std::string_view name) {
    std::string path(name);
    // Backslashes become slashes first, so a leading backslash and backslash-separated ".." are
    // caught by the same checks as their slash forms.
    std::replace(path.begin(), path.end(), '\\', '/');
    auto unsafe = [&] { return ProbeError("unsafe archive member path: " + quoted(name)); };
    if (path.empty() || path.front() == '/') throw unsafe();
    std::vector<std::string_view> components;
    std::string_view rest(path);
    while (true) {
        const auto slash = rest.find('/');
        const auto component = rest.substr(0, slash);
        // A ".." anywhere is refused, even where normalization could cancel it, as in "a/../b".
        if (component == "..") throw unsafe();
        if (!component.empty() && component != ".") components.push_back(component);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // A name of only "." components and slashes names nothing.
    if (components.empty()) throw unsafe();
    std::string safe;
    for (const auto component : components) {
        // The colon check runs on the kept components, so both "C:/x" and "a/b:c" are refused.
        if (component.find(':') != std::string_view::npos) {
            throw ProbeError("drive-qualified archive member path: " + quoted(name));
        }
        if (!safe.empty()) safe += '/';
        safe += component;
    }
    return safe;
}

bool _zip_member_is_symlink(const ZipEntryInfo& entry) {
    // Shifts the upper half down to the Unix mode and compares its file-type bits; an upper half
    // of zero gives file type 0, which is not a symlink.
    return ((entry.external_attributes >> 16) & UNIX_FILE_TYPE_MASK) == UNIX_SYMLINK_TYPE;
}

ArchiveBudgetTotals _validate_general_archive_budget(const std::vector<ZipEntryInfo>& entries,
                                                     std::string_view archive_name) {
    Wide compressed_total = 0;
    Wide declared_total = 0;
    for (const auto& entry : entries) {
        if (entry.is_directory()) continue;
        const auto name = _safe_archive_name(entry.name);
        if (entry.compression_method != ZIP_METHOD_STORED && entry.compression_method != ZIP_METHOD_DEFLATED) {
            throw ProbeError("unsupported ZIP compression method for archive member: " + printable_text(name));
        }
        if (entry.uncompressed_size > expansion_allowance(entry.compressed_size)) {
            throw ProbeError("archive member compression ratio exceeds the bounded intake policy: " +
                             printable_text(name));
        }
        compressed_total += entry.compressed_size;
        declared_total += entry.uncompressed_size;
    }
    // Slack is granted once for the whole archive here. Many tiny members that each use their full
    // slack can pass one by one and still fail together, by about (members − 1) × slack.
    if (declared_total > expansion_allowance(compressed_total)) {
        throw ProbeError("archive aggregate compression ratio exceeds the bounded intake policy: " +
                         printable_text(archive_name));
    }
    return {clamp_to_u64(compressed_total), clamp_to_u64(declared_total)};
}

std::string _read_member_bounded(const ZipReader& archive, const ZipEntryInfo& entry, std::string_view safe_name) {
    // One byte beyond the declared size proves an overrun; nothing further is ever inflated.
    const std::uint64_t limit = clamp_to_u64(Wide{entry.uncompressed_size} + 1);
    std::string bytes;
    try {
        bytes = archive.read(entry, limit);
    } catch (const ZipReaderError& error) {
        throw ProbeError("archive member does not match its own directory entry (" + std::string(error.what()) +
                         "): " + printable_text(safe_name));
    }
    if (bytes.size() > entry.uncompressed_size) {
        throw ProbeError("archive member expands beyond the size its own directory entry declares: " +
                         printable_text(safe_name));
    }
    return bytes;
}

JsonValue inspect_archive_bytes(std::string_view bytes, std::string_view name, std::uint64_t depth,
                                ArchivePositions* positions) {
    // Input size and depth are checked before parsing, and each nested call checks them again for
    // its own bytes and depth.
    if (bytes.size() > MAX_INPUT_BYTES) {
        throw ProbeError("archive exceeds " + std::to_string(MAX_INPUT_BYTES) + " bytes");
    }
    if (depth > MAX_ARCHIVE_DEPTH) throw ProbeError("archive nesting exceeds " + std::to_string(MAX_ARCHIVE_DEPTH));

    auto invalid = [&](const ZipReaderError& error) {
        return ProbeError("invalid ZIP archive " + printable_text(name) + ": " + error.what());
    };
    std::unique_ptr<ZipReader> archive;
    std::vector<ZipEntryInfo> entries;
    try {
        archive = std::make_unique<ZipReader>(bytes);
        // The member count is checked before entries() is called, so an oversized directory is
        // refused before its entry list is built.
        if (archive->size() > MAX_ARCHIVE_MEMBERS) {
            throw ProbeError("archive contains more than " + std::to_string(MAX_ARCHIVE_MEMBERS) + " members");
        }
        entries = archive->entries();
    } catch (const ZipReaderError& error) {
        throw invalid(error);
    }
    const auto totals = _validate_general_archive_budget(entries, name);

    std::uint64_t member_count = 0;
    std::uint64_t expanded_bytes = 0;
    std::vector<std::string> license_files;
    auto models = JsonValue::array();
    auto nested_archives = JsonValue::array();
    for (const auto& entry : entries) {
        // The name is made safe before the directory test, so a directory entry with an unsafe
        // name still refuses the archive.
        const auto safe = _safe_archive_name(entry.name);
        if (entry.is_directory()) continue;
        if (entry.encrypted) throw ProbeError("encrypted archive member is unsupported: " + printable_text(safe));
        if (_zip_member_is_symlink(entry)) throw ProbeError("archive symlink is unsupported: " + printable_text(safe));
        // Each declared size is below the bound here, so the sum cannot wrap before it is compared.
        if (entry.uncompressed_size > MAX_INPUT_BYTES || expanded_bytes + entry.uncompressed_size > MAX_INPUT_BYTES) {
            throw ProbeError("expanded archive exceeds " + std::to_string(MAX_INPUT_BYTES) + " bytes");
        }
        // expanded_bytes sums declared sizes, not bytes actually read, since most members are
        // never decompressed.
        expanded_bytes += entry.uncompressed_size;
        ++member_count;

        // Being a licence file does not rule out being a model or a nested archive; "license.zip"
        // is listed as both.
        if (is_license_file(safe)) license_files.push_back(safe);
        const auto suffix = lower_suffix(safe);
        if (contains(MODEL_SUFFIXES, suffix)) {
            auto model = JsonValue::object();
            model.set("path", safe);
            // The leading dot is dropped, so ".dae" is reported as format "dae".
            model.set("format", suffix.substr(1));
            if (suffix == ".dae")
                model.set("inspection", inspect_dae(_read_member_bounded(*archive, entry, safe), safe));
            models.push_back(std::move(model));
            // Positions are pushed in the same order as the report's models, so index i of each
            // refers to the same entry.
            if (positions != nullptr) positions->models.push_back(entry.index);
        } else if (suffix == NESTED_ARCHIVE_SUFFIX) {
            // A nested archive must also fit MAX_NESTED_ARCHIVE_BYTES before it is read, on top of
            // the overall expanded limit.
            if (entry.uncompressed_size > MAX_NESTED_ARCHIVE_BYTES) {
                throw ProbeError("nested archive is too large: " + printable_text(safe));
            }
            ArchivePositions* inner = nullptr;
            if (positions != nullptr) {
                positions->nested_archives.push_back(entry.index);
                // The child ArchivePositions sits at the same index as this archive's position in
                // nested_archives. The pointer is used only during the recursive call below,
                // before any later emplace_back can move the vector.
                inner = &positions->nested.emplace_back();
            }
            nested_archives.push_back(
                inspect_archive_bytes(_read_member_bounded(*archive, entry, safe), safe, depth + 1, inner));
        }
    }

    auto report = JsonValue::object();
    report.set("format", "zip");
    report.set("name", name);
    report.set("archive_depth", JsonValue::unsigned_integer(depth));
    report.set("member_count", JsonValue::unsigned_integer(member_count));
    report.set("expanded_bytes", JsonValue::unsigned_integer(expanded_bytes));
    report.set("compressed_member_bytes", JsonValue::unsigned_integer(totals.compressed_bytes));
    report.set("declared_expanded_bytes", JsonValue::unsigned_integer(totals.declared_bytes));
    report.set("expansion_ratio_limit", JsonValue::unsigned_integer(MAX_ARCHIVE_EXPANSION_RATIO));
    report.set("expansion_slack_bytes", JsonValue::unsigned_integer(ARCHIVE_EXPANSION_SLACK_BYTES));
    report.set("license_files", string_array(license_files));
    report.set("models", std::move(models));
    report.set("nested_archives", std::move(nested_archives));
    report.set("blockers", JsonValue::array());
    std::vector<std::string> blockers;
    // Both checks search nested reports too, so a licence or model found only inside a nested
    // archive clears the blocker.
    if (!_archive_report_has_license(report)) blockers.emplace_back(NO_LICENSE_BLOCKER);
    if (!_archive_report_has_model(report)) blockers.emplace_back(NO_MODEL_BLOCKER);
    report.set("blockers", string_array(blockers));
    return report;
}

JsonValue inspect_archive(const std::filesystem::path& path) {
    // Only the file name, not the full path, appears in the report and in refusals.
    const auto bytes = _read_bounded(path, MAX_INPUT_BYTES, "archive");
    return inspect_archive_bytes(bytes, path.filename().string());
}

bool _archive_report_has_license(const JsonValue& report) {
    return report_has(report, "license_files");
}

bool _archive_report_has_model(const JsonValue& report) {
    return report_has(report, "models");
}

}  // namespace orvo::probe
