// Cost of one use of the pinned validator: the installation checks every use pays (target budget: under
// 5 ms), and whole validations of a small and of the largest corpus model.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "validator/installation.hpp"
#include "validator/validation.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path VALIDATOR = fs::path(ORVO_BENCH_BINARY_DIR) / "validators" / "gltf_validator";
const fs::path MANIFEST = fs::path(ORVO_BENCH_BINARY_DIR) / "validators" / "gltf_validator.manifest.json";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_ResolveAndVerifyInstallation(benchmark::State& state) {
    for (auto _ : state) {
        auto installation = orvo::validator::resolve_installation(VALIDATOR, MANIFEST);
        benchmark::DoNotOptimize(orvo::validator::verify_installation(installation.executable, installation.manifest));
    }
}
BENCHMARK(BM_ResolveAndVerifyInstallation)->Unit(benchmark::kMillisecond);

void validate(benchmark::State& state, const char* model) {
    const std::string bytes = read_file(fs::path(ORVO_BENCH_CORPUS) / model);
    for (auto _ : state) benchmark::DoNotOptimize(orvo::validator::validate_glb_bytes(bytes, VALIDATOR, MANIFEST));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

// RiggedSimple (small) and jet-fighter (the largest GLB of the corpus, 3.5 MB).
BENCHMARK_CAPTURE(validate, small_model, "glb/khronos/RiggedSimple.glb")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(validate, largest_model, "glb-ktx2/jet-fighter.glb")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
