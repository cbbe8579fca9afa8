// libFuzzer target: the GLB inspection on arbitrary bytes, with and without the character checks.
// Any failure other than ProbeError, and any sanitizer report, is a bug.
// Built and run by scripts/fuzz.sh (not part of the CMake build).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "probe/errors.hpp"
#include "probe/glb/glb_report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool character : {false, true}) {
        try {
            orvo::probe::inspect_glb_bytes(bytes, character);
        } catch (const orvo::probe::ProbeError&) {
        }
    }
    return 0;
}
