# Checks the helper just built against PINNED_HELPER_SHA256 and, only when it matches, places it in the
# helpers folder beside the tool.
#
# Inputs: PINS, BUILT (the helper), OUTPUT_DIR.
include(${CMAKE_CURRENT_LIST_DIR}/../../../tools/launcher/read_pins.cmake)
orvo_read_pin(pinned "${PINS}" PINNED_HELPER_SHA256)

# A stale helper from an earlier build must not survive a failed check.
file(REMOVE "${OUTPUT_DIR}/orvo-character-lod")

file(SHA256 "${BUILT}" actual)
if(NOT actual STREQUAL pinned)
  message(FATAL_ERROR
    "The LOD helper just built (${BUILT}) has SHA-256\n  ${actual}\n"
    "but PINNED_HELPER_SHA256 in src/lod/pins.hpp is\n  ${pinned}\n"
    "The helper is reproducible for one toolchain; a different compiler, binutils, C library or node path "
    "changes its bytes. If that change is intended, review it, re-pin and commit src/lod/pins.hpp. "
    "Otherwise build with the pinned toolchain.")
endif()

file(MAKE_DIRECTORY "${OUTPUT_DIR}")
file(COPY "${BUILT}" DESTINATION "${OUTPUT_DIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
