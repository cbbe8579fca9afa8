// Skins into skin and joint records, and the set of nodes that are skin joints.
#pragma once

#include <set>
#include <vector>

#include "compiler/accessor_reader.hpp"
#include "compiler/cache_format.hpp"
#include "compiler/node_graph.hpp"
#include "compiler/payload_budget.hpp"
#include "compiler/records.hpp"

namespace orvo::compiler {

struct SkinSections {
    std::vector<SkinRecord> skins;
    std::vector<JointRecord> joints;
    std::set<std::size_t> joint_nodes;  // every node listed in any skin's joints
};

// Adds each skin's name to the string table in skin order.
SkinSections build_skins(const JsonValue& document, const AccessorReader& reader, const NodeTable& nodes,
                         StringTable& strings, PayloadBudget& budget);

}  // namespace orvo::compiler
