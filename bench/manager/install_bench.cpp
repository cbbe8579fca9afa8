// Install of a large character package against the floor of the file work any install must do, and the
// pinned validator's own share, in one run.
//
// The large package holds a synthetic character-ready model of about 100 MB: the test builders' character
// with its body replaced by a 1000 x 1000 vertex grid (the 1,000,000-vertex limit, 1,996,002 triangles,
// positions, normals, texture coordinates, joints and weights) and a 4096 x 2048 RGB texture of pseudo-random
// (incompressible) pixels. It passes the GLB inspection, the manifest validation and the pinned validator, and
// is installed once before anything is timed.
//
// The floor is reading the package file, hashing it once with SHA-256 and writing and syncing its bytes twice
// (as the retained source and as the cache). The install runs the validator beside its own work, so the
// summary after the table gives, each with its target:
//   - the install's wall time beyond the validator alone, against the floor (at most 2x);
//   - the install's wall time against the validator alone on the same model (at most 1.2x);
//   - the peak resident size of the shipped tool and its validator child together, against the package size
//     (at most 2x): both sampled from /proc every 2 ms while the tool runs, summed at each sample;
//   - for the sample character (examples/sample-walker.orvochar), the install's time beyond the validator
//     alone (at most 15 ms).
//
// Then, for where the time and the memory go, the steps of the same install in a fresh process, timed at the
// road's named points (the test hooks): per step the median time of a few rounds, the peak resident size during
// it and the size after it. The validator runs from its start until its result is taken; the table shows the
// steps done beside it and the wait for it.
//
// Files go to a private folder inside the build folder (the same disk as a real character directory would
// use, so the syncs cost what they cost there). The program's child modes are internal, except
// `--write-large-package PATH`, which only writes the large package (to profile the tool on it).
// Run: cmake -B build-bench -DORVO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//      ninja -C build-bench bench_manager_install_bench && build-bench/bench/manager/bench_manager_install_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "manager/candidate.hpp"
#include "manager/support/sample_package.hpp"
#include "manager/test_hooks.hpp"
#include "manager/validation_boundary.hpp"
#include "probe/package/package_build.hpp"
#include "probe/zip/zip_reader.hpp"
#include "support/glb_builder.hpp"
#include "support/manifest_fixtures.hpp"
#include "support/paths.hpp"
#include "support/png_builder.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orvo::JsonValue;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kGridSide = 1000;  // kGridSide^2 vertices: the vertex limit
constexpr std::uint32_t kTextureWidth = 4096;
constexpr std::uint32_t kTextureHeight = 2048;
constexpr std::uint32_t kPortraitSide = 40;
constexpr int kLargeIterations = 5;
constexpr int kLargeValidatorIterations = 3;
constexpr int kLargeStepRounds = 3;  // rounds of the step table (median)
constexpr int kSmallStepRounds = 10;
constexpr std::uint64_t kSmallPackageBytes = 16 << 20;
constexpr const char* kChildFlag = "--install-child";
constexpr const char* kPeakRssFlag = "--peak-rss-of";
constexpr const char* kStepsFlag = "--install-steps-child";
constexpr const char* kWritePackageFlag = "--write-large-package";
constexpr const char* kWithoutValidatorTag = "without-validator-seconds";

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A private folder of the build, removed at exit.
class WorkDir {
   public:
    WorkDir() {
        std::string pattern = (fs::path(ORVO_BENCH_BINARY_DIR) / "install-bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed: " + std::string(std::strerror(errno)));
        path_ = pattern;
    }
    ~WorkDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const fs::path& path() const { return path_; }

   private:
    fs::path path_;
};

// --- the large character -------------------------------------------------------------------------------

// An 8-bit RGB PNG of pseudo-random pixels (xorshift64), so that its pixel stream does not compress.
std::string noise_png(std::uint32_t width, std::uint32_t height) {
    const std::size_t row = std::size_t{width} * 3 + 1;
    std::string raw(row * height, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 1; x < row; ++x) {  // byte 0 of each row is filter type 0
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            raw[y * row + x] = static_cast<char>(state >> 56);
        }
    }
    return orvo::test::png_file(
        {{"IHDR", orvo::test::png_ihdr(width, height, 8, 2)}, {"IDAT", orvo::test::zlib_compress(raw)}, {"IEND", ""}});
}

// The builders' character, renamed to the names the manifest fixtures use, with its body replaced by a
// kGridSide x kGridSide grid 1.8 m tall and its texture by a large noise picture.
std::string build_large_model() {
    orvo::test::GlbBuilder glb = orvo::test::character_glb();
    for (auto& node : glb.at("/nodes").as_array()) {
        const std::string name = node.find("name")->as_string();
        std::string renamed = name == "body"   ? std::string(orvo::test::FIXTURE_MESH_NODE)
                              : name == "seat" ? std::string(orvo::test::FIXTURE_SEAT_NODE)
                                               : std::string();
        for (const auto& role : orvo::test::FIXTURE_ROLES) {
            if (role.role == name) renamed = std::string(role.node);
        }
        if (renamed.empty()) fail("unexpected node name in the character model: " + name);
        node.set("name", JsonValue(renamed));
    }
    glb.at("/animations/0").set("name", JsonValue(std::string(orvo::test::FIXTURE_IDLE_CLIP)));
    glb.at("/animations/1").set("name", JsonValue(std::string(orvo::test::FIXTURE_STEER_CLIP)));

    orvo::test::replace_body_with_grid(glb, kGridSide);
    glb.at("/images/0")
        .set("bufferView", JsonValue::unsigned_integer(glb.add_view(noise_png(kTextureWidth, kTextureHeight))));
    return glb.build();
}

// The manifest of the fixtures (schema v4: identity and a humanoid rig) for the renamed model.
JsonValue large_manifest() {
    JsonValue manifest = orvo::test::valid_manifest(4);
    manifest.set("id", JsonValue("bench-giant"));
    manifest.set("display_name", JsonValue("Bench Giant"));
    return manifest;
}

// Builds the large package with the project's package builder; gives the model bytes too.
std::string build_large_package(const fs::path& folder, const fs::path& output) {
    std::string model = build_large_model();
    fs::create_directory(folder);
    orvo::test::write_file(folder / "model.glb", model);
    orvo::test::write_file(folder / "manifest.json", orvo::_json_bytes(large_manifest()));
    orvo::test::write_file(folder / "LICENSE.txt", "CC0-1.0\nA synthetic benchmark character.\n");
    orvo::test::write_file(folder / "portrait.png", orvo::test::make_png(kPortraitSide, kPortraitSide));
    orvo::probe::build_package(folder / "model.glb", folder / "manifest.json", folder / "LICENSE.txt", output,
                               std::nullopt, folder / "portrait.png");
    fs::remove_all(folder);
    return model;
}

std::string model_of(const fs::path& package) {
    const std::string bytes = orvo::test::read_file(package);
    orvo::probe::ZipReader reader(bytes);
    for (const auto& entry : reader.entries()) {
        if (entry.name == "model.glb") return reader.read_declared(entry);
    }
    fail("package has no model.glb: " + package.string());
}

// --- the floor -------------------------------------------------------------------------------------------

std::string read_whole(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open " + path.string());
    std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0) fail("read " + path.string());
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return bytes;
}

void write_synced(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("create " + path.string());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) fail("write " + path.string());
        done += static_cast<std::size_t>(put);
    }
    if (::fsync(fd) != 0) fail("fsync " + path.string());
    ::close(fd);
}

// --- child processes -------------------------------------------------------------------------------------
//
// Peak resident sizes need care: a child started with posix_spawn (or vfork) inherits this process's peak in
// its ru_maxrss, because the kernel keeps the peak of the address space an exec replaces. So the shipped tool
// is started from a small, freshly executed copy of this program (fork there copies a small address space)
// and an in-process install reads its own peak from /proc/self/status after a fresh exec.

// Output and exit status of a child process.
struct ChildRun {
    int status = -1;
    std::string out;
};

ChildRun run_child(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_strings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) fail("cannot run " + program.string());
    ChildRun run;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        run.out.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) fail("waitpid failed");
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Resident memory of this process in MB: the peak since the start (or the last reset) and the current size.
struct Resident {
    double peak_mb = 0;
    double now_mb = 0;
};

Resident resident() {
    Resident result;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        long kb = 0;
        if (std::sscanf(line.c_str(), "VmHWM: %ld kB", &kb) == 1) result.peak_mb = static_cast<double>(kb) * 1024 / 1e6;
        if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kb) == 1) result.now_mb = static_cast<double>(kb) * 1024 / 1e6;
    }
    return result;
}

// Starts a new peak (the kernel's peak resident size of this process drops to its current size).
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double megabytes(long kb) {
    return static_cast<double>(kb) * 1024 / 1e6;
}

// Resident size in KiB of a process (statm counts pages), 0 once it is gone.
long resident_kb(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, pages = 0;
    if (!(statm >> size >> pages)) return 0;
    return pages * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The children of every thread of a process.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream list(task.path() / "children");
        pid_t child = 0;
        while (list >> child) children.push_back(child);
    }
    return children;
}

// Resident size of a process's descendants, in KiB.
long descendants_kb(pid_t pid) {
    long total = 0;
    for (pid_t child : children_of(pid)) total += resident_kb(child) + descendants_kb(child);
    return total;
}

constexpr auto kSampleInterval = std::chrono::milliseconds(2);

// Child mode: runs `argv` (its output discarded) from this small process and prints its exit status, its
// ru_maxrss in KiB (the larger of its own peak and its largest child's, as /usr/bin/time reports), and, sampled
// from /proc every 2 ms, the peak of its own resident size, of its descendants' and of the two summed.
int peak_rss_child(char** argv) {
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    long own_peak = 0, descendants_peak = 0, together_peak = 0;
    while (true) {
        int status = 0;
        struct rusage usage {};
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done < 0) return 1;
        if (done == pid) {
            std::printf("%d %ld %ld %ld %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                        usage.ru_maxrss, own_peak, descendants_peak, together_peak);
            return 0;
        }
        const long own = resident_kb(pid);
        const long descendants = descendants_kb(pid);
        own_peak = std::max(own_peak, own);
        descendants_peak = std::max(descendants_peak, descendants);
        together_peak = std::max(together_peak, own + descendants);
        std::this_thread::sleep_for(kSampleInterval);
    }
}

// Child mode: installs in this fresh process and prints its own peak resident size in MB (exact: the
// kernel's high-water mark of this process alone).
int install_child(const fs::path& package, const fs::path& directory) {
    orvo::manager::install(package, directory);
    std::printf("%.1f\n", resident().peak_mb);
    return 0;
}

struct PeakMemory {
    double together_mb = 0;   // the shipped tool and its validator, summed at each sample
    double tool_mb = 0;       // the shipped tool alone, sampled
    double validator_mb = 0;  // its validator (and anything that started), sampled
    double max_mb = 0;        // ru_maxrss: the larger of the tool's and the validator's exact peaks
    double self_mb = 0;       // the same install in a fresh process of this program, exact
};

PeakMemory measure_peak_memory(const fs::path& package, const fs::path& work, const std::string& label) {
    PeakMemory peak;
    const ChildRun tool =
        run_child("/proc/self/exe", {kPeakRssFlag, ORVO_BENCH_TOOL, "--directory",
                                     (work / ("rss-tool-" + label)).string(), "install", package.string()});
    int status = -1;
    long max_kb = 0, tool_kb = 0, validator_kb = 0, together_kb = 0;
    if (tool.status != 0 ||
        std::sscanf(tool.out.c_str(), "%d %ld %ld %ld %ld", &status, &max_kb, &tool_kb, &validator_kb, &together_kb) !=
            5 ||
        status != 0) {
        fail("orvo-character install failed: " + tool.out);
    }
    peak.max_mb = megabytes(max_kb);
    peak.tool_mb = megabytes(tool_kb);
    peak.validator_mb = megabytes(validator_kb);
    peak.together_mb = megabytes(together_kb);
    const ChildRun self =
        run_child("/proc/self/exe", {kChildFlag, package.string(), (work / ("rss-self-" + label)).string()});
    if (self.status != 0 || std::sscanf(self.out.c_str(), "%lf", &peak.self_mb) != 1) {
        fail("install child failed: " + self.out);
    }
    return peak;
}

// --- the benchmarks --------------------------------------------------------------------------------------

struct Subject {
    std::string label;
    fs::path package;
    std::string model;
    std::uint64_t package_bytes = 0;
};

// A fresh character directory name per iteration; directories are removed outside the timed region.
fs::path fresh_directory(const fs::path& work, const std::string& kind) {
    static int counter = 0;
    return work / (kind + "-" + std::to_string(++counter));
}

void bench_install(benchmark::State& state, const Subject* subject, const fs::path* work) {
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path directory = fresh_directory(*work, "install");
        state.ResumeTiming();
        benchmark::DoNotOptimize(orvo::manager::install(subject->package, directory));
        state.PauseTiming();
        fs::remove_all(directory);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(subject->package_bytes));
}

void bench_floor(benchmark::State& state, const Subject* subject, const fs::path* work) {
    double read = 0, hash = 0, writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path directory = fresh_directory(*work, "floor");
        fs::create_directory(directory);
        state.ResumeTiming();
        auto start = Clock::now();
        const std::string bytes = read_whole(subject->package);
        read += seconds_since(start);
        start = Clock::now();
        benchmark::DoNotOptimize(orvo::_sha256(bytes));
        hash += seconds_since(start);
        start = Clock::now();
        write_synced(directory / "source.orvochar", bytes);
        write_synced(directory / "cache.orcc", bytes);
        writes += seconds_since(start);
        state.PauseTiming();
        fs::remove_all(directory);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["read_ms"] = read / n * 1e3;
    state.counters["sha256_ms"] = hash / n * 1e3;
    state.counters["writes_ms"] = writes / n * 1e3;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(subject->package_bytes));
}

void bench_validator(benchmark::State& state, const Subject* subject) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvo::manager::_validate_character_glb(subject->model, "benchmark model"));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(subject->model.size()));
}

// Keeps the mean wall time per iteration of every run, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

double mean_of(const SummaryReporter& reporter, const std::string& prefix) {
    for (const auto& [name, value] : reporter.seconds) {
        if (name.rfind(prefix, 0) == 0) return value;
    }
    return 0;
}

void print_summary(const SummaryReporter& reporter, const Subject& subject, const PeakMemory& peak) {
    const double install = mean_of(reporter, "install/" + subject.label);
    const double floor = mean_of(reporter, "floor/" + subject.label);
    const double validator = mean_of(reporter, "validator/" + subject.label);
    const double package_mb = static_cast<double>(subject.package_bytes) / 1e6;
    std::printf("\n%s: package %.1f MB (model %.1f MB)\n", subject.label.c_str(), package_mb,
                static_cast<double>(subject.model.size()) / 1e6);
    std::printf("  install %.3f s, floor %.3f s, validator alone %.3f s\n", install, floor, validator);
    std::printf("  install - validator alone             %+.1f ms%s\n", (install - validator) * 1e3,
                subject.package_bytes > kSmallPackageBytes ? "" : "   (target: at most +15 ms)");
    std::printf("  (install - validator alone) / floor   %.2fx   (target: at most 2x)\n",
                (install - validator) / floor);
    std::printf("  install / validator alone             %.2fx   (target: at most 1.2x)\n", install / validator);
    std::printf("  install / floor                       %.2fx\n", install / floor);
    std::printf("  peak RSS, tool + validator together   %.1f MB = %.2fx package   (target: at most 2x)\n",
                peak.together_mb, peak.together_mb / package_mb);
    std::printf("    of which the tool at its own peak   %.1f MB, the validator at its own %.1f MB (sampled)\n",
                peak.tool_mb, peak.validator_mb);
    std::printf("    ru_maxrss (larger of the two)       %.1f MB; this program's install process alone %.1f MB\n",
                peak.max_mb, peak.self_mb);
}

// The steps of a real install, timed at the road's named points (the test hooks): per step its wall time,
// the peak resident size during it and the size after it.
struct StepClock {
    struct Step {
        std::string name;
        double seconds;
        Resident memory;
    };
    std::vector<Step> steps;
    Clock::time_point start;
    void lap(std::string_view point) {
        steps.push_back({std::string(point), seconds_since(start), resident()});
        reset_peak();
        start = Clock::now();
    }
};
StepClock* g_steps = nullptr;

// What happened between the previous point and each named one.
std::string step_name(std::string_view point) {
    static const std::map<std::string_view, std::string_view> names = {
        {"candidate-read", "read the package"},
        {"candidate-copied", "write the private snapshot"},
        {"validator-started", "read it back, start validator"},
        {"candidate-verified", "  verify the snapshot"},
        {"candidate-digested", "  members, source digest"},
        {"candidate-compiled", "  compile"},
        {"candidate-validated", "  digest, wait for validator"},
        {"before-source", "check cache, record, lock"},
        {"before-record", "write the retained source"},
        {"before-cache", "write the record"},
        {"after-cache", "write the cache"},
        {"end", "unlock, return"},
    };
    const auto found = names.find(point);
    return found != names.end() ? std::string(found->second) : std::string(point);
}

// Child mode: installs `rounds` times into fresh directories under `work` with the step clock as the hook,
// and prints per step the median time, the largest peak and the resident size after it (first round). The
// indented steps run while the validator does.
int steps_child(const fs::path& package, const fs::path& work, int rounds) {
    std::vector<StepClock> runs(static_cast<std::size_t>(rounds));
    orvo::manager::set_test_hook([](std::string_view point) { g_steps->lap(point); });
    for (int round = 0; round < rounds; ++round) {
        g_steps = &runs[static_cast<std::size_t>(round)];
        reset_peak();
        g_steps->start = Clock::now();
        orvo::manager::install(package, work / ("round-" + std::to_string(round)));
        g_steps->lap("end");
        fs::remove_all(work / ("round-" + std::to_string(round)));
    }
    std::printf("    %-32s %9s %11s %10s\n", "step", "time", "peak RSS", "RSS after");
    double total = 0, beside = 0, wait = 0;
    bool validator_running = false;
    for (std::size_t i = 0; i < runs[0].steps.size(); ++i) {
        std::vector<double> times;
        double peak = 0;
        for (const auto& run : runs) {
            times.push_back(run.steps[i].seconds);
            peak = std::max(peak, run.steps[i].memory.peak_mb);
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        const std::string& point = runs[0].steps[i].name;
        total += median;
        if (point == "candidate-validated") {
            wait = median;
            validator_running = false;
        } else if (validator_running) {
            beside += median;
        }
        if (point == "validator-started") validator_running = true;
        std::printf("    %-32s %7.3f s %8.1f MB %7.1f MB\n", step_name(point).c_str(), median, peak,
                    runs[0].steps[i].memory.now_mb);
    }
    std::printf("    %-32s %7.3f s\n", "all steps", total);
    std::printf("    validator from its start to its result: %.3f s = %.3f s of steps beside it + %.3f s waited\n",
                beside + wait, beside, wait);
    std::printf("%s %.6f\n", kWithoutValidatorTag, total - wait);
    return 0;
}

void print_steps(const Subject& subject, const fs::path& work, double floor) {
    const int rounds = subject.package_bytes > kSmallPackageBytes ? kLargeStepRounds : kSmallStepRounds;
    const ChildRun run = run_child("/proc/self/exe", {kStepsFlag, subject.package.string(),
                                                      fresh_directory(work, "steps").string(), std::to_string(rounds)});
    const std::size_t tag = run.out.rfind(kWithoutValidatorTag);
    double without_validator = 0;
    if (run.status != 0 || tag == std::string::npos ||
        std::sscanf(run.out.c_str() + tag + std::strlen(kWithoutValidatorTag), "%lf", &without_validator) != 1) {
        fail("steps child failed: " + run.out);
    }
    std::printf("  steps of the install in a fresh process, median of %d:\n%s", rounds, run.out.substr(0, tag).c_str());
    std::printf("  (steps without the wait for the validator) / floor %.2fx\n", without_validator / floor);
}

// Installs once and checks the record, so nothing below times a refusal.
void check_installs(const Subject& subject, const fs::path& work) {
    const fs::path directory = fresh_directory(work, "check");
    JsonValue record;
    try {
        record = orvo::manager::install(subject.package, directory);
    } catch (const std::exception& error) {
        fail(subject.label + " package does not install: " + error.what());
    }
    const JsonValue* source = record.find("source_sha256");
    if (source == nullptr || source->as_string() != orvo::_sha256(orvo::test::read_file(subject.package))) {
        fail(subject.label + " install record does not name the package");
    }
    fs::remove_all(directory);
}

}  // namespace

int main(int argc, char** argv) {
    orvo::test::use_shipped_validator();
    if (argc == 4 && std::string(argv[1]) == kChildFlag) return install_child(argv[2], argv[3]);
    if (argc >= 3 && std::string(argv[1]) == kPeakRssFlag) return peak_rss_child(argv + 2);
    if (argc == 5 && std::string(argv[1]) == kStepsFlag) return steps_child(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 3 && std::string(argv[1]) == kWritePackageFlag) {  // for profiling the tool on the same package
        const fs::path output = fs::absolute(argv[2]);
        build_large_package(output.parent_path() / (output.filename().string() + ".inputs"), output);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        const WorkDir work;
        const fs::path& root = work.path();

        Subject large{"large", root / "bench-giant.orvochar", "", 0};
        auto start = Clock::now();
        large.model = build_large_package(root / "large-inputs", large.package);
        large.package_bytes = fs::file_size(large.package);
        std::printf("built the large package (%.1f MB) in %.1f s\n", static_cast<double>(large.package_bytes) / 1e6,
                    seconds_since(start));
        Subject sample{"sample", orvo::test::source_dir() / "examples" / "sample-walker.orvochar", "", 0};
        sample.model = model_of(sample.package);
        sample.package_bytes = fs::file_size(sample.package);
        for (const Subject* subject : {&large, &sample}) check_installs(*subject, root);

        benchmark::RegisterBenchmark("install/large", bench_install, &large, &root)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(kLargeIterations);
        benchmark::RegisterBenchmark("floor/large", bench_floor, &large, &root)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(kLargeIterations);
        benchmark::RegisterBenchmark("validator/large", bench_validator, &large)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(kLargeValidatorIterations);
        benchmark::RegisterBenchmark("install/sample", bench_install, &sample, &root)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        benchmark::RegisterBenchmark("floor/sample", bench_floor, &sample, &root)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
        benchmark::RegisterBenchmark("validator/sample", bench_validator, &sample)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);

        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();

        for (const Subject* subject : {&large, &sample}) {
            if (mean_of(reporter, "install/" + subject->label) == 0) continue;  // filtered out
            print_summary(reporter, *subject, measure_peak_memory(subject->package, root, subject->label));
            print_steps(*subject, root, mean_of(reporter, "floor/" + subject->label));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "install benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}
