// libFuzzer target: the KTX2 texture check on arbitrary bytes.
// Built and run by scripts/fuzz.sh (not part of the CMake build).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "probe/errors.hpp"
#include "probe/image/ktx2.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        orvo::probe::_inspect_texture_ktx2(std::string_view(reinterpret_cast<const char*>(data), size),
                                           orvo::probe::gltf_image_label(0));
    } catch (const orvo::probe::ProbeError&) {
    }
    return 0;
}
