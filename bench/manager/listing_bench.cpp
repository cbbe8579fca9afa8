// The listing of a large character directory against the floor of its file work.
//
// The directory holds 1,000 installed characters with 5 retained revisions each (5,000 provenance records,
// 5,000 retained sources, 1,000 caches), made from the sample character (examples/sample-walker.orvochar)
// installed once: every record is the sample's real record with its id, digests and names changed, every
// cache is the sample's real cache with the cache source digest of the id's newest revision in its header,
// and the retained sources are hard links to the sample package (the listing only looks at them).
//
// The floor is reading every cache once and testing its integrity, which any listing that reports "active"
// must do. Target: the listing within 1.5x of the floor; "ratio" in the table is listing / floor, both timed
// in the same iteration on a warm directory.
// Run: cmake -B build -DORVO_BUILD_BENCH=ON && ninja -C build bench_manager_listing_bench &&
//      build/bench/manager/bench_manager_listing_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/digest.hpp"
#include "foundation/file_read.hpp"
#include "foundation/json.hpp"
#include "manager/candidate.hpp"
#include "manager/directory.hpp"
#include "manager/installed_cache.hpp"
#include "manager/listing.hpp"
#include "manager/support/installed_fixture.hpp"
#include "manager/support/sample_package.hpp"
#include "probe/constants.hpp"
#include "probe/package/cache_header.hpp"
#include "support/paths.hpp"

namespace {

namespace fs = std::filesystem;
using orvo::JsonValue;
using Clock = std::chrono::steady_clock;

constexpr int kCharacters = 1000;
constexpr int kRevisions = 5;

// The character directory, built once and removed at exit.
class LargeDirectory {
   public:
    LargeDirectory() {
        const fs::path work = fs::path(ORVO_BENCH_BINARY_DIR) / ("listing-bench-" + std::to_string(::getpid()));
        directory_ = work / "characters";
        fs::create_directories(work);
        orvo::test::use_shipped_validator();
        const fs::path sample = orvo::test::source_dir() / "examples" / "sample-walker.orvochar";
        const JsonValue template_record = orvo::manager::install(sample, work / "sample");
        const std::string sample_cache = orvo::test::read_file(work / "sample" / "sample-walker.orcc");
        fs::create_directory(directory_);
        fs::copy_file(sample, work / "source.orvochar");
        cache_bytes_ = sample_cache.size();
        for (int character = 0; character < kCharacters; ++character) {
            char id[32];
            std::snprintf(id, sizeof id, "character-%04d", character);
            std::string digest;
            for (int revision = 0; revision < kRevisions; ++revision) {
                const std::string tag = std::string(id) + "/" + std::to_string(revision);
                const std::string sha = orvo::_sha256(tag);
                digest = orvo::test::digest_of(tag);
                const std::string stem = std::string(id) + "." + sha;
                JsonValue record = template_record;
                record.set("id", id);
                record.set("source_sha256", sha);
                record.set("cache_source_digest", digest);
                record.set("source_file", stem + ".orvochar");
                record.set("cache_file", std::string(id) + ".orcc");
                orvo::test::write_file(directory_ / (stem + ".json"), orvo::report_json_text(record));
                records_.push_back(directory_ / (stem + ".json"));
                fs::create_hard_link(work / "source.orvochar", directory_ / (stem + ".orvochar"));
            }
            orvo::test::write_file(directory_ / (std::string(id) + ".orcc"),
                                   with_digest(sample_cache, orvo::test::digest_of(std::string(id) + "/4")));
            caches_.push_back(directory_ / (std::string(id) + ".orcc"));
        }
        work_ = work;
    }
    ~LargeDirectory() { fs::remove_all(work_); }
    LargeDirectory(const LargeDirectory&) = delete;
    LargeDirectory& operator=(const LargeDirectory&) = delete;

    const fs::path& directory() const { return directory_; }
    const std::vector<fs::path>& caches() const { return caches_; }
    const std::vector<fs::path>& records() const { return records_; }
    std::size_t cache_bytes() const { return cache_bytes_; }

   private:
    // The header's digest is outside the checksummed area, so the cache stays intact.
    static std::string with_digest(std::string cache, const std::string& digest_hex) {
        const std::string header = orvo::test::synthetic_cache(digest_hex, "");
        cache.replace(orvo::probe::ORCC_SOURCE_DIGEST_OFFSET, orvo::probe::ORCC_SOURCE_DIGEST_BYTES,
                      header.substr(orvo::probe::ORCC_SOURCE_DIGEST_OFFSET, orvo::probe::ORCC_SOURCE_DIGEST_BYTES));
        return cache;
    }

    fs::path work_;
    fs::path directory_;
    std::vector<fs::path> caches_;
    std::vector<fs::path> records_;
    std::size_t cache_bytes_ = 0;
};

const LargeDirectory& large_directory() {
    static const LargeDirectory directory;
    return directory;
}

// Reads every cache once and tests it; returns how many are intact.
int read_every_cache_once(const LargeDirectory& large) {
    int valid = 0;
    for (const fs::path& cache : large.caches()) {
        const auto read = orvo::read_regular_file(cache, orvo::probe::MAX_INPUT_BYTES, orvo::Links::refuse);
        valid += orvo::manager::_cache_valid(read.bytes) ? 1 : 0;
    }
    return valid;
}

double seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

void bench_listing(benchmark::State& state) {
    const LargeDirectory& large = large_directory();
    double listing_total = 0, floor_total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const JsonValue listing = orvo::manager::list_installed(large.directory());
        const auto listed = Clock::now();
        const int valid = read_every_cache_once(large);
        const auto read = Clock::now();
        if (listing.find("entries")->as_array().size() != kCharacters * kRevisions || valid != kCharacters) {
            state.SkipWithError("the directory does not list as built");
            break;
        }
        listing_total += seconds(listed - start);
        floor_total += seconds(read - listed);
        state.SetIterationTime(seconds(listed - start));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floor_total / n * 1e3;
    state.counters["ratio"] = listing_total / floor_total;
    state.counters["cache_kB"] = static_cast<double>(large.cache_bytes()) / 1e3;
}

void bench_floor(benchmark::State& state) {
    const LargeDirectory& large = large_directory();
    for (auto _ : state) benchmark::DoNotOptimize(read_every_cache_once(large));
}

// Where the rest of the listing's time goes: reading and strictly decoding every record once.
void bench_records(benchmark::State& state) {
    const LargeDirectory& large = large_directory();
    for (auto _ : state) {
        for (const fs::path& record : large.records()) benchmark::DoNotOptimize(orvo::manager::_read_report(record));
    }
}

}  // namespace

BENCHMARK(bench_listing)->Name("listing/1000x5")->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(bench_floor)->Name("read-every-cache-once/1000")->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(bench_records)->Name("read-every-record-once/5000")->Unit(benchmark::kMillisecond)->MinTime(3.0);
