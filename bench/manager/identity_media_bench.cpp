// Encoding the launcher's 40 x 40 editor canvas as the portrait PNG, which every identity edit from the editor
// and every Workshop build does once.
#include <benchmark/benchmark.h>

#include <string>

#include "manager/identity_media.hpp"
#include "manager/launcher_fields.hpp"

namespace {

void BM_PortraitPngFromCanvas(benchmark::State& state) {
    std::string canvas(orvo::manager::PORTRAIT_CANVAS_BYTES, '\0');
    for (std::size_t i = 0; i < canvas.size(); ++i) canvas[i] = static_cast<char>((i * 2654435761U) >> 24);
    for (auto _ : state) benchmark::DoNotOptimize(orvo::manager::_portrait_png_from_rgba(canvas));
}
BENCHMARK(BM_PortraitPngFromCanvas);

}  // namespace
