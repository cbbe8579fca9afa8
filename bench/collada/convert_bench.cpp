// The COLLADA converter against a real converter on the same files: Debian's assimp (assimp-utils,
// installed by scripts/setup.sh) exporting the same document to GLB, run in the same benchmark, so that
// the ratio compares the two under the same machine load.
//
// Models: the committed CesiumMan inside the converter's subset (4,672 triangles) and a larger one made
// by the same derivation script with seven copies of the mesh (32,704 triangles, 98,112 vertices).
// Counters: orvo_ms (this converter in the process: read, parse, convert, GLB bytes), assimp_ms (one
// `assimp export ... -fglb2` run, its process start included), time_ratio = orvo_ms / assimp_ms.
// Target: time_ratio at most 1.0 (no slower than assimp).
// Run: cmake -B build-bench -DORVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//      ninja -C build-bench bench_collada_convert_bench && build-bench/bench/collada/bench_collada_convert_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "collada/convert.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A private folder for the generated model and assimp's output, removed at exit.
const fs::path& work_dir() {
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "orvo-collada-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        std::atexit([] { fs::remove_all(work_dir()); });
        return fs::path(pattern);
    }();
    return dir;
}

fs::path model(int copies) {
    if (copies == 1) return fs::path(ORVO_BENCH_SOURCE_DIR) / "examples" / "collada-walker" / "CesiumMan.dae";
    const auto output = work_dir() / ("copies-" + std::to_string(copies));
    if (!fs::exists(output / "CesiumMan.dae")) {
        const auto command = "python3 '" + std::string(ORVO_BENCH_SOURCE_DIR) +
                             "/scripts/make-collada-character.py' --copies " + std::to_string(copies) + " --output '" +
                             output.string() + "' >/dev/null";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("the derivation script failed");
    }
    return output / "CesiumMan.dae";
}

double milliseconds(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

void convert_against_assimp(benchmark::State& state) {
    const auto path = model(static_cast<int>(state.range(0)));
    const auto output = work_dir() / "assimp.glb";
    const auto command = "assimp export '" + path.string() + "' '" + output.string() + "' -fglb2 >/dev/null 2>&1";
    double orvo_total = 0, assimp_total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto conversion = orvo::collada::convert(path);
        benchmark::DoNotOptimize(conversion.glb.data());
        const auto converted = Clock::now();
        fs::remove(output);
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("assimp export failed (run scripts/setup.sh)");
            return;
        }
        const auto exported = Clock::now();
        orvo_total += milliseconds(converted - start);
        assimp_total += milliseconds(exported - converted);
        state.SetIterationTime(std::chrono::duration<double>(converted - start).count());
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["orvo_ms"] = orvo_total / runs;
    state.counters["assimp_ms"] = assimp_total / runs;
    state.counters["time_ratio"] = orvo_total / assimp_total;
}

BENCHMARK(convert_against_assimp)->Arg(1)->Arg(7)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
