#include "compiler/compile_document.hpp"
#include "foundation/text.hpp"
#include "probe/glb/glb_container.hpp"
#include "probe/glb/glb_report.hpp"
#include "probe/manifest/manifest.hpp"

namespace orvo::compiler {
namespace {

// The policy step: the model's character-mode inspection and the manifest's validation against it.
JsonValue policy_report(std::string_view model, const JsonValue& manifest) {
    JsonValue report = probe::inspect_glb_bytes(model, true);
    std::vector<std::string> errors = probe::report_errors(report);
    for (auto& line : probe::validate_manifest(manifest, report)) errors.push_back(std::move(line));
    if (!errors.empty()) throw CompileError("source package failed policy: " + join_lines(errors));
    return report;
}

}  // namespace

CompiledCache compile_character(std::string_view model, const JsonValue& manifest, const SourceDigest& digest,
                                std::optional<std::string_view> portrait) {
    if (!manifest.is_object()) throw CompileError("manifest root must be an object");
    const JsonValue report = policy_report(model, manifest);
    const probe::ParsedGlb glb = probe::parse_glb(model);
    return _compile_document(
        CompileInputs{glb.document, glb.binary.value_or(std::string_view()), manifest, digest, portrait, report});
}

}  // namespace orvo::compiler
