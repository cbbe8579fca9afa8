// The compiler on what verification accepts. The input is the manifest's JSON text, one zero byte (which
// no strict JSON text holds), then the model's GLB bytes. Like the install road, the target first decodes
// the manifest strictly and runs the character inspection and the manifest validation; only a pair that
// passes is compiled, and the compiler may then refuse it only in order. The portrait is a fixed valid
// picture, so a manifest with an identity block names its digest to reach the identity step.
#include <array>
#include <optional>

#include "compiler/compiler.hpp"
#include "foundation/json.hpp"
#include "fuzz_target.hpp"
#include "probe/errors.hpp"
#include "probe/glb/glb_report.hpp"
#include "probe/manifest/manifest.hpp"
#include "small_png.hpp"

namespace {

using orvo::fuzz::Outcome;

bool has_identity(const orvo::JsonValue& manifest) {
    return manifest.find("identity") != nullptr;
}

}  // namespace

ORVO_FUZZ_TARGET() {
    const std::size_t split = bytes.find('\0');
    if (split == std::string_view::npos) return Outcome::refused;
    const std::string_view manifest_text = bytes.substr(0, split);
    const std::string_view model = bytes.substr(split + 1);

    // Verification: what the install road checks before it compiles.
    orvo::JsonValue manifest;
    bool verified = false;
    const Outcome read = orvo::fuzz::outcome_of<orvo::probe::ProbeError, orvo::JsonSyntaxError>([&] {
        manifest = orvo::json_loads_strict(manifest_text, "manifest");
        if (!manifest.is_object()) return;
        const orvo::JsonValue report = orvo::probe::inspect_glb_bytes(model, true);
        verified =
            orvo::probe::report_errors(report).empty() && orvo::probe::validate_manifest(manifest, report).empty();
    });
    if (read == Outcome::refused || !verified) return Outcome::refused;

    const std::array<orvo::compiler::SourceMember, 2> members = {
        {{"manifest.json", manifest_text}, {"model.glb", model}}};
    const orvo::compiler::SourceDigest digest = orvo::compiler::source_digest(members);
    const std::optional<std::string_view> portrait =
        has_identity(manifest) ? std::optional<std::string_view>(orvo::fuzz::kSmallPng) : std::nullopt;
    return orvo::fuzz::outcome_of<orvo::compiler::CompileError>([&] {
        const orvo::compiler::CompiledCache compiled =
            orvo::compiler::compile_character(model, manifest, digest, portrait);
        if (!orvo::compiler::cache_valid(compiled.bytes)) {
            orvo::fuzz::fault("compiled cache fails its integrity test", std::to_string(compiled.bytes.size()));
        }
        (void)compiled.report.to_json();
    });
}
