# Helpers that give every subsystem folder the same shape: one static library of the folder's
# sources, one GoogleTest binary of its tests/*_test.cc.

set(NORVIK_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/jov/cpp")
set(NORVIK_THIRD_PARTY_TARGETS norvik_openfst norvik_utf8cpp norvik_external)

# Include root and third-party requirements shared by every subsystem's objects.
add_library(norvik_external INTERFACE)
target_include_directories(norvik_external INTERFACE "${NORVIK_SOURCE_ROOT}")

# norvik_library(<target> [DEPS <targets>...] [SOURCES <extra>...])
# Builds every *.cc of the current folder once, as the object library <target>_objects, and
# packs the objects into the static library <target> that tests and programs link. libnorvik
# takes the objects themselves, so nothing needs whole-archive linking. Library code includes
# headers from the jov/cpp root ("util/options.h").
function(norvik_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  set(internal)
  set(external)
  foreach(dep ${ARG_DEPS})
    if(dep MATCHES "^norvik_" AND NOT dep IN_LIST NORVIK_THIRD_PARTY_TARGETS)
      list(APPEND internal ${dep})
    else()
      list(APPEND external ${dep})
    endif()
  endforeach()
  # Subsystems depend on each other in cycles, which CMake allows between static libraries
  # only; the objects therefore take their compile requirements from norvik_external, which
  # gathers every subsystem's third-party dependencies, and never from a sibling library.
  target_link_libraries(norvik_external INTERFACE ${external})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cc")
  add_library(${target}_objects OBJECT ${sources} ${ARG_SOURCES})
  target_link_libraries(${target}_objects PUBLIC norvik_external)
  target_compile_definitions(${target}_objects PRIVATE NORVIK_BUILDING_LIBRARY)
  add_library(${target} STATIC $<TARGET_OBJECTS:${target}_objects>)
  target_link_libraries(${target} PUBLIC norvik_external ${internal} ${external})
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
