# Writes the package's machine-readable copyright file: the template with the sample character's licence
# text, taken from the sample's own LICENSE.txt (the part below its line of dashes), in the file format's
# continuation-line form.
#
# Inputs: TEMPLATE, SAMPLE_LICENSE, OUTPUT.
file(READ "${SAMPLE_LICENSE}" sample)
string(REGEX MATCH "\n-----+\n(.*)$" found "${sample}")
if(NOT found)
  message(FATAL_ERROR "${SAMPLE_LICENSE} has no licence text below a line of dashes")
endif()
string(STRIP "${CMAKE_MATCH_1}" text)
# Semicolons would split the text into list items below: they stand aside as a control character meanwhile.
string(ASCII 1 semicolon)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(formatted "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" stripped)
  if(stripped STREQUAL "")
    string(APPEND formatted " .\n")
  else()
    string(APPEND formatted " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" formatted "${formatted}")
string(REPLACE "${semicolon}" ";" formatted "${formatted}")

file(READ "${TEMPLATE}" template)
string(REPLACE "@SAMPLE_LICENSE_TEXT@" "${formatted}" copyright "${template}")
file(WRITE "${OUTPUT}" "${copyright}")
