// LOD generation on a 1,000,000-triangle skinned character against gltfpack of the same library family
// (npm gltfpack 1.2.0, installed under tools/npm for this comparison only), in one run.
//
// The model is the test builders' character with its body replaced by a 708 x 708 vertex grid (999,698
// triangles, 501,264 vertices, skinned to two joints). Ours: build_lods with the shipped helper and the
// default three levels (ratios 0.5, 0.25, 0.125), which includes both inspections of the builder and the
// writing of the output GLB. Theirs: gltfpack simplifying the same file once per ratio (-si R, with -slb
// to lock borders as ours does and -noq so that it writes plain attributes as ours does). The summary prints
// the ratio of the two totals. Target: at most 2x gltfpack's time.
//
// ORVO_LOD_BENCH_SIDE=N runs on an N x N grid instead (a machine too small for the full model).
// Run: cmake -B build-bench -DORVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//      ninja -C build-bench bench_lod_generate_lods_bench && build-bench/bench/lod/bench_lod_generate_lods_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/bounded_process.hpp"
#include "lod/lod_builder.hpp"
#include "support/glb_builder.hpp"
#include "support/paths.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDefaultGridSide = 708;
constexpr int kGltfpackTimeoutSeconds = 3600;
constexpr std::uint64_t kGltfpackOutputBytes = 1048576;

std::uint32_t grid_side() {
    const char* side = std::getenv("ORVO_LOD_BENCH_SIDE");
    return side != nullptr ? static_cast<std::uint32_t>(std::strtoul(side, nullptr, 10)) : kDefaultGridSide;
}

struct Fixture {
    orvo::test::TempDir dir;
    std::string model;
    std::uint64_t triangles = 0;
    Fixture() {
        orvo::test::GlbBuilder glb = orvo::test::character_glb();
        const std::uint32_t side = grid_side();
        orvo::test::replace_body_with_grid(glb, side);
        model = glb.build();
        triangles = 2ull * (side - 1) * (side - 1);
        orvo::test::write_file(dir / "model.glb", model);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

double ours_seconds = 0;
double theirs_seconds = 0;

void BM_BuildLods(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const orvo::lod::LodBuild build = orvo::lod::build_lods(fixture().model, ORVO_LOD_HELPER);
        ours_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(build.glb.data());
        state.counters["levels"] = static_cast<double>(build.report.find("levels")->as_array().size());
    }
    state.counters["triangles"] = static_cast<double>(fixture().triangles);
}
BENCHMARK(BM_BuildLods)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Gltfpack(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const char* ratio : {"0.5", "0.25", "0.125"}) {
            orvo::BoundedProcessRequest request;
            request.arguments = {ORVO_NODE, ORVO_GLTFPACK_CLI,
                                 "-i",      (fixture().dir / "model.glb").string(),
                                 "-o",      (fixture().dir / "gltfpack.glb").string(),
                                 "-si",     ratio,
                                 "-slb",    "-noq"};
            request.standard_output = {kGltfpackOutputBytes, orvo::StreamOverflow::truncate};
            request.standard_error = {kGltfpackOutputBytes, orvo::StreamOverflow::truncate};
            request.timeout_seconds = kGltfpackTimeoutSeconds;
            const orvo::BoundedProcessResult run = orvo::run_bounded_process(request);
            if (!run.started || run.timed_out || run.status != 0) {
                state.SkipWithError(("gltfpack failed: " + run.start_error + run.stderr_bytes).c_str());
                return;
            }
        }
        theirs_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}
BENCHMARK(BM_Gltfpack)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ours_seconds > 0 && theirs_seconds > 0) {
        std::printf("\n%llu triangles: build_lods %.2f s, gltfpack (3 ratios) %.2f s, ratio %.2f (target <= 2.00)\n",
                    static_cast<unsigned long long>(fixture().triangles), ours_seconds, theirs_seconds,
                    ours_seconds / theirs_seconds);
    }
    return 0;
}
