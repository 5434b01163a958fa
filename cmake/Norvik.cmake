# Helpers that give every subsystem folder the same shape: one static library of the folder's
# sources, one GoogleTest binary of its tests/*_test.cc.

set(NORVIK_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/jov/cpp")
# Include root shared by every subsystem's code: library code includes headers from the
# jov/cpp root ("util/options.h").
add_library(norvik_headers INTERFACE)
# The client layer's headers (cpp/inc, "qel/exception.h") are seen too: the library raises
# plugin errors with them.
target_include_directories(norvik_headers INTERFACE "${NORVIK_SOURCE_ROOT}"
                                                    "${PROJECT_SOURCE_DIR}/cpp/inc")

# norvik_library(<target> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# Builds every *.cc of the current folder once, as the object library <target>_objects, and
# packs the objects into the static library <target> that tests and programs link. libnorvik
# takes the objects themselves, so nothing needs whole-archive linking. DEPS are what the
# folder's headers need (the libraries below it in the layer graph and the third-party
# packages its headers include), PRIVATE_DEPS what only its sources need. The layer graph is
# acyclic (scripts/check-layers checks it), so every library names only what it uses.
# A folder without sources yet gives a header-only INTERFACE library.
function(norvik_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cc")
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE norvik_headers ${ARG_DEPS})
    return()
  endif()
  add_library(${target}_objects OBJECT ${sources})
  target_link_libraries(${target}_objects PUBLIC norvik_headers ${ARG_DEPS}
                        PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_definitions(${target}_objects PRIVATE NORVIK_BUILDING_LIBRARY)
  add_library(${target} STATIC $<TARGET_OBJECTS:${target}_objects>)
  target_link_libraries(${target} PUBLIC norvik_headers ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY NORVIK_LIBRARIES ${target})
endfunction()

# norvik_tests(<target> [DEPS <targets>...] [LABELS <labels>...] [FIXTURES <fixtures>...])
# One test binary for the folder's tests/*_test.cc; tests find their data through
# NORVIK_TEST_DATA_DIR (the folder's tests/data) and NORVIK_TEST_TMP_DIR, never the current folder.
# FIXTURES names the CTest fixtures (tests that build data first) every test of it requires.
function(norvik_tests target)
  if(NOT NORVIK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;FIXTURES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc")
  if(NOT sources)
    return()
  endif()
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
    NORVIK_TEST_SOURCE_ROOT="${NORVIK_SOURCE_ROOT}"
    NORVIK_TEST_TMP_DIR="${tmp}"
    NORVIK_PROJECT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NORVIK_LIBRARY_FILE="$<TARGET_FILE:norvik>")
  set(properties)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_FIXTURES)
    list(APPEND properties FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if(properties)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120)
  endif()
endfunction()
