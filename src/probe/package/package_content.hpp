// The package format's calls into the model, portrait and manifest judgements, gathered here so that
// the package code depends on them in one place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "probe/glb/glb_report.hpp"

namespace orvo::probe {

// The GLB inspection report with the character requirements. ProbeError for a broken container.
JsonValue _package_model_report(std::string_view glb);
// The same inspection keeping the document it judged, for a caller that goes on to compile the model.
GlbInspection _package_model_inspection(std::string_view glb);

// The portrait report as JSON. ProbeError with the portrait's first problem.
JsonValue _package_portrait_report(std::string_view png);

// ProbeError "manifest root must be an object" unless the parsed manifest is an object; both the
// package build and the package check refuse such a manifest before looking inside.
void _require_manifest_object(const JsonValue& manifest);

// The manifest validator's error lines against the model's inspection report; empty when valid.
std::vector<std::string> _package_manifest_errors(const JsonValue& manifest, const JsonValue& model_report);

// The "errors" lines of a GLB inspection report.
std::vector<std::string> _report_errors(const JsonValue& model_report);

}  // namespace orvo::probe
