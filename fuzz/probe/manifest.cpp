// A manifest as it arrives: the strict JSON reader, the object requirement, then the manifest validator
// against a model report that names the clips of the test fixtures and of the sample character. Every
// problem line of the validator must be one line; a manifest with none is accepted.
#include "probe/manifest/manifest.hpp"

#include "foundation/json.hpp"
#include "fuzz_target.hpp"
#include "probe/package/package_content.hpp"

namespace {

// Only each animation's name is read from the model report.
orvo::JsonValue model_report() {
    auto animations = orvo::JsonValue::array();
    for (const char* name : {"Idle", "Steer", "idle", "steer", "Walk"}) {
        auto animation = orvo::JsonValue::object();
        animation.set("name", name);
        animations.push_back(std::move(animation));
    }
    auto report = orvo::JsonValue::object();
    report.set("format", "glb");
    report.set("animations", std::move(animations));
    report.set("errors", orvo::JsonValue::array());
    report.set("warnings", orvo::JsonValue::array());
    report.set("character_ready", true);
    return report;
}

}  // namespace

ORVO_FUZZ_TARGET() {
    static const orvo::JsonValue report = model_report();
    std::vector<std::string> problems;
    const auto outcome = orvo::fuzz::outcome_of<orvo::probe::ProbeError, orvo::JsonSyntaxError>([&] {
        const auto manifest = orvo::json_loads_strict(bytes, "manifest");
        orvo::probe::_require_manifest_object(manifest);
        problems = orvo::probe::_package_manifest_errors(manifest, report);
    });
    for (const auto& line : problems) orvo::fuzz::require_one_line(line);
    return problems.empty() ? outcome : orvo::fuzz::Outcome::refused;
}
