#include "foundation/bounded_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "foundation/file_descriptor.hpp"
#include "foundation/os_error.hpp"

extern char** environ;

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;

// Without pidfd support the exit is polled at this interval.
constexpr auto EXIT_POLL_INTERVAL = std::chrono::milliseconds(2);

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw_call_error(errno, "pipe2");
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

int remaining_milliseconds(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT32_MAX));
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
class SpawnSetup {
   public:
    SpawnSetup() {
        if (int rc = ::posix_spawn_file_actions_init(&actions_); rc != 0) throw_call_error(rc, "posix_spawn setup");
        if (int rc = ::posix_spawnattr_init(&attributes_); rc != 0) {
            ::posix_spawn_file_actions_destroy(&actions_);
            throw_call_error(rc, "posix_spawn setup");
        }
    }
    ~SpawnSetup() {
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

   private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// One output stream of the child, drained by its own thread. Each reader appends only to its own
// buffer; the two share the overflow flag and the right to kill the child's process group.
struct StreamReader {
    FileDescriptor pipe;
    StreamBound bound;
    std::string captured;
    std::exception_ptr failure;
};

// Everything one run owns. The destructor is the cleanup of every early exit: it kills the process
// group, stops and joins the readers, reaps the child and closes the pipes, in that order (the group
// may only be signalled while the child is unreaped, since until then its id cannot be reused).
class ChildRun {
   public:
    explicit ChildRun(pid_t pid) : pid_(pid) {
        // A pidfd makes the wait for exit exact; on kernels without it the exit is polled.
        long fd = ::syscall(SYS_pidfd_open, pid, 0);
        if (fd >= 0) pidfd_ = FileDescriptor(static_cast<int>(fd));
        int stop = ::eventfd(0, EFD_CLOEXEC);
        if (stop < 0) {
            kill_group();
            reap();
            throw_call_error(errno, "eventfd");
        }
        stop_ = FileDescriptor(stop);
    }

    ~ChildRun() {
        if (reaped_) return;
        kill_group();
        stop_readers();
        join_readers();
        try {
            reap();
        } catch (const std::system_error&) {
            // Already failing on another path; the child cannot be waited for (ECHILD) and is gone.
        }
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    void start_readers(Pipe& out, StreamBound out_bound, Pipe& err, StreamBound err_bound) {
        readers_[0].pipe = std::move(out.read);
        readers_[0].bound = out_bound;
        readers_[1].pipe = std::move(err.read);
        readers_[1].bound = err_bound;
        for (auto& reader : readers_) {
            threads_[started_] = std::thread([this, &reader] { drain(reader); });
            ++started_;
        }
    }

    // True when the child has exited (it stays unreaped) before the deadline.
    bool wait_for_exit(Clock::time_point deadline) {
        while (true) {
            if (pidfd_) {
                pollfd entry{pidfd_.get(), POLLIN, 0};
                int ready = ::poll(&entry, 1, remaining_milliseconds(deadline));
                if (ready > 0) return true;
                if (ready < 0 && errno != EINTR) throw_call_error(errno, "poll");
                if (ready == 0) return has_exited();
            } else {
                if (has_exited()) return true;
                if (Clock::now() >= deadline) return false;
                std::this_thread::sleep_for(EXIT_POLL_INTERVAL);
            }
        }
    }

    // True when both readers reached the end of their streams (or stopped) before the deadline.
    bool wait_for_readers(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return finished_.wait_until(lock, deadline, [this] { return finished_readers_ == started_; });
    }

    void kill_group() {
        // The child itself too: it may have left its process group. Failure to kill (already gone) is
        // ignored.
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }

    void stop_readers() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t ignored = ::write(stop_.get(), &one, sizeof one);
    }

    void join_readers() {
        for (std::size_t i = 0; i < started_; ++i) {
            if (threads_[i].joinable()) threads_[i].join();
        }
    }

    // Waits for the child and returns its status (negated signal number when killed by a signal).
    int reap() {
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0) {
            if (errno != EINTR) {
                reaped_ = true;
                throw_call_error(errno, "waitpid");
            }
        }
        reaped_ = true;
        if (WIFSIGNALED(raw)) return -WTERMSIG(raw);
        return WEXITSTATUS(raw);
    }

    bool overflowed() const { return overflow_.load(); }
    StreamReader& reader(std::size_t index) { return readers_[index]; }

   private:
    bool has_exited() {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            throw_call_error(errno, "waitid");
        return info.si_pid == pid_;
    }

    void drain(StreamReader& reader) {
        try {
            std::string chunk(PROCESS_PIPE_CHUNK_BYTES, '\0');
            std::uint64_t total = 0;
            while (true) {
                pollfd entries[2] = {{reader.pipe.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
                if (::poll(entries, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    throw_call_error(errno, "poll");
                }
                if (entries[1].revents != 0) break;
                if (entries[0].revents == 0) continue;
                ssize_t got = ::read(reader.pipe.get(), chunk.data(), chunk.size());
                if (got < 0) {
                    if (errno == EINTR || errno == EAGAIN) continue;
                    throw_call_error(errno, "read");
                }
                if (got == 0) break;
                const std::uint64_t before = total;
                total += static_cast<std::uint64_t>(got);
                if (total > reader.bound.limit_bytes) {
                    if (reader.bound.overflow == StreamOverflow::kill) {
                        // Keep nothing of the chunk that crossed the bound and stop reading.
                        overflow_.store(true);
                        kill_group();
                        break;
                    }
                    // Keep what still fits and go on draining, so that the program never blocks on a
                    // full pipe.
                    if (before < reader.bound.limit_bytes) {
                        reader.captured.append(chunk.data(),
                                               static_cast<std::size_t>(reader.bound.limit_bytes - before));
                    }
                    continue;
                }
                reader.captured.append(chunk.data(), static_cast<std::size_t>(got));
            }
        } catch (...) {
            reader.failure = std::current_exception();
            kill_group();
        }
        std::lock_guard lock(mutex_);
        ++finished_readers_;
        finished_.notify_all();
    }

    pid_t pid_;
    bool reaped_ = false;
    FileDescriptor pidfd_;
    FileDescriptor stop_;
    StreamReader readers_[2];
    std::thread threads_[2];
    std::size_t started_ = 0;
    std::atomic<bool> overflow_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t finished_readers_ = 0;
};

// SIGPIPE blocked for the calling thread while it feeds a child that may stop reading: a write to a
// closed pipe then fails with EPIPE instead of ending the tool, and the signal it left pending for this
// thread is taken back before the old mask returns.
class SigpipeBlock {
   public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeBlock() {
        if (raised_) {
            const timespec none{0, 0};
            while (::sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    void raised() { raised_ = true; }

   private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool raised_ = false;
};

// Writes `bytes` to the child's standard input without ever blocking past the deadline. False when the
// deadline passed first; true when everything was written or the child stopped reading (its output
// then tells what it made of a partial input).
bool feed_input(const FileDescriptor& pipe, std::string_view bytes, Clock::time_point deadline) {
    const int flags = ::fcntl(pipe.get(), F_GETFL);
    if (flags < 0 || ::fcntl(pipe.get(), F_SETFL, flags | O_NONBLOCK) != 0) throw_call_error(errno, "fcntl");
    SigpipeBlock block;
    while (!bytes.empty()) {
        pollfd entry{pipe.get(), POLLOUT, 0};
        int ready = ::poll(&entry, 1, remaining_milliseconds(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw_call_error(errno, "poll");
        }
        if (ready == 0) return false;
        if ((entry.revents & (POLLERR | POLLHUP)) != 0) return true;
        ssize_t written = ::write(pipe.get(), bytes.data(), std::min(bytes.size(), PROCESS_PIPE_CHUNK_BYTES));
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            if (errno == EPIPE) {
                block.raised();
                return true;
            }
            throw_call_error(errno, "write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

struct BoundedProcess::Running {
    Clock::time_point deadline;
    std::optional<std::string_view> standard_input;
    std::optional<Pipe> in;
    // Absent when the program could not be started.
    std::unique_ptr<ChildRun> run;
    std::string start_error;
};

BoundedProcess::BoundedProcess(const BoundedProcessRequest& request) : running_(std::make_unique<Running>()) {
    if (request.arguments.empty()) throw std::invalid_argument("run_bounded_process needs at least the executable");
    running_->deadline = Clock::now() + std::chrono::seconds(request.timeout_seconds);
    running_->standard_input = request.standard_input;

    Pipe out = make_pipe();
    Pipe err = make_pipe();
    std::optional<Pipe>& in = running_->in;
    if (request.standard_input) in = make_pipe();

    SpawnSetup setup;
    auto check = [](int rc) {
        if (rc != 0) throw_call_error(rc, "posix_spawn setup");
    };
    if (in) {
        check(::posix_spawn_file_actions_adddup2(setup.actions(), in->read.get(), STDIN_FILENO));
    } else {
        check(::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    }
    check(::posix_spawn_file_actions_adddup2(setup.actions(), out.write.get(), STDOUT_FILENO));
    check(::posix_spawn_file_actions_adddup2(setup.actions(), err.write.get(), STDERR_FILENO));
    if (request.working_directory) {
        check(::posix_spawn_file_actions_addchdir_np(setup.actions(), request.working_directory->c_str()));
    }
    // Its own process group, default SIGPIPE (the tool may ignore it) and no blocked signals.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    check(::posix_spawnattr_setflags(setup.attributes(),
                                     POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    check(::posix_spawnattr_setpgroup(setup.attributes(), 0));
    check(::posix_spawnattr_setsigdefault(setup.attributes(), &defaults));
    check(::posix_spawnattr_setsigmask(setup.attributes(), &empty));

    std::vector<char*> argv;
    argv.reserve(request.arguments.size() + 1);
    for (const auto& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (int rc = ::posix_spawn(&pid, argv[0], setup.actions(), setup.attributes(), argv.data(), environ); rc != 0) {
        running_->start_error = std::generic_category().message(rc);
        return;
    }
    running_->run = std::make_unique<ChildRun>(pid);
    // Only the child keeps the write ends: the readers see the end of a stream when it (and anything it
    // started) is gone.
    out.write.reset();
    err.write.reset();
    running_->run->start_readers(out, request.standard_output, err, request.standard_error);
    if (in) in->read.reset();
}

// An unfinished run's ChildRun kills, stops, joins and reaps in its own destructor.
BoundedProcess::~BoundedProcess() = default;

BoundedProcessResult BoundedProcess::wait() {
    BoundedProcessResult result;
    if (!running_->run) {
        result.started = false;
        result.start_error = running_->start_error;
        return result;
    }
    ChildRun& run = *running_->run;
    const auto deadline = running_->deadline;
    bool timed_out = false;
    if (std::optional<Pipe>& in = running_->in) {
        timed_out = !feed_input(in->write, *running_->standard_input, deadline);
        // The end of the input, also after a time-out or a program that stopped reading.
        in->write.reset();
    }
    if (!timed_out) timed_out = !run.wait_for_exit(deadline);
    if (!timed_out) timed_out = !run.wait_for_readers(deadline);
    if (timed_out) {
        run.kill_group();
        // A descendant that left the process group may still hold a pipe: stop reading regardless.
        run.stop_readers();
    }
    run.join_readers();
    result.status = run.reap();
    result.timed_out = timed_out;
    result.overflowed = run.overflowed();
    if (timed_out || result.overflowed) return result;
    for (std::size_t i = 0; i < 2; ++i) {
        if (run.reader(i).failure) std::rethrow_exception(run.reader(i).failure);
    }
    result.stdout_bytes = std::move(run.reader(0).captured);
    result.stderr_bytes = std::move(run.reader(1).captured);
    return result;
}

BoundedProcessResult run_bounded_process(const BoundedProcessRequest& request) {
    return BoundedProcess(request).wait();
}

}  // namespace orvo
