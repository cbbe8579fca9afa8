// Cost of one use of the pinned validator: the installation checks every use pays (target budget: under
// 5 ms), whole validations of a small model, of the sample character's model and of the largest corpus model,
// and where a run's time goes.
//
// The shipped launcher embeds a V8 code cache of its script; the build also makes the same launcher without
// it (validator-launcher/uncached/gltf_validator, never shipped). After the table, both run side by side on
// each model, alternating, through the same run road (validation record included): the ratio of their
// medians is the cache's gain, with the target beside it. Node started alone with an empty script, and a
// validation of the smallest model (whose own work is a few milliseconds), split a run into node's start,
// the script's start-up (compile and the bundle's initialisation) and the validation itself.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/json.hpp"
#include "validator/bounded_run.hpp"
#include "validator/installation.hpp"
#include "validator/validation.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path BINARY_DIR = ORVO_BENCH_BINARY_DIR;
const fs::path VALIDATOR = BINARY_DIR / "validators" / "gltf_validator";
const fs::path MANIFEST = BINARY_DIR / "validators" / "gltf_validator.manifest.json";
const fs::path UNCACHED_VALIDATOR = BINARY_DIR / "validator-launcher" / "uncached" / "gltf_validator";

// Side by side: rounds per model, and the target for the cached launcher against the uncached one on the
// smallest model, where start-up is nearly all of a run.
constexpr int kSideBySideRounds = 15;
constexpr double kStartupTarget = 0.85;

struct Model {
    const char* label;
    fs::path path;
};

const std::vector<Model>& models() {
    static const std::vector<Model> list = {
        {"small (BoxTexturedNonPowerOfTwo, 5 KB)",
         fs::path(ORVO_BENCH_CORPUS) / "glb" / "khronos" / "BoxTexturedNonPowerOfTwo.glb"},
        {"sample character (675 KB)", fs::path(ORVO_BENCH_SOURCE_DIR) / "examples" / "sample-walker" / "model.glb"},
        {"largest corpus GLB (jet-fighter, 3.5 MB)", fs::path(ORVO_BENCH_CORPUS) / "glb-ktx2" / "jet-fighter.glb"},
    };
    return list;
}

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

void validate(benchmark::State& state, std::size_t model) {
    const std::string bytes = read_file(models()[model].path);
    for (auto _ : state) benchmark::DoNotOptimize(orvo::validator::validate_glb_bytes(bytes, VALIDATOR, MANIFEST));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK_CAPTURE(validate, small_model, 0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(validate, sample_character, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(validate, largest_model, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// --- side by side ------------------------------------------------------------------------------------------

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Wall time of the runs, and the processor time of the children they reaped (node and its threads): the
// latter hardly moves when other work shares the machine.
struct Times {
    std::vector<double> wall_ms, child_cpu_ms;
    double wall() const { return median_of(wall_ms); }
    double cpu() const { return median_of(child_cpu_ms); }
};

double children_cpu_ms() {
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

template <typename Run>
void measure(Times& times, Run&& run) {
    const double cpu_before = children_cpu_ms();
    const auto start = Clock::now();
    run();
    times.wall_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    times.child_cpu_ms.push_back(children_cpu_ms() - cpu_before);
}

// node with an empty script: the floor of any run of the launcher.
void node_alone() {
    auto run = orvo::validator::_run_bounded({ORVO_BENCH_NODE_EXECUTABLE, "-e", "0"}, fs::temp_directory_path());
    if (run.status != 0) throw std::runtime_error("node -e 0 exited " + std::to_string(run.status));
}

void print_times(const char* label, const Times& times) {
    std::printf("    %-44s %7.1f ms wall %7.1f ms processor", label, times.wall(), times.cpu());
}

void side_by_side() {
    const orvo::JsonValue manifest = orvo::validator::verify_installation(VALIDATOR, MANIFEST);
    Times node;
    for (int round = 0; round < kSideBySideRounds; ++round) measure(node, node_alone);
    std::printf("\nSide by side, %d alternating rounds each, medians, same run road:\n", kSideBySideRounds);
    print_times("node alone (node -e 0)", node);
    std::printf("\n");

    Times small_uncached, small_cached, sample_cached;
    for (std::size_t m = 0; m < models().size(); ++m) {
        const std::string bytes = read_file(models()[m].path);
        Times uncached, cached;
        for (int round = 0; round < kSideBySideRounds; ++round) {
            measure(uncached,
                    [&] { orvo::validator::_validate_with_installation(bytes, UNCACHED_VALIDATOR, manifest); });
            measure(cached, [&] { orvo::validator::_validate_with_installation(bytes, VALIDATOR, manifest); });
        }
        std::printf("  %s\n", models()[m].label);
        print_times("without the code cache (before)", uncached);
        std::printf("\n");
        print_times("shipped, with the code cache (after)", cached);
        std::printf("   after/before %.2fx wall %.2fx processor\n", cached.wall() / uncached.wall(),
                    cached.cpu() / uncached.cpu());
        if (m == 0) {
            small_uncached = uncached;
            small_cached = cached;
        }
        if (m == 1) sample_cached = cached;
    }
    std::printf("\nWhere a run goes (medians, wall / processor; the small model's own validation is a few ms):\n");
    std::printf("  node start                        %7.1f / %7.1f ms\n", node.wall(), node.cpu());
    std::printf("  script start-up, before           %7.1f / %7.1f ms   (compile, bundle initialisation)\n",
                small_uncached.wall() - node.wall(), small_uncached.cpu() - node.cpu());
    std::printf("  script start-up, after            %7.1f / %7.1f ms\n", small_cached.wall() - node.wall(),
                small_cached.cpu() - node.cpu());
    std::printf("  validating the sample character   %7.1f / %7.1f ms   (its run less the small model's)\n",
                sample_cached.wall() - small_cached.wall(), sample_cached.cpu() - small_cached.cpu());
    std::printf(
        "  start-up of the validator (small model), after / before: %.2fx wall, %.2fx processor"
        "   (target: at most %.2fx)\n",
        small_cached.wall() / small_uncached.wall(), small_cached.cpu() / small_uncached.cpu(), kStartupTarget);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    side_by_side();
    return 0;
}
