// The GLB inspection on a synthetic character-ready model of 1,000,000 vertices and 1,996,002
// triangles (about 100 MB), against the SHA-256 of the same bytes (the report contains that digest,
// so hashing is the floor) and the pinned validator on the same bytes.
// Targets: inspection within 2x of SHA-256 alone; at least 10x faster than the validator; peak memory
// the input plus a small factor of the largest accessor (the binary chunk is never copied); the
// inspect_heap_peak_mb counter is the heap the inspection needs beyond its input.
// Run: cmake -B build-bench -DORVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//      ninja -C build-bench bench_probe_inspect_glb_bench && build-bench/bench/probe/bench_probe_inspect_glb_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "foundation/digest.hpp"
#include "foundation/text.hpp"
#include "heap_peak.hpp"
#include "probe/glb/glb_report.hpp"
#include "support/glb_builder.hpp"
#include "validator/validation.hpp"

namespace {

constexpr std::uint32_t kSide = 1000;  // a kSide x kSide vertex grid

// The character model with its body replaced by a kSide x kSide grid 1.8 m tall, fully attributed.
std::string build_large_character() {
    orvo::test::GlbBuilder glb = orvo::test::character_glb();
    std::vector<float> positions, normals, tangents, texcoords, weights;
    std::vector<std::uint32_t> joints, indices;
    const std::size_t vertices = std::size_t{kSide} * kSide;
    positions.reserve(vertices * 3);
    for (std::uint32_t row = 0; row < kSide; ++row) {
        for (std::uint32_t column = 0; column < kSide; ++column) {
            const float u = static_cast<float>(column) / (kSide - 1);
            const float v = static_cast<float>(row) / (kSide - 1);
            positions.insert(positions.end(), {u - 0.5f, v * 1.8f, 0.0f});
            normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
            tangents.insert(tangents.end(), {1.0f, 0.0f, 0.0f, 1.0f});
            texcoords.insert(texcoords.end(), {u, v});
            joints.insert(joints.end(), {v > 0.5f ? 3u : 0u, 0u, 0u, 0u});
            weights.insert(weights.end(), {1.0f, 0.0f, 0.0f, 0.0f});
        }
    }
    for (std::uint32_t row = 0; row + 1 < kSide; ++row) {
        for (std::uint32_t column = 0; column + 1 < kSide; ++column) {
            const std::uint32_t a = row * kSide + column;
            indices.insert(indices.end(), {a, a + 1, a + kSide, a + 1, a + kSide + 1, a + kSide});
        }
    }
    auto attribute = [&](const char* semantic, std::size_t accessor) {
        glb.at("/meshes/0/primitives/0/attributes").set(semantic, orvo::JsonValue(static_cast<std::int64_t>(accessor)));
    };
    attribute("POSITION", glb.add_float_accessor(positions, "VEC3", true, 34962));
    attribute("NORMAL", glb.add_float_accessor(normals, "VEC3", false, 34962));
    attribute("TANGENT", glb.add_float_accessor(tangents, "VEC4", false, 34962));
    attribute("TEXCOORD_0", glb.add_float_accessor(texcoords, "VEC2", false, 34962));
    attribute("JOINTS_0", glb.add_integer_accessor(5121, joints, "VEC4", false, 34962));
    attribute("WEIGHTS_0", glb.add_float_accessor(weights, "VEC4", false, 34962));
    glb.at("/meshes/0/primitives/0")
        .set("indices", orvo::JsonValue(static_cast<std::int64_t>(
                            glb.add_integer_accessor(5125, indices, "SCALAR", false, 34963))));
    return glb.build();
}

const std::string& model() {
    static const std::string bytes = [] {
        std::string built = build_large_character();
        const auto report = orvo::probe::inspect_glb_bytes(built, true);
        if (!report.find("character_ready")->as_bool()) {
            throw std::runtime_error("synthetic model is not character-ready: " +
                                     orvo::join_lines(orvo::probe::report_errors(report)));
        }
        return built;
    }();
    return bytes;
}

void BM_Sha256(benchmark::State& state) {
    const std::string& bytes = model();
    for (auto _ : state) benchmark::DoNotOptimize(orvo::_sha256(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_InspectGlb(benchmark::State& state) {
    const std::string& bytes = model();
    const std::size_t before = g_live.load();
    g_peak.store(before);
    for (auto _ : state) benchmark::DoNotOptimize(orvo::probe::inspect_glb_bytes(bytes, true));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["model_mb"] = static_cast<double>(bytes.size()) / 1e6;
    // Heap the inspection itself needed at its peak, beyond the input it was given.
    state.counters["inspect_heap_peak_mb"] = static_cast<double>(g_peak.load() - before) / 1e6;
}
BENCHMARK(BM_InspectGlb)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One whole run of the pinned validator, through its adapter, on the same bytes.
void BM_Validator(benchmark::State& state) {
    const auto validators = std::filesystem::path(ORVO_BENCH_BINARY_DIR) / "validators";
    bool valid = false;
    for (auto _ : state) {
        const auto record = orvo::validator::validate_glb_bytes(model(), validators / "gltf_validator",
                                                                validators / "gltf_validator.manifest.json");
        valid = record.find("valid")->as_bool();
    }
    state.counters["valid"] = valid ? 1 : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * model().size()));
}
BENCHMARK(BM_Validator)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
