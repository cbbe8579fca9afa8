// COLLADA inspection: a summary of a COLLADA document (counts, units, authoring tool) without converting
// it. Input is hostile: the parser fetches no external entity or DTD, never parses parameter entities,
// bounds the expansion of internal entities, and keeps no element tree; memory grows only with the texts
// it must keep (the first author, authoring tool and up axis, the distinct names of the name arrays).
#pragma once

#include <string_view>

#include "foundation/json_value.hpp"
#include "probe/authoring/xml_stream.hpp"

namespace orvo::probe {

// The part of an element name after the last "}", so that an element matches in any XML namespace.
std::string_view _local_name(std::string_view tag);

// The COLLADA report of a document: format, name, author, authoring_tool, unit_meter, up_axis,
// geometry_count, triangle_count, material_count, image_count, skin_count, joint_name_count_upper_bound,
// max_influences, animation_channel_count. ProbeError for a document above MAX_INPUT_BYTES, for XML that
// does not parse ("invalid COLLADA XML in {name}: {detail}") and for counts, vcounts or a unit that are
// not numbers.
JsonValue inspect_dae(std::string_view bytes, std::string_view name = "model.dae");

}  // namespace orvo::probe
