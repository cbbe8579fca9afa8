// The validation operations the compiler calls, declared with their published signatures until their
// headers are in this tree. Replace each block with the include named beside it once it lands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe/json_value.hpp"

namespace orvo::probe {

// probe/glb_container.hpp
struct ParsedGlb {
    JsonValue document;                      // always an object
    std::optional<std::string_view> binary;  // payload of the BIN chunk, a view into the input
};
ParsedGlb parse_glb(std::string_view bytes);

// probe/glb_report.hpp
JsonValue inspect_glb_bytes(std::string_view bytes, bool require_character);

// probe/manifest.hpp
std::vector<std::string> validate_manifest(const JsonValue& manifest, const JsonValue& report);

}  // namespace orvo::probe
