// The KTX2 texture check on arbitrary bytes.
#include "fuzz_target.hpp"
#include "probe/errors.hpp"
#include "probe/image/ktx2.hpp"

ORVO_FUZZ_TARGET() {
    return orvo::fuzz::outcome_of<orvo::probe::ProbeError>(
        [&] { orvo::probe::_inspect_texture_ktx2(bytes, orvo::probe::gltf_image_label(0)); });
}
