// The GLB container framing alone: the JSON chunk parsed, the binary chunk handed back as a view that
// must lie inside the input.
#include "probe/glb/glb_container.hpp"

#include <functional>

#include "fuzz_target.hpp"
#include "probe/errors.hpp"

ORVO_FUZZ_TARGET() {
    return orvo::fuzz::outcome_of<orvo::probe::ProbeError>([&] {
        const auto glb = orvo::probe::parse_glb(bytes);
        if (!glb.document.is_object()) orvo::fuzz::fault("the GLB document is not an object", {});
        if (glb.binary) {
            const std::less_equal<const char*> not_after;
            const bool inside = not_after(bytes.data(), glb.binary->data()) &&
                                not_after(glb.binary->data() + glb.binary->size(), bytes.data() + bytes.size());
            if (!inside) orvo::fuzz::fault("the GLB binary chunk lies outside the input", {});
        }
    });
}
