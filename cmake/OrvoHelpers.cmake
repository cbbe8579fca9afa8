# Shared build settings for every target of the project.
set(ORVO_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wnon-virtual-dtor
                  -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wdouble-promotion
                  -Wformat=2 -Wimplicit-fallthrough)

function(orvo_target_settings target)
  target_compile_options(${target} PRIVATE ${ORVO_WARNINGS})
  if(ORVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(ORVO_SANITIZE OR ORVO_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all)
  endif()
  if(ORVO_BUILD_FUZZ)
    # Coverage for libFuzzer in every library; only the fuzz targets link its driver.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# orvo_add_library(NAME [DEPS ...]): one static library per subsystem, built from every source file
# of its folder and the folders below it, so that a new concern is a new file and nothing else.
function(orvo_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A subsystem whose first file has not landed yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  orvo_target_settings(${name})
endfunction()

# orvo_add_test_folder(LIBRARY): one test executable per *_test.cpp file of the folder.
function(orvo_add_test_folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  # The folder's own test helpers are compiled once and shared by its test programs.
  set(folder_support "")
  if(support)
    set(folder_support ${folder}_test_support)
    add_library(${folder_support} STATIC ${support})
    target_link_libraries(${folder_support} PUBLIC ${ARG_LIBS} orvo_test_support GTest::gtest GTest::gmock)
    orvo_target_settings(${folder_support})
  endif()
  foreach(test_source ${tests})
    get_filename_component(stem ${test_source} NAME_WE)
    set(target ${folder}_${stem})
    add_executable(${target} ${test_source})
    target_link_libraries(${target} PRIVATE ${folder_support} ${ARG_LIBS} orvo_test_support GTest::gtest GTest::gtest_main GTest::gmock)
    orvo_target_settings(${target})
    # The test support library carries the corpus, source and build paths.
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
