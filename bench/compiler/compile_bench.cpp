// Cost of compiling a large character against the GLB inspection of the same model.
//
// The model is synthetic and character-ready: one skinned primitive of 1000 x 1000 vertices
// (1,000,000 vertices, 1,996,002 triangles, just inside the runtime ceilings), two joints and a
// two-key animation. Three measurements on the same bytes:
//   - inspect: inspect_glb_bytes in character mode (the policy step of every compile);
//   - compile_after_policy: the compile's own work (geometry, tangents, skeleton, animation, assembly,
//     report), given the inspection the caller already made of these bytes;
//   - compile_character: the whole compile, policy included.
// The counter "s_per_million_vertices" is the time per million vertices; "heap_peak_mb" is the most heap
// one compile holds at once beyond what was live before it (the 96 MB cache it returns included).
// After the runs the program prints compile_after_policy / inspect from this one run beside its target
// (at most 2x), and the compile's heap peak beside the cache size.
// Measured on a shared 2-core virtual machine where a fresh page costs about a millisecond per megabyte
// (CPU medians, one run each): before the compile reused the inspection and wrote its records in place,
// inspect 0.073 s, compile_after_policy 1.22-1.55 s (17-21x), heap peak 192 MB for the 96 MB cache; after,
// inspect 0.075-0.078 s, compile_after_policy 0.60-0.61 s (7.9x), heap peak 144 MB. Quiet, the same machine
// gave 0.070 s and 0.549 s (7.9x); profiling showed half of the compile in the page faults and zero fill of the
// 96 MB cache file. With that buffer asking for huge pages before it is filled: 0.070-0.083 s and 0.28-0.36 s
// (3.9-4.3x run to run). A sampling profile of each measurement alone on the same machine (which has SHA
// instructions) shows what remains: both sides hash what they hold, the inspection the 76 MB model (half its
// 0.070 s) and the compile the 96 MB cache for the report (a fifth of its 0.277 s); the rest of the compile is
// the per-vertex arithmetic in double precision (tangent sums 10%, finishing 9%, repair 6%, normalisation 4%,
// the vertex loop 12%, reading rows 9%, range checks 5%), the CRC-32 of the file (5%), copies (5%) and page
// faults (10%). None of it is repeated work, and every written byte must stay as it is.
// Run: cmake -B build-bench -DORVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//      ninja -C build-bench bench_compiler_compile_bench && build-bench/bench/compiler/bench_compiler_compile_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "compiler/compiler.hpp"
#include "foundation/json.hpp"
#include "heap_peak.hpp"
#include "probe/glb/glb_report.hpp"

namespace {

using orvo::JsonValue;

constexpr std::uint32_t GRID = 1000;  // vertices per side
constexpr double VERTICES = static_cast<double>(GRID) * GRID;

void put32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i, value >>= 8) out.push_back(static_cast<char>(value & 0xFF));
}
void put_f32(std::string& out, double value) {
    put32(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}

struct Builder {
    JsonValue document = JsonValue::object();
    std::string binary;

    std::size_t accessor(const std::string& bytes, std::uint32_t component_type, std::string_view type,
                         std::size_t count, JsonValue min = {}, JsonValue max = {}) {
        while (binary.size() % 4 != 0) binary.push_back('\0');
        JsonValue& views = *document.find("bufferViews");
        views.push_back(
            JsonValue::object({{"buffer", 0}, {"byteOffset", binary.size()}, {"byteLength", bytes.size()}}));
        binary += bytes;
        JsonValue entry = JsonValue::object({{"bufferView", views.as_array().size() - 1},
                                             {"componentType", component_type},
                                             {"type", type},
                                             {"count", count}});
        if (!min.is_null()) entry.set("min", std::move(min));
        if (!max.is_null()) entry.set("max", std::move(max));
        JsonValue& accessors = *document.find("accessors");
        accessors.push_back(std::move(entry));
        return accessors.as_array().size() - 1;
    }
};

std::string glb(const JsonValue& document, const std::string& binary) {
    std::string json = orvo::compact_utf8_json(document);
    while (json.size() % 4 != 0) json.push_back(' ');
    std::string out = "glTF";
    put32(out, 2);
    put32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + binary.size()));
    put32(out, static_cast<std::uint32_t>(json.size()));
    put32(out, 0x4E4F534A);
    out += json;
    put32(out, static_cast<std::uint32_t>(binary.size()));
    put32(out, 0x004E4942);
    out += binary;
    return out;
}

struct Character {
    std::string model;
    JsonValue manifest;
};

const Character& character() {
    static const Character built = [] {
        Builder b;
        b.document.set("asset", JsonValue::object({{"version", "2.0"}}));
        b.document.set("buffers", JsonValue::array({JsonValue::object()}));
        b.document.set("bufferViews", JsonValue::array());
        b.document.set("accessors", JsonValue::array());
        std::string positions, normals, texcoords, joints, weights, indices;
        const double width = 0.6, height = 1.8;
        // Declared bounds must equal the stored binary32 values exactly.
        double low[3] = {1e9, 1e9, 1e9}, high[3] = {-1e9, -1e9, -1e9};
        for (std::uint32_t row = 0; row < GRID; ++row) {
            for (std::uint32_t column = 0; column < GRID; ++column) {
                const double u = column / double(GRID - 1), v = row / double(GRID - 1);
                const double position[3] = {(u - 0.5) * width, v * height, 0.05 * u * (1.0 - u)};
                for (int k = 0; k < 3; ++k) {
                    const auto stored = static_cast<double>(static_cast<float>(position[k]));
                    low[k] = std::min(low[k], stored);
                    high[k] = std::max(high[k], stored);
                    put_f32(positions, stored);
                }
                for (double n : {0.0, 0.0, 1.0}) put_f32(normals, n);
                put_f32(texcoords, u);
                put_f32(texcoords, 1.0 - v);
                joints += v > 0.5 ? std::string("\x01\x00\x00\x00", 4) : std::string(4, '\0');
                for (double w : {1.0 - v * 0.2, v * 0.2, 0.0, 0.0}) put_f32(weights, w);
            }
        }
        for (std::uint32_t row = 0; row + 1 < GRID; ++row) {
            for (std::uint32_t column = 0; column + 1 < GRID; ++column) {
                const std::uint32_t a = row * GRID + column, b_ = a + 1, c = a + GRID, d = c + 1;
                for (std::uint32_t index : {a, b_, d, a, d, c}) put32(indices, index);
            }
        }
        const std::size_t count = static_cast<std::size_t>(GRID) * GRID;
        JsonValue attributes = JsonValue::object(
            {{"POSITION", b.accessor(positions, 5126, "VEC3", count, JsonValue::array({low[0], low[1], low[2]}),
                                     JsonValue::array({high[0], high[1], high[2]}))},
             {"NORMAL", b.accessor(normals, 5126, "VEC3", count)},
             {"TEXCOORD_0", b.accessor(texcoords, 5126, "VEC2", count)},
             {"JOINTS_0", b.accessor(joints, 5121, "VEC4", count)},
             {"WEIGHTS_0", b.accessor(weights, 5126, "VEC4", count)}});
        const std::size_t index_accessor = b.accessor(indices, 5125, "SCALAR", indices.size() / 4);
        std::string inverse_binds;
        for (double value : std::initializer_list<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,    0, 1,
                                                          1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.9, 0, 1}) {
            put_f32(inverse_binds, value);
        }
        const std::size_t binds = b.accessor(inverse_binds, 5126, "MAT4", 2);
        std::string times, rotations;
        put_f32(times, 0.0);
        put_f32(times, 1.0);
        for (double value : {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0998334166, 0.9950041653}) put_f32(rotations, value);
        const std::size_t time_accessor =
            b.accessor(times, 5126, "SCALAR", 2, JsonValue::array({0.0}), JsonValue::array({1.0}));
        const std::size_t rotation_accessor = b.accessor(rotations, 5126, "VEC4", 2);
        b.document.set("meshes",
                       JsonValue::array({JsonValue::object(
                           {{"primitives", JsonValue::array({JsonValue::object(
                                               {{"attributes", attributes}, {"indices", index_accessor}})})}})}));
        b.document.set(
            "nodes", JsonValue::array(
                         {JsonValue::object({{"name", "body"}, {"mesh", 0}, {"skin", 0}}),
                          JsonValue::object({{"name", "hips"}, {"children", JsonValue::array({2})}}),
                          JsonValue::object({{"name", "head"}, {"translation", JsonValue::array({0.0, 0.9, 0.0})}})}));
        b.document.set("skins", JsonValue::array({JsonValue::object(
                                    {{"joints", JsonValue::array({1, 2})}, {"inverseBindMatrices", binds}})}));
        b.document.set(
            "animations",
            JsonValue::array({JsonValue::object(
                {{"name", "idle"},
                 {"samplers",
                  JsonValue::array({JsonValue::object({{"input", time_accessor}, {"output", rotation_accessor}})})},
                 {"channels",
                  JsonValue::array({JsonValue::object(
                      {{"sampler", 0}, {"target", JsonValue::object({{"node", 2}, {"path", "rotation"}})}})})}})}));
        b.document.set("scene", 0);
        b.document.set("scenes", JsonValue::array({JsonValue::object({{"nodes", JsonValue::array({0, 1})}})}));
        b.document.find("buffers")->as_array()[0].set("byteLength", b.binary.size());

        const JsonValue context = JsonValue::object({{"anchor", "ground"},
                                                     {"translation_m", JsonValue::array({0.0, 0.0, 0.0})},
                                                     {"rotation_xyzw", JsonValue::array({0.0, 0.0, 0.0, 1.0})}});
        JsonValue seat = context;
        seat.set("anchor", "seat");
        JsonValue manifest = JsonValue::object(
            {{"schema", "orvo-character-source-v2"},
             {"id", "big-grid"},
             {"display_name", "Big Grid"},
             {"renderer_profile", "modern-skeletal-v1"},
             {"license",
              JsonValue::object({{"spdx", "CC0-1.0"}, {"attribution", "benchmark"}, {"source_url", "none"}})},
             {"animations", JsonValue::object({{"fallback", "idle"}})},
             {"gameplay", JsonValue::object({{"donor", "alder"}, {"vehicles", JsonValue::array({"car"})}})},
             {"presentation",
              JsonValue::object({{"source_forward", "+z"},
                                 {"target_height_m", 1.0},
                                 {"contexts", JsonValue::object({{"select", context}, {"car", seat}})}})},
             {"sockets", JsonValue::object({{"seat", "hips"}, {"head", "head"}})}});
        return Character{glb(b.document, b.binary), std::move(manifest)};
    }();
    return built;
}

const orvo::compiler::SourceDigest DIGEST{};

// Per-iteration CPU seconds of each measurement, for the ratio printed after the runs.
struct Samples {
    std::vector<double> seconds;
    double median() const {
        if (seconds.empty()) return 0.0;
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};
Samples g_inspect, g_after_policy;
std::size_t g_compile_heap_peak = 0;
std::size_t g_cache_bytes = 0;

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void per_million_vertices(benchmark::State& state) {
    state.counters["s_per_million_vertices"] =
        benchmark::Counter(VERTICES / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["model_bytes"] = static_cast<double>(character().model.size());
}

void BM_Inspect(benchmark::State& state) {
    const Character& c = character();
    for (auto _ : state) {
        const double start = cpu_seconds();
        JsonValue report = orvo::probe::inspect_glb_bytes(c.model, true);
        g_inspect.seconds.push_back(cpu_seconds() - start);
        if (!report.find("errors")->as_array().empty()) {
            state.SkipWithError(orvo::probe::report_errors(report).front().c_str());
            break;
        }
        benchmark::DoNotOptimize(report);
    }
    per_million_vertices(state);
}

// The compile given the inspection the caller already made of the same bytes (as the install road hands
// on the package verification's).
orvo::compiler::CompiledCache compile_after_policy(const Character& c, const orvo::probe::GlbInspection& inspection) {
    return orvo::compiler::compile_character(c.model, c.manifest, DIGEST, std::nullopt, inspection);
}

void BM_CompileAfterPolicy(benchmark::State& state) {
    const Character& c = character();
    const orvo::probe::GlbInspection inspection = orvo::probe::_inspect_glb_document(c.model, true);
    for (auto _ : state) {
        const std::size_t before = g_live.load();
        g_peak.store(before);
        const double start = cpu_seconds();
        auto compiled = compile_after_policy(c, inspection);
        g_after_policy.seconds.push_back(cpu_seconds() - start);
        g_compile_heap_peak = std::max(g_compile_heap_peak, g_peak.load() - before);
        g_cache_bytes = compiled.bytes.size();
        benchmark::DoNotOptimize(compiled);
    }
    state.counters["heap_peak_mb"] = static_cast<double>(g_compile_heap_peak) / 1e6;
    per_million_vertices(state);
}

void BM_CompileCharacter(benchmark::State& state) {
    const Character& c = character();
    for (auto _ : state) {
        auto compiled = orvo::compiler::compile_character(c.model, c.manifest, DIGEST, std::nullopt);
        state.counters["cache_bytes"] = static_cast<double>(compiled.bytes.size());
        benchmark::DoNotOptimize(compiled);
    }
    per_million_vertices(state);
}

BENCHMARK(BM_Inspect)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_CompileAfterPolicy)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_CompileCharacter)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double inspect = g_inspect.median(), after_policy = g_after_policy.median();
    if (inspect > 0 && after_policy > 0) {
        std::printf(
            "\n1M vertices (CPU medians): inspect %.3f s, compile_after_policy %.3f s, ratio %.2f "
            "(target <= 2.00)\n",
            inspect, after_policy, after_policy / inspect);
        std::printf("compile heap peak %.1f MB for a %.1f MB cache: %.1f MB beyond the cache\n",
                    static_cast<double>(g_compile_heap_peak) / 1e6, static_cast<double>(g_cache_bytes) / 1e6,
                    (static_cast<double>(g_compile_heap_peak) - static_cast<double>(g_cache_bytes)) / 1e6);
    }
    return 0;
}
