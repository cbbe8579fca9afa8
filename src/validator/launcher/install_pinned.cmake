# Checks the launcher just built against PINNED_BUILD_SHA256 for linux-x86_64 and, only when it matches,
# places it and its build manifest in the validators folder beside the tool.
#
# Inputs: PINS, CONSTANTS, BUILT (the launcher), OUTPUT_DIR.
include(${CMAKE_CURRENT_LIST_DIR}/../../../tools/launcher/read_pins.cmake)
orvo_read_pin(pinned "${PINS}" PINNED_BUILD_SHA256_LINUX_X86_64)
orvo_read_pin(archive_sha256 "${PINS}" OFFICIAL_ARCHIVE_SHA256_LINUX_X86_64)
orvo_read_pin(version "${PINS}" VALIDATOR_VERSION)
orvo_read_pin(commit "${PINS}" VALIDATOR_COMMIT)
orvo_read_pin(schema "${CONSTANTS}" MANIFEST_SCHEMA)

# A stale pair from an earlier build must not survive a failed check.
file(REMOVE "${OUTPUT_DIR}/gltf_validator" "${OUTPUT_DIR}/gltf_validator.manifest.json")

file(SHA256 "${BUILT}" actual)
if(NOT actual STREQUAL pinned)
  message(FATAL_ERROR
    "The glTF Validator launcher just built (${BUILT}) has SHA-256\n  ${actual}\n"
    "but PINNED_BUILD_SHA256_LINUX_X86_64 in src/validator/pins.hpp is\n  ${pinned}\n"
    "The launcher is reproducible for one toolchain; a different compiler, binutils, C library or node "
    "path changes its bytes. If that change is intended, re-pin:\n"
    "  scripts/repin-validator.sh <build folder>\n"
    "then review and commit src/validator/pins.hpp. Otherwise build with the pinned toolchain.")
endif()

file(SIZE "${BUILT}" size)
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
file(COPY "${BUILT}" DESTINATION "${OUTPUT_DIR}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Report JSON text: keys sorted, two-space indentation, one trailing line feed.
file(WRITE "${OUTPUT_DIR}/gltf_validator.manifest.json"
"{
  \"archive_sha256\": \"${archive_sha256}\",
  \"build_executable_sha256\": \"${pinned}\",
  \"commit\": \"${commit}\",
  \"dart_sdk_archive_sha256\": null,
  \"dart_version\": null,
  \"distribution\": \"official-release\",
  \"executable\": \"gltf_validator\",
  \"executable_bytes\": ${size},
  \"executable_sha256\": \"${actual}\",
  \"pubspec_lock_sha256\": null,
  \"schema\": \"${schema}\",
  \"source_archive_sha256\": null,
  \"target\": \"linux-x86_64\",
  \"version\": \"${version}\"
}
")
