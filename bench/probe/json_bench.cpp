// Throughput of the strict JSON reader against simdjson's DOM parser and nlohmann::json on the same inputs:
// the JSON chunk of a real GLB and a synthetic ~50 MB glTF-like document.
// strict_against_peers reads the 50 MB document with all three in turn in every iteration and reports the
// speed ratios from those same iterations (CPU time of the thread, so the load of other processes moves
// all three alike): vs_simdjson = simdjson's time / ours (target at least 0.3), vs_nlohmann = nlohmann's
// time / ours (target at least 3). Ours includes freeing the value tree, as every caller pays it.
// Run: cmake -B build-bench -DORVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release && ninja -C build-bench
// bench_probe_json_bench
//      build-bench/bench/probe/bench_probe_json_bench
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "foundation/json.hpp"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;  // x86-64 is little-endian
}

// The JSON chunk of a real GLB (the first chunk follows the 12-byte header).
const std::string& glb_json_chunk() {
    static const std::string chunk = [] {
        std::string glb = read_file(std::string(ORVO_BENCH_CORPUS) + "/glb/khronos/Fox.glb");
        return glb.substr(20, le32(glb, 12));
    }();
    return chunk;
}

// A glTF-like document of about 50 MB: many nodes, accessors with min/max reals, meshes, names.
const std::string& synthetic_document() {
    static const std::string document = [] {
        std::string text = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"bench\"},\"nodes\":[";
        std::uint64_t seed = 12345;
        auto next = [&] {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            return seed >> 33;
        };
        for (int i = 0; text.size() < 50'000'000; ++i) {
            if (i != 0) text += ',';
            text += "{\"name\":\"node_" + std::to_string(i) + "_\\u00e9t\\u00e9\",\"mesh\":" + std::to_string(i % 97) +
                    ",\"translation\":[" + std::to_string(static_cast<double>(next() % 100000) / 1000.0) + "," +
                    std::to_string(-static_cast<double>(next() % 100000) / 777.0) +
                    ",1.5e-07],\"rotation\":[0.0,0.0,"
                    "0.7071067811865476,0.7071067811865476],\"children\":[" +
                    std::to_string(i + 1) + "," + std::to_string(i + 2) +
                    "],\"extras\":{\"flag\":true,\"none\":null,\"count\":" + std::to_string(next()) + "}}";
        }
        text += "]}";
        return text;
    }();
    return document;
}

template <class Parse>
void run(benchmark::State& state, const std::string& input, Parse parse) {
    for (auto _ : state) parse(input);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void strict(benchmark::State& state, const std::string& input) {
    run(state, input, [](const std::string& text) {
        auto value = orvo::json_loads_strict(text, "GLB JSON");
        benchmark::DoNotOptimize(value);
    });
}

void simdjson_dom(benchmark::State& state, const std::string& input) {
    simdjson::dom::parser parser;
    simdjson::padded_string padded(input);
    for (auto _ : state) {
        auto element = parser.parse(padded);
        if (element.error()) state.SkipWithError("simdjson refused the input");
        benchmark::DoNotOptimize(element);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void nlohmann_parse(benchmark::State& state, const std::string& input) {
    run(state, input, [](const std::string& text) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    });
}

constexpr double TARGET_VS_SIMDJSON = 0.3;
constexpr double TARGET_VS_NLOHMANN = 3.0;

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds of thread CPU time one call of `work` takes.
template <class Work>
double cpu_seconds(Work work) {
    const double start = thread_cpu_seconds();
    work();
    return thread_cpu_seconds() - start;
}

void strict_against_peers(benchmark::State& state, const std::string& input) {
    simdjson::dom::parser parser;
    simdjson::padded_string padded(input);
    double ours = 0, simdjson = 0, nlohmann = 0;
    for (auto _ : state) {
        ours += cpu_seconds([&] {
            auto value = orvo::json_loads_strict(input, "GLB JSON");
            benchmark::DoNotOptimize(value);
        });
        simdjson += cpu_seconds([&] {
            auto element = parser.parse(padded);
            if (element.error()) state.SkipWithError("simdjson refused the input");
            benchmark::DoNotOptimize(element);
        });
        nlohmann += cpu_seconds([&] {
            auto value = nlohmann::json::parse(input);
            benchmark::DoNotOptimize(value);
        });
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours * 1e3 / runs;
    state.counters["simdjson_ms"] = simdjson * 1e3 / runs;
    state.counters["nlohmann_ms"] = nlohmann * 1e3 / runs;
    state.counters["vs_simdjson"] = simdjson / ours;
    state.counters["vs_simdjson_target_min"] = TARGET_VS_SIMDJSON;
    state.counters["vs_nlohmann"] = nlohmann / ours;
    state.counters["vs_nlohmann_target_min"] = TARGET_VS_NLOHMANN;
}

BENCHMARK_CAPTURE(strict, glb_chunk, glb_json_chunk());
BENCHMARK_CAPTURE(simdjson_dom, glb_chunk, glb_json_chunk());
BENCHMARK_CAPTURE(nlohmann_parse, glb_chunk, glb_json_chunk());
BENCHMARK_CAPTURE(strict, synthetic_50mb, synthetic_document())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(simdjson_dom, synthetic_50mb, synthetic_document())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nlohmann_parse, synthetic_50mb, synthetic_document())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(strict_against_peers, synthetic_50mb, synthetic_document())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
