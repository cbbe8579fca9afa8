// The names a GLB offers for author mappings: its clips and its nodes, in document order.
#pragma once

#include <string>
#include <vector>

#include "foundation/json_value.hpp"

namespace orvo::wizard {

// For every animation that is an object, in document order: its name, or "animation_{index}" when the
// name is absent, empty or not a string (index counts every entry of "animations"). These are the names
// the GLB inspection reports, so manifest states written with them resolve.
std::vector<std::string> clip_names(const JsonValue& document);

// The string names of the nodes that are objects, in document order, duplicates kept. Blank names are
// left out unless `keep_blank` (empty names are always left out).
std::vector<std::string> node_names(const JsonValue& document, bool keep_blank = false);

}  // namespace orvo::wizard
