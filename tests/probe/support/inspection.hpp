// Shared helpers of the asset validation tests: inspection errors of a built model and of a JSON
// document fed to one rule family.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/json.hpp"
#include "probe/glb/glb_report.hpp"
#include "support/glb_builder.hpp"

namespace orvo::probe::testing {

inline std::vector<std::string> inspection_errors(const test::GlbBuilder& glb, bool character = false) {
    return report_errors(inspect_glb_bytes(glb.build(), character));
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline JsonValue parse(const std::string& text) {
    return json_loads_strict(text);
}

// A table row: a change to the character model and the error line it must produce.
struct Mutation {
    const char* name;
    void (*change)(test::GlbBuilder&);
    std::string expected;
};

}  // namespace orvo::probe::testing
