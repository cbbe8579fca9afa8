// The PNG texture check and the portrait check on arbitrary bytes; refused when either refuses.
#include "fuzz_target.hpp"
#include "probe/errors.hpp"
#include "probe/image/png.hpp"

ORVO_FUZZ_TARGET() {
    using orvo::fuzz::Outcome;
    auto texture = orvo::fuzz::outcome_of<orvo::probe::ProbeError>(
        [&] { orvo::probe::_inspect_texture_png(bytes, orvo::probe::gltf_image_label(0)); });
    auto portrait = orvo::fuzz::outcome_of<orvo::probe::ProbeError>([&] { orvo::probe::inspect_portrait_png(bytes); });
    return texture == Outcome::refused || portrait == Outcome::refused ? Outcome::refused : Outcome::accepted;
}
