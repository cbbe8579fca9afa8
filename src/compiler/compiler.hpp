// The runtime cache compiler: turns the members of one verified source package into the engine's
// private binary cache and a compile report.
//
// Pure and offline: no file is touched, nothing is kept between calls, and equal inputs give
// byte-identical caches and equal reports. Inputs are untrusted even after verification; every
// refusal is a CompileError (or the GLB reader's ProbeError for a model that is not a GLB at all), and
// a refused compile returns nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/cache_format.hpp"
#include "compiler/compile_report.hpp"
#include "compiler/errors.hpp"
#include "compiler/source_digest.hpp"
#include "foundation/json_value.hpp"
#include "probe/glb/glb_report.hpp"

namespace orvo::compiler {

struct CompiledCache {
    std::string bytes;     // the whole cache file, at most 1 GiB
    CompileReport report;  // JSON through CompileReport::to_json
};

// Compiles `model` (the GLB bytes of model.glb, at most 512 MiB) with its parsed manifest object, the
// cache source digest computed by `source_digest` over the same members, and the bytes of
// portrait.png (given for the identity schemas v3 to v5, absent otherwise). The model first passes the
// character-mode GLB inspection and the manifest validation ("source package failed policy: ...").
CompiledCache compile_character(std::string_view model, const JsonValue& manifest, const SourceDigest& digest,
                                std::optional<std::string_view> portrait);

// The same compile for a caller that already holds the character-mode inspection of these very bytes (the
// package verification's): the model is neither inspected nor parsed again, only its chunks are located.
// The inspection's errors and the manifest's validation against it refuse as above, and the cache and
// report are byte for byte those of the call above. std::invalid_argument when the inspection reports a
// different length than `model` has.
CompiledCache compile_character(std::string_view model, const JsonValue& manifest, const SourceDigest& digest,
                                std::optional<std::string_view> portrait, const probe::GlbInspection& inspection);

// The library's integrity test of a cache: the current format version, the 928-byte header, a size
// field equal to the length and a matching payload checksum.
bool cache_valid(std::string_view bytes);

}  // namespace orvo::compiler
