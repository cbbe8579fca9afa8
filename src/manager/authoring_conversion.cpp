/*
 * Converts a COLLADA file, or the single convertible model of an authoring ZIP, into a new GLB
 * file. The output destination is checked before any input is read. For a ZIP, the probe's
 * inspection records each member's central directory position. The candidates are then gathered
 * recursively through nested archives, and exactly one is required. The chain of nested archives
 * is re-read at the recorded positions, and only the innermost archive is extracted into a private
 * temporary directory. The model found there is either read and inspected as a GLB or converted
 * from COLLADA. The bytes are then validated, written by exclusive creation, and merged with their
 * counts into the result object.
 */
#include "manager/authoring_conversion.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "collada/convert.hpp"
#include "foundation/file_write.hpp"
#include "foundation/private_temp.hpp"
#include "foundation/text.hpp"
#include "manager/directory.hpp"
#include "manager/errors.hpp"
#include "manager/validation_boundary.hpp"
#include "probe/constants.hpp"
#include "probe/glb/glb_report.hpp"
#include "probe/zip/zip_reader.hpp"
#include "validator/validation.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;
namespace {

// The bound for the authoring ZIP and for a GLB extracted from it: 536870912 bytes, which is 512
// MiB.
constexpr std::uint64_t MAX_AUTHORING_INPUT_BYTES = 536870912;
// The multiple-candidates refusal lists at most this many labels.
constexpr std::size_t MAX_LISTED_CANDIDATES = 8;
constexpr std::string_view TEMP_PREFIX = "orvo-character-authoring-convert-";
// The exact blocker text the archive inspection reports. The licence counts as present only when
// no blocker equals this string.
constexpr std::string_view NO_LICENSE_BLOCKER = "no embedded license or copyright file";
// Joins the names of a candidate's path, for example "inner.zip > model.dae", in labels and in the
// source member reported.
constexpr std::string_view CANDIDATE_SEPARATOR = " > ";

// The suffix as a path's final component has it (from its last dot, when that dot is neither its first
// nor its last character), lowercased.
std::string lower_suffix(const fs::path& path) {
    // Examples: "Model.GLB" gives ".glb", "a.tar.GZ" gives ".gz", and both ".hidden" and "name."
    // give an empty suffix.
    const auto name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string suffix = name.substr(dot);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return suffix;
}

// Uses lstat, so links are not followed. A link to a directory fails the directory checks, and a
// dangling link at the destination still counts as an existing entry.
bool is_entry(const fs::path& path, struct stat& status) {
    return ::lstat(path.c_str(), &status) == 0;
}

[[noreturn]] void destination_exists() {
    throw ManagerError("converted output destination already exists");
}

// The output checks, made before anything of the input is read; returns the destination.
fs::path checked_destination(const fs::path& output_path) {
    // The comparison is on the lowercased suffix, so "Out.GLB" is accepted.
    if (lower_suffix(output_path) != ".glb") throw ManagerError("converted authoring output must use a .glb suffix");
    auto parent = output_path.parent_path();
    // A bare file name has an empty parent, which is taken to be the working directory.
    if (parent.empty()) parent = ".";
    struct stat status {};
    if (!is_entry(parent, status) || !S_ISDIR(status.st_mode)) {
        throw ManagerError("converted output directory must be a real existing directory");
    }
    // Only the parent's links are resolved; the final name is kept as given and then checked with
    // lstat.
    const auto destination = fs::canonical(parent) / output_path.filename();
    // An early refusal only. The exclusive write later still catches an entry that is created
    // after this check.
    if (is_entry(destination, status)) destination_exists();
    return destination;
}

std::string joined(const std::vector<std::string>& names) {
    return join_lines(names, CANDIDATE_SEPARATOR);
}

// Writes every file member of the archive below `directory` under its safe name, by exclusive creation:
// two members with the same safe name fail as an existing file.
void extract_archive(std::string_view payload, const fs::path& directory) {
    const probe::ZipReader archive(payload);
    for (const auto& entry : archive.entries()) {
        // The safe name is computed for every entry, directories included, and it is what errors
        // and destinations use.
        const auto safe = probe::_safe_archive_name(entry.name);
        if (entry.is_directory()) continue;
        // An encrypted or symlinked member refuses the whole conversion rather than being skipped.
        if (entry.encrypted || probe::_zip_member_is_symlink(entry)) {
            throw ManagerError("unsafe archive member cannot be converted: " + printable_text(safe));
        }
        const auto bytes = probe::_read_member_bounded(archive, entry, safe);
        const auto destination = directory / safe;
        // Creates the intermediate directories for members with nested names such as
        // "textures/skin.png".
        fs::create_directories(destination.parent_path());
        write_scratch_file(destination, bytes);
    }
}

// Maps the GLB inspection's keys onto the result's count names (for example max_joints becomes
// joints) and marks the source format as glb.
JsonValue glb_counts(const JsonValue& inspection) {
    auto counts = JsonValue::object();
    counts.set("vertices", *inspection.find("vertex_count"));
    counts.set("triangles", *inspection.find("triangle_count"));
    counts.set("joints", *inspection.find("max_joints"));
    counts.set("materials", *inspection.find("material_count"));
    counts.set("textures", *inspection.find("texture_count"));
    counts.set("source_format", "glb");
    return counts;
}

std::vector<std::string> error_lines(const JsonValue& inspection) {
    std::vector<std::string> lines;
    for (const auto& line : inspection.find("errors")->as_array()) lines.push_back(line.as_string());
    return lines;
}

// The bytes of one nested archive, read at the central directory position where it was inspected.
std::string nested_member(std::string_view archive_bytes, const std::string& member, std::uint64_t position) {
    // The position is an index into the archive's entries. Reading by position rather than by name
    // ensures the bytes returned come from the very entry that was inspected.
    const probe::ZipReader archive(archive_bytes);
    if (position >= archive.size()) {
        throw ManagerError("inspected nested archive member disappeared: " + printable_text(member));
    }
    const auto entry = archive.entry(position);
    // A directory, or a different safe name at that index, is reported with the same message as an
    // index out of range.
    if (entry.is_directory() || probe::_safe_archive_name(entry.name) != member) {
        throw ManagerError("inspected nested archive member disappeared: " + printable_text(member));
    }
    return probe::_read_member_bounded(archive, entry, member);
}

}  // namespace

std::string ArchiveCandidate::label() const {
    return joined(names) + " (" + format + ")";
}

// The prefix carries the names and positions of the enclosing archives. For example, a nested
// "a.zip" holding "m.dae" yields names ["a.zip", "m.dae"], the positions of both, and the format
// dae.
std::vector<ArchiveCandidate> _archive_convertible_paths(const JsonValue& report,
                                                         const probe::ArchivePositions& positions,
                                                         const ArchiveCandidate& prefix) {
    std::vector<ArchiveCandidate> candidates;
    const auto& models = report.find("models")->as_array();
    for (std::size_t i = 0; i < models.size(); ++i) {
        const auto& format = models[i].find("format")->as_string();
        // Only dae and glb models become candidates; models in any other format are ignored.
        if (format != "dae" && format != "glb") continue;
        auto candidate = prefix;
        candidate.names.push_back(models[i].find("path")->as_string());
        candidate.positions.push_back(positions.models.at(i));
        candidate.format = format;
        candidates.push_back(std::move(candidate));
    }
    const auto& nested = report.find("nested_archives")->as_array();
    for (std::size_t i = 0; i < nested.size(); ++i) {
        auto inner = prefix;
        inner.names.push_back(nested[i].find("name")->as_string());
        inner.positions.push_back(positions.nested_archives.at(i));
        auto found = _archive_convertible_paths(nested[i], positions.nested.at(i), inner);
        candidates.insert(candidates.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
    }
    return candidates;
}

std::string _selected_archive_payload(std::string_view payload, const std::vector<std::string>& nested_names,
                                      const std::vector<std::uint64_t>& nested_positions) {
    // With no nested names this returns a copy of the payload. Each step replaces the current
    // archive with the bytes of its member.
    std::string current(payload);
    for (std::size_t i = 0; i < nested_names.size(); ++i)
        current = nested_member(current, nested_names[i], nested_positions.at(i));
    return current;
}

JsonValue convert_authoring_source(const fs::path& input_path, const fs::path& output_path) {
    const auto input_suffix = lower_suffix(input_path);
    if (input_suffix != ".dae" && input_suffix != ".zip") {
        throw ManagerError("authoring conversion requires a .dae or .zip source");
    }
    const auto destination = checked_destination(output_path);
    // Created after the output checks, so a refused destination creates no temporary directory.
    PrivateTempDir temp(TEMP_PREFIX);

    std::string source_label;
    bool license_present = false;
    std::string glb;
    JsonValue counts = JsonValue::object();
    if (input_suffix == ".dae") {
        struct stat status {};
        // lstat refuses a symlinked COLLADA file as well as a directory.
        if (!is_entry(input_path, status) || !S_ISREG(status.st_mode)) {
            throw ManagerError("COLLADA source must be a regular file");
        }
        source_label = input_path.filename().string();
        auto conversion = collada::convert(input_path);
        glb = std::move(conversion.glb);
        counts = std::move(conversion.report);
    } else {
        std::string payload;
        std::vector<ArchiveCandidate> candidates;
        {
            payload = _bounded_authoring_input(input_path, MAX_AUTHORING_INPUT_BYTES, "authoring ZIP");
            probe::ArchivePositions positions;
            const auto report = probe::inspect_archive_bytes(payload, input_path.filename().string(), 0, &positions);
            const auto& blockers = report.find("blockers")->as_array();
            // A licence can only be detected for a ZIP; a COLLADA input always reports false.
            license_present = std::none_of(blockers.begin(), blockers.end(), [](const JsonValue& blocker) {
                return blocker.as_string() == NO_LICENSE_BLOCKER;
            });
            candidates = _archive_convertible_paths(report, positions);
        }
        if (candidates.empty()) {
            throw ManagerError(
                "archive has no convertible COLLADA (.dae) or GLB model; export a self-contained GLB from Blender");
        }
        if (candidates.size() > 1) {
            std::vector<std::string> labels;
            // For example, eleven candidates give an error listing only the first eight labels.
            for (std::size_t i = 0; i < candidates.size() && i < MAX_LISTED_CANDIDATES; ++i) {
                labels.push_back(printable_text(candidates[i].label()));
            }
            throw ManagerError(
                "archive has multiple convertible model candidates; extract and choose one explicitly: " +
                join_lines(labels, "; "));
        }
        const auto& candidate = candidates.front();
        source_label = joined(candidate.names);
        // Every name but the last is a nested archive, and the last is the model itself. A model
        // at the top level leaves both lists empty.
        const std::vector<std::string> nested_names(candidate.names.begin(), candidate.names.end() - 1);
        const std::vector<std::uint64_t> nested_positions(candidate.positions.begin(), candidate.positions.end() - 1);
        const auto source_directory = temp.path() / "source";
        fs::create_directory(source_directory);
        if (nested_names.empty()) {
            extract_archive(payload, source_directory);
        } else {
            // The outer archive is dropped once the nested one is read: only one archive is held while
            // extracting.
            auto innermost = nested_member(payload, nested_names.front(), nested_positions.front());
            payload = std::string();
            innermost = _selected_archive_payload(
                innermost, std::vector<std::string>(nested_names.begin() + 1, nested_names.end()),
                std::vector<std::uint64_t>(nested_positions.begin() + 1, nested_positions.end()));
            extract_archive(innermost, source_directory);
        }
        const auto model_path = source_directory / candidate.names.back();
        if (candidate.format == "glb") {
            // The GLB is read back from the extracted file under the same byte bound. Any
            // inspection error refuses it as not character-ready.
            glb = _bounded_authoring_input(model_path, MAX_AUTHORING_INPUT_BYTES, "archived GLB model");
            const auto inspection = probe::inspect_glb_bytes(glb, true);
            const auto errors = error_lines(inspection);
            if (!errors.empty()) throw ManagerError("archived GLB is not character-ready: " + join_lines(errors, "; "));
            counts = glb_counts(inspection);
        } else {
            auto conversion = collada::convert(model_path);
            glb = std::move(conversion.glb);
            counts = std::move(conversion.report);
        }
    }
    // Counts are merged into the result last and would overwrite keys set earlier. Removing
    // "input" keeps the result's input as the path given.
    counts.erase("input");

    // Validation comes before the write, so a model the validator refuses leaves no output file.
    const auto record = _validate_character_glb(glb, "converted model " + orvo::quoted(source_label));
    try {
        _write_exclusive(destination, glb);
    } catch (const std::system_error& error) {
        // An entry created between the early check and this write gets the same refusal as one
        // found by the early check.
        if (error.code() == std::errc::file_exists) destination_exists();
        throw;
    }

    auto result = JsonValue::object();
    result.set("action", "convert-authoring-source");
    result.set("input", input_path.string());
    result.set("source_member", source_label);
    result.set("converted_model", destination.string());
    result.set("output_bytes", JsonValue::unsigned_integer(glb.size()));
    result.set("archive_license_present", license_present);
    result.set("validation", validator::_validation_summary(record));
    // The counts, such as vertices, triangles and source_format, become top-level members of the
    // result.
    for (auto& member : counts.as_object()) result.set(member.key, std::move(member.value));
    return result;
}

}  // namespace orvo::manager
