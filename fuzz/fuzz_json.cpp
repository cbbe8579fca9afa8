// libFuzzer target for the strict JSON reader: any bytes give a value or one of the reader's own failures,
// and whatever is accepted survives a canonical round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        auto value = orvo::json_loads_strict(bytes, "fuzz");
        auto canonical = orvo::_json_bytes(value);
        auto again = orvo::_json_bytes(orvo::json_loads_strict(canonical, "fuzz"));
        if (again != canonical) std::abort();
        (void)orvo::report_json_text(value);
    } catch (const orvo::probe::ProbeError&) {
    } catch (const orvo::JsonSyntaxError&) {
    }
    return 0;
}
