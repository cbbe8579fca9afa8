# Installation rules, the generated manual page and completion, and the Debian package (cpack -G DEB).
#
# The packaged layout keeps the tool's private files together under one directory, because the tool finds
# its pinned helpers beside its own executable after resolving every symbolic link ("frozen" in tool-info):
#
#   lib/orvo-character/orvo-character                          the executable
#   lib/orvo-character/validators/gltf_validator{,.manifest.json}   the pinned glTF Validator build
#   lib/orvo-character/helpers/orvo-character-lod              the pinned LOD helper
#   bin/orvo-character -> ../lib/orvo-character/orvo-character
#   share/man/man1/orvo-character.1.gz, share/bash-completion/completions/orvo-character
#   share/doc/orvo-character/{copyright,changelog.gz}, share/orvo-character/examples/sample-walker.orvochar
#
# `cmake --install build --strip --prefix DIR` installs the same layout under any prefix; the package uses /usr.

set(ORVO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(ORVO_PACKAGE_BUILD_DIR ${PROJECT_BINARY_DIR}/package)
set(ORVO_PACKAGE_PREFIX /usr)
set(ORVO_TOOL_DIR lib/orvo-character)
set(ORVO_EXAMPLES_DIR share/orvo-character/examples)

# The package's version, maintainer and date come from the newest changelog entry, so that the changelog,
# the control file and the manual page always agree.
file(STRINGS ${ORVO_PACKAGING_DIR}/changelog changelog_head LIMIT_COUNT 1)
file(STRINGS ${ORVO_PACKAGING_DIR}/changelog changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^orvo-character \\(([^)]+)\\)")
  message(FATAL_ERROR "packaging/debian/changelog must start with 'orvo-character (VERSION)'")
endif()
set(ORVO_PACKAGE_VERSION ${CMAKE_MATCH_1})
if(NOT changelog_trailer MATCHES "^ -- (.+>)  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/debian/changelog: the newest entry's trailer line is malformed")
endif()
set(ORVO_PACKAGE_MAINTAINER "${CMAKE_MATCH_1}")
math(EXPR day "${CMAKE_MATCH_2}")
set(year ${CMAKE_MATCH_4})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_3} month)
math(EXPR month "${month} + 1")
foreach(part month day)
  if(${part} LESS 10)
    set(${part} 0${${part}})
  endif()
endforeach()
set(ORVO_PACKAGE_DATE "${year}-${month}-${day}")

# --- Generated documentation ------------------------------------------------------------------------------
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/command_docs ${PROJECT_BINARY_DIR}/tools/command_docs)

find_program(ORVO_GZIP gzip REQUIRED)
set(man_page ${ORVO_PACKAGE_BUILD_DIR}/orvo-character.1)
set(completion ${ORVO_PACKAGE_BUILD_DIR}/orvo-character.bash)
set(changelog ${ORVO_PACKAGE_BUILD_DIR}/changelog)
set(copyright ${ORVO_PACKAGE_BUILD_DIR}/copyright)
# gzip -9n: maximum compression and no name or time stamp in the header, so that equal inputs give equal
# bytes (the form Debian asks for in manual pages and changelogs).
add_custom_command(
  OUTPUT ${man_page} ${man_page}.gz
  COMMAND orvo-character-docs man ${man_page} ${ORVO_PACKAGE_VERSION} ${ORVO_PACKAGE_DATE}
          ${ORVO_PACKAGE_PREFIX}/${ORVO_TOOL_DIR} ${ORVO_PACKAGE_PREFIX}/${ORVO_EXAMPLES_DIR}/sample-walker.orvochar
  COMMAND ${ORVO_GZIP} -9nkf ${man_page}
  DEPENDS orvo-character-docs ${ORVO_PACKAGING_DIR}/changelog
  COMMENT "Writing the orvo-character(1) manual page from the command table"
  VERBATIM)
add_custom_command(
  OUTPUT ${completion}
  COMMAND orvo-character-docs bash-completion ${completion}
  DEPENDS orvo-character-docs
  COMMENT "Writing the bash completion from the command table"
  VERBATIM)
add_custom_command(
  OUTPUT ${changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${ORVO_PACKAGING_DIR}/changelog ${changelog}
  COMMAND ${ORVO_GZIP} -9nf ${changelog}
  DEPENDS ${ORVO_PACKAGING_DIR}/changelog
  VERBATIM)
add_custom_command(
  OUTPUT ${copyright}
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${ORVO_PACKAGING_DIR}/copyright.in
          -DSAMPLE_LICENSE=${PROJECT_SOURCE_DIR}/examples/sample-walker/LICENSE.txt -DOUTPUT=${copyright}
          -P ${ORVO_PACKAGING_DIR}/assemble_copyright.cmake
  DEPENDS ${ORVO_PACKAGING_DIR}/copyright.in ${ORVO_PACKAGING_DIR}/assemble_copyright.cmake
          ${PROJECT_SOURCE_DIR}/examples/sample-walker/LICENSE.txt
  VERBATIM)
add_custom_target(orvo_character_package_files ALL DEPENDS ${man_page}.gz ${completion} ${changelog}.gz ${copyright})

# The command on the search path: a relative link, so that it also works in an unpacked tree.
file(MAKE_DIRECTORY ${ORVO_PACKAGE_BUILD_DIR}/bin)
file(CREATE_LINK ../${ORVO_TOOL_DIR}/orvo-character ${ORVO_PACKAGE_BUILD_DIR}/bin/orvo-character SYMBOLIC)

# --- Installation -----------------------------------------------------------------------------------------
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
install(TARGETS orvo-character RUNTIME DESTINATION ${ORVO_TOOL_DIR})
install(FILES ${ORVO_PACKAGE_BUILD_DIR}/bin/orvo-character DESTINATION bin)
# The pinned builds go in byte for byte (install(PROGRAMS) never strips): their digests are checked at every use.
install(PROGRAMS ${PROJECT_BINARY_DIR}/validators/gltf_validator DESTINATION ${ORVO_TOOL_DIR}/validators)
install(FILES ${PROJECT_BINARY_DIR}/validators/gltf_validator.manifest.json DESTINATION ${ORVO_TOOL_DIR}/validators)
install(PROGRAMS ${PROJECT_BINARY_DIR}/helpers/orvo-character-lod DESTINATION ${ORVO_TOOL_DIR}/helpers)
install(FILES ${man_page}.gz DESTINATION share/man/man1)
install(FILES ${completion} DESTINATION share/bash-completion/completions RENAME orvo-character)
install(FILES ${copyright} ${changelog}.gz DESTINATION share/doc/orvo-character)
install(FILES ${PROJECT_SOURCE_DIR}/examples/sample-walker.orvochar DESTINATION ${ORVO_EXAMPLES_DIR})

# --- The Debian package -----------------------------------------------------------------------------------
# The first line of the description file is the summary, the rest the long description.
file(READ ${ORVO_PACKAGING_DIR}/description description)
string(FIND "${description}" "\n" end_of_summary)
string(SUBSTRING "${description}" 0 ${end_of_summary} summary)
math(EXPR end_of_summary "${end_of_summary} + 1")
string(SUBSTRING "${description}" ${end_of_summary} -1 description)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvo-character)
set(CPACK_PACKAGE_VERSION ${ORVO_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "${ORVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${summary}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${ORVO_PACKAGE_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries come from dpkg-shlibdeps over the packaged executables; node runs both pinned scripts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS nodejs)
# Strips the installed targets (the tool); the pinned builds are installed as programs and never stripped.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
