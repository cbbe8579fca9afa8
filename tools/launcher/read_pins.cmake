# orvo_read_pin(OUT FILE NAME): the value of `inline constexpr std::string_view NAME = "value";` in FILE.
# The C++ headers are the one source of the pinned values; the build only reads them.
function(orvo_read_pin out file name)
  file(READ "${file}" text)
  string(REGEX MATCH "std::string_view ${name} =[ \t\r\n]*\"([^\"]*)\"" found "${text}")
  if(NOT found)
    message(FATAL_ERROR "${name} is not defined as a string literal in ${file}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
