// libFuzzer target: the PNG texture check and the portrait check on arbitrary bytes.
// Built and run by scripts/fuzz.sh (not part of the CMake build).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "probe/errors.hpp"
#include "probe/image/png.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        orvo::probe::_inspect_texture_png(bytes, orvo::probe::gltf_image_label(0));
    } catch (const orvo::probe::ProbeError&) {
    }
    try {
        orvo::probe::inspect_portrait_png(bytes);
    } catch (const orvo::probe::ProbeError&) {
    }
    return 0;
}
