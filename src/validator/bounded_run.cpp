/*
 * Adapts the shared bounded runner to the glTF Validator. _bounded_request fixes the validator's
 * output limits, the shared runner executes the request, and _bounded_outcome either turns a
 * failed run into a ValidatorError or hands back the status and both streams.
 */
#include "validator/bounded_run.hpp"

#include "validator/errors.hpp"

namespace orvo::validator {

// Stops the build if the validator's chunk size drifts from the shared runner's, since the header
// promises PIPE_CHUNK_BYTES.
static_assert(PIPE_CHUNK_BYTES == PROCESS_PIPE_CHUNK_BYTES, "the validator's pipes are drained by the shared runner");

BoundedProcessRequest _bounded_request(const std::vector<std::string>& arguments,
                                       const std::filesystem::path& working_directory, int timeout_seconds) {
    BoundedProcessRequest request;
    request.arguments = arguments;
    request.working_directory = working_directory;
    request.standard_output = {MAX_REPORT_BYTES, StreamOverflow::kill};
    request.standard_error = {MAX_STDERR_BYTES, StreamOverflow::kill};
    request.timeout_seconds = timeout_seconds;
    return request;
}

BoundedRunResult _bounded_outcome(BoundedProcessResult run, int timeout_seconds) {
    if (!run.started) throw ValidatorError("could not start glTF Validator: " + run.start_error);
    // This check comes before the overflow check, so a run that both timed out and overflowed
    // reports the time-out.
    if (run.timed_out) throw ValidatorError("glTF Validator exceeded " + std::to_string(timeout_seconds) + " seconds");
    if (run.overflowed) throw ValidatorError("glTF Validator emitted an oversized report or diagnostic");
    return {run.status, std::move(run.stdout_bytes), std::move(run.stderr_bytes)};
}

BoundedRunResult _run_bounded(const std::vector<std::string>& arguments, const std::filesystem::path& working_directory,
                              int timeout_seconds) {
    return _bounded_outcome(run_bounded_process(_bounded_request(arguments, working_directory, timeout_seconds)),
                            timeout_seconds);
}

}  // namespace orvo::validator
