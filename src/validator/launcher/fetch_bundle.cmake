# Fetches the pinned glTF Validator npm package and extracts its JavaScript bundle, both hash-checked.
#
# Inputs: NPM, NPM_DIR (tools/npm, whose lock file pins the same version), PINS, BUNDLE_SHA256, WORK,
# OUTPUT.
set(shared_launcher "${CMAKE_CURRENT_LIST_DIR}/../../../tools/launcher")
include(${shared_launcher}/read_pins.cmake)
set(PACKAGE gltf-validator)
orvo_read_pin(VERSION "${PINS}" VALIDATOR_VERSION)
orvo_read_pin(ARCHIVE_SHA256 "${PINS}" OFFICIAL_ARCHIVE_SHA256_LINUX_X86_64)
set(MEMBER package/gltf_validator.dart.js)
set(MEMBER_SHA256 "${BUNDLE_SHA256}")
include(${shared_launcher}/fetch_npm_member.cmake)
