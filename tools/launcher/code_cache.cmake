# Makes the script a launcher embeds in its code-cache form and the V8 code cache for it (code_cache.js),
# with the node the launcher execs: compiling the script and its functions is most of what a short run of
# the program costs, and a cache lets node read the compiled code instead.
#
# Refuses, and so stops the build, unless the cache is reproducible (recorded twice, the same bytes), node
# accepts it, and the program prints exactly the same with the cache as it did while it was recorded.
#
# Inputs: NODE, GENERATOR (code_cache.js), BODY (the assembled script, a function body), SCRIPT and CACHE
# (outputs, in one folder), TRAINING_OPTIONS and TRAINING_INPUT (one typical run of the program: its
# options, separated by spaces, then the absolute path of its input).
#
# Node runs in the outputs' folder and names them relative to it: the cache records the name its script
# was compiled under, and an absolute one would put the build folder into the launcher's bytes.
separate_arguments(training_arguments UNIX_COMMAND "${TRAINING_OPTIONS}")
list(APPEND training_arguments "${TRAINING_INPUT}")
get_filename_component(work "${SCRIPT}" DIRECTORY)
get_filename_component(script_name "${SCRIPT}" NAME)
get_filename_component(cache_name "${CACHE}" NAME)
set(recording_dir "${work}/code-cache-recording")
file(REMOVE "${SCRIPT}" "${CACHE}")
file(REMOVE_RECURSE "${recording_dir}")
file(MAKE_DIRECTORY "${recording_dir}")

# node with no environment, as the launcher runs it: NODE_OPTIONS and the like must not shape the cache.
function(run_node out_status out_stdout)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=NODE_OPTIONS --unset=NODE_PATH "${NODE}" ${ARGN}
    WORKING_DIRECTORY "${recording_dir}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE stdout
    ERROR_VARIABLE stderr)
  if(NOT status EQUAL 0 AND NOT status EQUAL 1)
    message(FATAL_ERROR "code cache of ${SCRIPT}: node ${ARGN} exited ${status}: ${stderr}")
  endif()
  set(${out_status} ${status} PARENT_SCOPE)
  set(${out_stdout} "${stdout}" PARENT_SCOPE)
endfunction()

# Reproducible: a fixed hash seed, and no background threads, optimising compiler or bytecode flushing,
# whose timing would decide which functions are compiled when the cache is taken.
set(recording --hash-seed=1 --predictable --no-opt --no-flush-bytecode "${GENERATOR}" record "${BODY}" "${script_name}")
run_node(first_status first_output ${recording} "${cache_name}.1" -- ${training_arguments})
run_node(second_status second_output ${recording} "${cache_name}.2" -- ${training_arguments})
file(SHA256 "${recording_dir}/${cache_name}.1" first)
file(SHA256 "${recording_dir}/${cache_name}.2" second)
if(NOT first STREQUAL second OR NOT first_output STREQUAL second_output)
  message(FATAL_ERROR "code cache of ${SCRIPT}: two recordings differ; it would not be reproducible")
endif()

run_node(cached_status cached_output "${GENERATOR}" adopt "${script_name}" "${cache_name}.1" "${cache_name}"
         -- ${training_arguments})
if(NOT cached_status EQUAL first_status OR NOT cached_output STREQUAL first_output)
  message(FATAL_ERROR "code cache of ${SCRIPT}: the program's output with the cache differs from its output "
                      "without it")
endif()

file(RENAME "${recording_dir}/${script_name}" "${SCRIPT}")
file(RENAME "${recording_dir}/${cache_name}" "${CACHE}")
file(REMOVE_RECURSE "${recording_dir}")
