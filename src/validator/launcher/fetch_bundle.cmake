# Fetches the pinned glTF Validator npm package and extracts its JavaScript bundle.
#
# npm pack writes the published archive byte for byte (from the npm cache that `npm ci` in tools/npm
# filled, else from the registry). Its SHA-256 is checked before anything inside it is used, and the
# extracted bundle's SHA-256 is checked again.
#
# Inputs: NPM, NPM_DIR (tools/npm, whose lock file pins the same version), PINS, BUNDLE_SHA256, WORK,
# OUTPUT.
include(${CMAKE_CURRENT_LIST_DIR}/read_pins.cmake)
orvo_read_pin(version "${PINS}" VALIDATOR_VERSION)
orvo_read_pin(archive_sha256 "${PINS}" OFFICIAL_ARCHIVE_SHA256_LINUX_X86_64)

set(pack_dir "${WORK}/npm-pack")
set(archive "${pack_dir}/gltf-validator-${version}.tgz")
file(REMOVE_RECURSE "${pack_dir}")
file(MAKE_DIRECTORY "${pack_dir}")

execute_process(
  COMMAND "${NPM}" pack "gltf-validator@${version}" --prefer-offline --silent --pack-destination "${pack_dir}"
  WORKING_DIRECTORY "${NPM_DIR}"
  RESULT_VARIABLE status
  OUTPUT_QUIET
  ERROR_VARIABLE npm_error)
if(NOT status EQUAL 0 OR NOT EXISTS "${archive}")
  message(FATAL_ERROR "npm pack gltf-validator@${version} failed (${status}): ${npm_error}\n"
                      "Run scripts/setup.sh (it installs tools/npm with npm ci) and build again.")
endif()

file(SHA256 "${archive}" actual)
if(NOT actual STREQUAL archive_sha256)
  file(REMOVE_RECURSE "${pack_dir}")
  message(FATAL_ERROR "gltf-validator-${version}.tgz has SHA-256 ${actual}, expected ${archive_sha256}: "
                      "refusing to use it")
endif()

file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${pack_dir}/extracted" PATTERNS package/gltf_validator.dart.js)
set(bundle "${pack_dir}/extracted/package/gltf_validator.dart.js")
if(NOT EXISTS "${bundle}")
  message(FATAL_ERROR "gltf-validator-${version}.tgz holds no package/gltf_validator.dart.js")
endif()
file(SHA256 "${bundle}" actual)
if(NOT actual STREQUAL BUNDLE_SHA256)
  file(REMOVE_RECURSE "${pack_dir}")
  message(FATAL_ERROR "gltf_validator.dart.js has SHA-256 ${actual}, expected ${BUNDLE_SHA256}: refusing to use it")
endif()
file(COPY_FILE "${bundle}" "${OUTPUT}")
file(REMOVE_RECURSE "${pack_dir}")
