# Fetches the pinned meshoptimizer npm package and extracts its simplifier, both hash-checked.
#
# Inputs: NPM, NPM_DIR, PINS, WORK, OUTPUT.
set(shared_launcher "${CMAKE_CURRENT_LIST_DIR}/../../../tools/launcher")
include(${shared_launcher}/read_pins.cmake)
set(PACKAGE meshoptimizer)
orvo_read_pin(VERSION "${PINS}" MESHOPTIMIZER_NPM_VERSION)
orvo_read_pin(ARCHIVE_SHA256 "${PINS}" MESHOPTIMIZER_ARCHIVE_SHA256)
set(MEMBER package/meshopt_simplifier.js)
orvo_read_pin(MEMBER_SHA256 "${PINS}" MESHOPTIMIZER_SIMPLIFIER_SHA256)
include(${shared_launcher}/fetch_npm_member.cmake)
