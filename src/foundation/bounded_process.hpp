// Running an outside program under bounds: its input fed and its output drained at the same time, each
// output stream limited, a time-out, and nothing left behind.
//
// The two outside programs of the tool (the glTF validator and the LOD helper) are run through this one
// runner; each caller words the outcomes in its own messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

// Output pipes are drained in reads of at most this size.
inline constexpr std::size_t PROCESS_PIPE_CHUNK_BYTES = 65536;

// What a stream does once more than `limit_bytes` arrived on it.
enum class StreamOverflow : std::uint8_t {
    kill,      // the run is over: the process group is killed and the run reports an overflow
    truncate,  // keep the first `limit_bytes` and go on draining (a diagnostic the program may flood)
};

struct StreamBound {
    std::uint64_t limit_bytes = 0;
    StreamOverflow overflow = StreamOverflow::kill;
};

struct BoundedProcessRequest {
    // arguments[0] is the executable path, used as given (no shell, no search path).
    std::vector<std::string> arguments;
    // The child's working directory; the caller's own when absent.
    std::optional<std::filesystem::path> working_directory;
    // Bytes fed to standard input while both outputs are drained; the null device when absent.
    std::optional<std::string_view> standard_input;
    StreamBound standard_output;
    StreamBound standard_error;
    int timeout_seconds = 0;
};

struct BoundedProcessResult {
    // False when the program could not be started; `start_error` then holds the system's reason and
    // nothing else is meaningful.
    bool started = true;
    std::string start_error;
    // The program did not exit, or a stream did not reach its end, within the time-out: the process group
    // was killed. Outranks an overflow.
    bool timed_out = false;
    // A stream with StreamOverflow::kill went past its limit: the process group was killed and that
    // stream's capture stops before the chunk that crossed the limit.
    bool overflowed = false;
    // The exit status, or the negated signal number for a process ended by a signal.
    int status = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// A started run: the program is running and both of its outputs are being drained while the caller does
// other work. wait() completes it; a run destroyed before wait() returned is stopped: its process group is
// killed, the readers are stopped and joined and the child is reaped, so nothing is left behind. The
// time-out counts from the start. Not copyable; wait() is called at most once, from one thread.
class BoundedProcess {
   public:
    // Starts the request (see run_bounded_process); a program that cannot be started is reported by
    // wait(). The request's standard input, when given, must stay valid until wait() returns: it is fed
    // there.
    explicit BoundedProcess(const BoundedProcessRequest& request);
    ~BoundedProcess();
    BoundedProcess(const BoundedProcess&) = delete;
    BoundedProcess& operator=(const BoundedProcess&) = delete;

    // Feeds standard input, waits for the exit and both streams' ends (or the time-out), reaps the child
    // and returns the outcome, as run_bounded_process does.
    BoundedProcessResult wait();

   private:
    struct Running;
    std::unique_ptr<Running> running_;
};

// Runs the request with the environment inherited. Standard output and standard error are drained by two
// reader threads in chunks of PROCESS_PIPE_CHUNK_BYTES while the calling thread writes standard input
// (a program that answers before it has read everything cannot block the exchange; one that stops reading
// simply ends the feeding). The child leads its own process group so that a kill reaches anything it
// started. In every case the process is reaped and every pipe is closed before this returns; a failure
// of the machinery itself (pipes, polling) is an operating-system error.
BoundedProcessResult run_bounded_process(const BoundedProcessRequest& request);

}  // namespace orvo
