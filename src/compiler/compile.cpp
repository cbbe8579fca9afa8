/*
 * Compiles a character cache from GLB model bytes and a manifest: the manifest root must be an
 * object, and the model must carry a character-mode inspection, either made here or given and
 * matched to these bytes by length. The inspection's errors and the manifest's validation against
 * it are gathered, and any error refuses the compile. The GLB chunks are then located again, and
 * the parsed document, binary chunk, manifest, digest, portrait and report go to
 * _compile_document.
 */
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/compile_document.hpp"
#include "foundation/text.hpp"
#include "probe/glb/glb_container.hpp"
#include "probe/glb/glb_report.hpp"
#include "probe/manifest/manifest.hpp"

namespace orvo::compiler {
namespace {

void require_manifest_object(const JsonValue& manifest) {
    if (!manifest.is_object()) throw CompileError("manifest root must be an object");
}

// The policy step: the model's character-mode inspection and the manifest's validation against it.
void check_policy(const JsonValue& report, const JsonValue& manifest) {
    // Both lists are gathered before refusing, so one refusal names every inspection and manifest
    // error at once.
    std::vector<std::string> errors = probe::report_errors(report);
    for (auto& line : probe::validate_manifest(manifest, report)) errors.push_back(std::move(line));
    if (!errors.empty()) throw CompileError("source package failed policy: " + join_lines(errors));
}

}  // namespace

CompiledCache compile_character(std::string_view model, const JsonValue& manifest, const SourceDigest& digest,
                                std::optional<std::string_view> portrait) {
    // Checked before inspecting, so a non-object manifest is refused without parsing the model.
    require_manifest_object(manifest);
    return compile_character(model, manifest, digest, portrait, probe::_inspect_glb_document(model, true));
}

CompiledCache compile_character(std::string_view model, const JsonValue& manifest, const SourceDigest& digest,
                                std::optional<std::string_view> portrait, const probe::GlbInspection& inspection) {
    require_manifest_object(manifest);
    const JsonValue* inspected = inspection.report.find("bytes");
    // A report without an integer "bytes" member fails the same test as one counting other bytes.
    const std::optional<std::int64_t> length = inspected != nullptr ? inspected->as_int64() : std::nullopt;
    // Only the byte count is compared, and the failure is std::invalid_argument, not CompileError,
    // since it is a caller mistake.
    if (!length || static_cast<std::uint64_t>(*length) != model.size()) {
        throw std::invalid_argument("the model inspection was made of other bytes");
    }
    check_policy(inspection.report, manifest);
    // The inspection parsed these bytes, so their container is sound; only the chunks are located again.
    const probe::GlbChunks chunks = probe::_glb_chunks(model);
    // A model without a binary chunk passes an empty view.
    return _compile_document(CompileInputs{inspection.document, chunks.binary.value_or(std::string_view()), manifest,
                                           digest, portrait, inspection.report});
}

}  // namespace orvo::compiler
