/*
 * Thin forwarders from the package code to the GLB inspector, the portrait check and the manifest
 * validator, plus extraction of the error lines from an inspection report.
 */
#include "probe/package/package_content.hpp"

#include "probe/errors.hpp"
#include "probe/glb/glb_report.hpp"
#include "probe/image/png.hpp"
#include "probe/manifest/manifest.hpp"

namespace orvo::probe {

JsonValue _package_model_report(std::string_view glb) {
    return inspect_glb_bytes(glb, true);
}

GlbInspection _package_model_inspection(std::string_view glb) {
    return _inspect_glb_document(glb, true);
}

JsonValue _package_portrait_report(std::string_view png) {
    return inspect_portrait_png(png).to_json();
}

void _require_manifest_object(const JsonValue& manifest) {
    if (!manifest.is_object()) throw ProbeError("manifest root must be an object");
}

std::vector<std::string> _package_manifest_errors(const JsonValue& manifest, const JsonValue& model_report) {
    return validate_manifest(manifest, model_report);
}

std::vector<std::string> _report_errors(const JsonValue& model_report) {
    std::vector<std::string> lines;
    // A report without an "errors" array gives no lines, and elements that are not strings are
    // skipped rather than refused.
    if (const auto* errors = model_report.find("errors"); errors != nullptr && errors->is_array()) {
        for (const auto& line : errors->as_array()) {
            if (line.is_string()) lines.push_back(line.as_string());
        }
    }
    return lines;
}

}  // namespace orvo::probe
