// The compile steps that follow the policy inspection and the GLB container read.
#pragma once

#include <optional>
#include <string_view>

#include "compiler/compiler.hpp"

namespace orvo::compiler {

struct CompileInputs {
    const JsonValue& document;  // the GLB's JSON document
    std::string_view binary;    // its BIN chunk, empty when there is none
    const JsonValue& manifest;
    const SourceDigest& digest;
    std::optional<std::string_view> portrait;
    const JsonValue& policy_report;  // the character-mode inspection of the same model
};

// Every step of a compile after the policy inspection, in order: the accessor reader and string table,
// the node graph and node records, geometry and primitive records, materials and textures, skins,
// animations (with the bind-pose fallback), the character definition, the assembly of the sections,
// and the compile report.
CompiledCache _compile_document(const CompileInputs& inputs);

}  // namespace orvo::compiler
