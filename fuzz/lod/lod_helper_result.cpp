// The check of the LOD helper's result document on arbitrary bytes, as the answer to one fixed request.
#include "fuzz_target.hpp"
#include "lod/errors.hpp"
#include "lod/helper_protocol.hpp"

namespace {

// The request the result answers: 256 triangles over 200 vertices, so that results may ask for more
// triangles than were sent and name vertices that do not exist.
constexpr std::size_t kRequestIndices = 768;
constexpr std::size_t kVertices = 200;

}  // namespace

ORVO_FUZZ_TARGET() {
    return orvo::fuzz::outcome_of<orvo::lod::LodBuildError>([&] {
        const orvo::lod::HelperResult result = orvo::lod::_check_helper_result(bytes, kRequestIndices, kVertices);
        if (result.indices.empty() || result.indices.size() % 3 != 0 || result.indices.size() > kRequestIndices) {
            orvo::fuzz::fault("accepted result is not a bounded triangle list", std::to_string(result.indices.size()));
        }
    });
}
