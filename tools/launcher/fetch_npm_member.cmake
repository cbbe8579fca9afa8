# Fetches one pinned npm package and extracts one member file of it.
#
# npm pack writes the published archive byte for byte (from the npm cache that `npm ci` in tools/npm
# filled, else from the registry). Its SHA-256 is checked before anything inside it is used, and the
# extracted member's SHA-256 is checked again.
#
# Inputs (set by the including script): NPM, NPM_DIR (tools/npm, whose lock file pins the same version),
# PACKAGE, VERSION, ARCHIVE_SHA256, MEMBER (path inside the archive, such as package/x.js), MEMBER_SHA256,
# WORK, OUTPUT.
set(pack_dir "${WORK}/npm-pack")
set(archive "${pack_dir}/${PACKAGE}-${VERSION}.tgz")
file(REMOVE_RECURSE "${pack_dir}")
file(MAKE_DIRECTORY "${pack_dir}")

execute_process(
  COMMAND "${NPM}" pack "${PACKAGE}@${VERSION}" --prefer-offline --silent --pack-destination "${pack_dir}"
  WORKING_DIRECTORY "${NPM_DIR}"
  RESULT_VARIABLE status
  OUTPUT_QUIET
  ERROR_VARIABLE npm_error)
if(NOT status EQUAL 0 OR NOT EXISTS "${archive}")
  message(FATAL_ERROR "npm pack ${PACKAGE}@${VERSION} failed (${status}): ${npm_error}\n"
                      "Run scripts/setup.sh (it installs tools/npm with npm ci) and build again.")
endif()

file(SHA256 "${archive}" actual)
if(NOT actual STREQUAL ARCHIVE_SHA256)
  file(REMOVE_RECURSE "${pack_dir}")
  message(FATAL_ERROR "${PACKAGE}-${VERSION}.tgz has SHA-256 ${actual}, expected ${ARCHIVE_SHA256}: "
                      "refusing to use it")
endif()

file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${pack_dir}/extracted" PATTERNS "${MEMBER}")
set(member "${pack_dir}/extracted/${MEMBER}")
if(NOT EXISTS "${member}")
  message(FATAL_ERROR "${PACKAGE}-${VERSION}.tgz holds no ${MEMBER}")
endif()
file(SHA256 "${member}" actual)
if(NOT actual STREQUAL MEMBER_SHA256)
  file(REMOVE_RECURSE "${pack_dir}")
  message(FATAL_ERROR "${MEMBER} has SHA-256 ${actual}, expected ${MEMBER_SHA256}: refusing to use it")
endif()
file(COPY_FILE "${member}" "${OUTPUT}")
file(REMOVE_RECURSE "${pack_dir}")
