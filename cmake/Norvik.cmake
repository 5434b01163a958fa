# Helpers that give every subsystem folder the same shape: one static library of the folder's
# sources, one GoogleTest binary of its tests/*_test.cc.

set(NORVIK_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/jov/cpp")

# norvik_library(<target> [DEPS <targets>...] [SOURCES <extra>...])
# Builds every *.cc of the current folder into a static, position-independent library that
# libnorvik takes whole. Library code includes headers from the jov/cpp root ("util/options.h").
function(norvik_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cc")
  add_library(${target} STATIC ${sources} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC "${NORVIK_SOURCE_ROOT}")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  target_compile_definitions(${target} PRIVATE NORVIK_BUILDING_LIBRARY)
  set_property(GLOBAL APPEND PROPERTY NORVIK_LIBRARIES ${target})
endfunction()

# norvik_tests(<target> [DEPS <targets>...] [LABELS <labels>...])
# One test binary for the folder's tests/*_test.cc; tests find their data through
# NORVIK_TEST_DATA_DIR (the folder's tests/data) and NORVIK_TEST_TMP_DIR, never the current folder.
function(norvik_tests target)
  if(NOT NORVIK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc")
  add_executable(${target} ${sources})
  if(NORVIK_SANITIZE)
    target_sources(${target} PRIVATE "${NORVIK_SOURCE_ROOT}/testing/sanitizer_options.cc")
    set_source_files_properties("${NORVIK_SOURCE_ROOT}/testing/sanitizer_options.cc" PROPERTIES
      COMPILE_DEFINITIONS "NORVIK_LSAN_SUPPRESSIONS=\"${PROJECT_SOURCE_DIR}/cmake/lsan.supp\"")
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  set(tmp "${CMAKE_CURRENT_BINARY_DIR}/${target}.tmp")
  file(MAKE_DIRECTORY "${tmp}")
  target_compile_definitions(${target} PRIVATE
    NORVIK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    NORVIK_TEST_TMP_DIR="${tmp}"
    NORVIK_LIBRARY_FILE="$<TARGET_FILE:norvik>")
  if(ARG_LABELS)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120)
  endif()
endfunction()
