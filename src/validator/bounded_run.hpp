// Running the validator process under bounds: output limits, a time-out, and nothing left behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/bounded_process.hpp"
#include "validator/constants.hpp"

namespace orvo::validator {

struct BoundedRunResult {
    // The exit status, or the negated signal number for a process ended by a signal.
    int status = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Runs `arguments` through the shared bounded runner (foundation/bounded_process.hpp) in
// `working_directory`, standard input from the null device, the environment inherited, standard output
// and standard error drained by two reader threads in chunks of PIPE_CHUNK_BYTES. The child leads its own
// process group so that a kill reaches anything it started.
//
// Bounds: standard output MAX_REPORT_BYTES, standard error MAX_STDERR_BYTES; a stream exceeding its
// bound kills the process and fails with "glTF Validator emitted an oversized report or diagnostic".
// Time-out: the process must exit, and both streams must reach their end, within `timeout_seconds`
// (VALIDATION_TIMEOUT_SECONDS on every command path; tests pass less); otherwise the process group is
// killed and the run fails with "glTF Validator exceeded {seconds} seconds", which outranks an overflow.
// A start failure is "could not start glTF Validator: {reason}". In every case the process is reaped
// and both pipes are closed before this returns or throws.
BoundedRunResult _run_bounded(const std::vector<std::string>& arguments, const std::filesystem::path& working_directory,
                              int timeout_seconds = VALIDATION_TIMEOUT_SECONDS);

// The two halves of _run_bounded, for a run that is started first and waited for later
// (foundation/bounded_process.hpp's BoundedProcess): the request with the validator's bounds, and the
// outcome of the finished run worded as the validator's failures.
BoundedProcessRequest _bounded_request(const std::vector<std::string>& arguments,
                                       const std::filesystem::path& working_directory, int timeout_seconds);
BoundedRunResult _bounded_outcome(BoundedProcessResult run, int timeout_seconds);

}  // namespace orvo::validator
