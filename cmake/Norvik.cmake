# Helpers that give every subsystem folder the same shape: one static library of the folder's
# sources, one GoogleTest binary of its tests/*_test.cc.

set(NORVIK_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/jov/cpp")
# Include root shared by every subsystem's code: library code includes headers from the
# jov/cpp root ("util/options.h").
add_library(norvik_headers INTERFACE)
# The client layer's headers (cpp/inc, "qel/exception.h") are seen too: the library raises
# plugin errors with them.
target_include_directories(norvik_headers INTERFACE "${NORVIK_SOURCE_ROOT}"
                                                    "${PROJECT_SOURCE_DIR}/cpp/inc"
                                                    "${PROJECT_BINARY_DIR}/generated")
configure_file("${PROJECT_SOURCE_DIR}/cmake/norvik_version.h.in"
               "${PROJECT_BINARY_DIR}/generated/norvik_version.h" @ONLY)

# The units that instantiate Spirit grammars take a minute and nearly 2 GB each to compile: they
# compile one at a time (a 2-core machine with 8 GB must never run two) and keep only the debug
# information for backtraces (-g1).
set_property(GLOBAL APPEND PROPERTY JOB_POOLS norvik_heavy=1)

# norvik_library(<target> [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [HEAVY <globs>...]
#                [FOLDERS <subfolders>...])
# Builds every *.cc of the current folder and of its FOLDERS (groups of files of the same layer)
# once, as the object library <target>_objects, and packs the objects into the static library
# <target> that tests and programs link. libnorvik
# takes the objects themselves, so nothing needs whole-archive linking. DEPS are what the
# folder's headers need (the libraries below it in the layer graph and the third-party
# packages its headers include), PRIVATE_DEPS what only its sources need. The layer graph is
# acyclic (scripts/check-layers checks it), so every library names only what it uses.
# HEAVY names the folder's sources (globs, such as grammar_*.cc) that go to the object library
# <target>_heavy_objects, compiled one at a time with light debug information.
# A folder without sources yet gives a header-only INTERFACE library.
function(norvik_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;HEAVY;FOLDERS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cc")
  foreach(folder ${ARG_FOLDERS})
    file(GLOB folder_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cc")
    list(APPEND sources ${folder_sources})
  endforeach()
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE norvik_headers ${ARG_DEPS})
    return()
  endif()
  set(heavy)
  foreach(pattern ${ARG_HEAVY})
    file(GLOB matched CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${pattern}")
    list(APPEND heavy ${matched})
  endforeach()
  set(object_libraries ${target}_objects)
  if(heavy)
    list(REMOVE_ITEM sources ${heavy})
    if(NOT sources)
      message(FATAL_ERROR "norvik_library(${target}): HEAVY matches every source of the folder")
    endif()
    add_library(${target}_heavy_objects OBJECT ${heavy})
    set_target_properties(${target}_heavy_objects PROPERTIES JOB_POOL_COMPILE norvik_heavy)
    target_compile_options(${target}_heavy_objects PRIVATE
                           $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
    list(APPEND object_libraries ${target}_heavy_objects)
  endif()
  add_library(${target}_objects OBJECT ${sources})
  set(objects)
  foreach(objects_target ${object_libraries})
    target_link_libraries(${objects_target} PUBLIC norvik_headers ${ARG_DEPS}
                          PRIVATE ${ARG_PRIVATE_DEPS})
    target_compile_definitions(${objects_target} PRIVATE NORVIK_BUILDING_LIBRARY)
    target_compile_options(${objects_target} PRIVATE ${NORVIK_FUZZ_COVERAGE})
    list(APPEND objects $<TARGET_OBJECTS:${objects_target}>)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY NORVIK_OBJECT_LIBRARIES ${object_libraries})
  add_library(${target} STATIC ${objects})
  target_link_libraries(${target} PUBLIC norvik_headers ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY NORVIK_LIBRARIES ${target})
endfunction()

# Test registration. By default every test binary is one CTest entry, run once in one process:
# a sanitised test image takes about a second to start, more than most cases take to run. Its
# log names every case it runs, so a failing one is named under --output-on-failure.
# NORVIK_TEST_PER_CASE=ON registers every case on its own instead (ctest -R 'Suite\.'), listed
# from the binary after each link. A ThreadSanitizer build registers only the binaries that
# hold a case matching NORVIK_TSAN_FILTER, each run with that filter, and builds only those
# (target norvik_tsan_tests), each from the test sources that define such a case.
if(NORVIK_TSAN)
  add_custom_target(norvik_tsan_tests)
  # The filter's positive patterns as one regular expression over "Suite.Name".
  string(REGEX REPLACE "-.*" "" _norvik_tsan_positive "${NORVIK_TSAN_FILTER}")
  if(_norvik_tsan_positive STREQUAL "")
    set(_norvik_tsan_positive "*")
  endif()
  set(_norvik_tsan_regex "${_norvik_tsan_positive}")
  foreach(c . + ^ $ "(" ")" | "[" "]")
    string(REPLACE "${c}" "\\${c}" _norvik_tsan_regex "${_norvik_tsan_regex}")
  endforeach()
  string(REPLACE "*" ".*" _norvik_tsan_regex "${_norvik_tsan_regex}")
  string(REPLACE "?" "." _norvik_tsan_regex "${_norvik_tsan_regex}")
  string(REPLACE ":" "|" _norvik_tsan_regex "${_norvik_tsan_regex}")
  set(NORVIK_TSAN_REGEX "^(${_norvik_tsan_regex})$")
endif()

# The sources that define a case whose "Suite.Name" matches NORVIK_TSAN_REGEX. Parameterised
# and typed cases are matched on their suite and name, without the prefix and parameter parts.
# The sources are configure dependencies, so a new case is seen.
function(_norvik_tsan_sources result)
  set(selected)
  foreach(source ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
    file(STRINGS "${source}" lines
         REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
    foreach(line ${lines})
      string(REGEX REPLACE "^[^(]*\\([ \t]*([A-Za-z0-9_]+)[ \t]*,[ \t]*([A-Za-z0-9_]+).*" "\\1.\\2"
             name "${line}")
      if(name MATCHES "${NORVIK_TSAN_REGEX}")
        list(APPEND selected "${source}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${result} ${selected} PARENT_SCOPE)
endfunction()

# _norvik_register_tests(<target> [LABELS ...] [FIXTURES ...] [SLOW <filter>] [TSAN])
# SLOW is a gtest filter (positive patterns, ':'-separated) of slow cases: they get an entry of
# their own, <target>_slow, labelled "slow", so `ctest -LE slow` is a quick loop. In a
# ThreadSanitizer build, only a binary marked TSAN is registered.
function(_norvik_register_tests target)
  cmake_parse_arguments(ARG "TSAN" "SLOW" "LABELS;FIXTURES" ${ARGN})
  set(properties)
  if(ARG_FIXTURES)
    list(APPEND properties FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if(NORVIK_TSAN)
    if(ARG_TSAN)
      add_dependencies(norvik_tsan_tests ${target})
      add_test(NAME ${target} COMMAND ${target} "--gtest_filter=${NORVIK_TSAN_FILTER}")
      set_tests_properties(${target} PROPERTIES LABELS "tsan" TIMEOUT 900 ${properties})
    endif()
    return()
  endif()
  set(labels ${ARG_LABELS})
  set(slow_labels ${ARG_LABELS} slow)
  list(REMOVE_DUPLICATES slow_labels)
  if(NORVIK_TEST_PER_CASE)
    # Named as GoogleTest names them (no printed parameter values): stable from build to build,
    # so CTest's stored timings apply, and usable as a --gtest_filter.
    set(quick_filter)
    if(ARG_SLOW)
      set(quick_filter TEST_FILTER "-${ARG_SLOW}")
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                           TEST_FILTER "${ARG_SLOW}"
                           PROPERTIES LABELS "${slow_labels}" ${properties})
    endif()
    if(labels)
      list(APPEND properties LABELS "${labels}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES ${quick_filter}
                         PROPERTIES ${properties})
    return()
  endif()
  set(quick_arguments)
  if(ARG_SLOW)
    set(quick_arguments "--gtest_filter=-${ARG_SLOW}")
    add_test(NAME ${target}_slow COMMAND ${target} "--gtest_filter=${ARG_SLOW}")
    set_tests_properties(${target}_slow PROPERTIES LABELS "${slow_labels}" TIMEOUT 900
                         ${properties})
  endif()
  add_test(NAME ${target} COMMAND ${target} ${quick_arguments})
  if(labels)
    list(APPEND properties LABELS "${labels}")
  endif()
  set_tests_properties(${target} PROPERTIES TIMEOUT 900 ${properties})
endfunction()

# norvik_tests(<target> [UNITY] [DEPS <targets>...] [LABELS <labels>...] [FIXTURES <fixtures>...]
#              [SLOW <gtest filter>] [SOURCES <files>...])
# One test binary for the folder's tests/*_test.cc (or the SOURCES given); tests find their data
# through NORVIK_TEST_DATA_DIR (the data/ folder beside the sources) and NORVIK_TEST_TMP_DIR,
# never the current folder. FIXTURES names the CTest fixtures (data made before the tests) every
# test of it requires; SLOW the slow cases, registered on their own with the label "slow".
function(norvik_tests target)
  if(NOT NORVIK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "UNITY" "SLOW" "DEPS;LABELS;FIXTURES;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources)
    foreach(source ${ARG_SOURCES})
      get_filename_component(source "${source}" ABSOLUTE)
      list(APPEND sources "${source}")
    endforeach()
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc")
  endif()
  if(NOT sources)
    return()
  endif()
  list(GET sources 0 first)
  get_filename_component(test_dir "${first}" DIRECTORY)
  # A ThreadSanitizer build compiles only the test sources it runs cases of.
  set(tsan)
  if(NORVIK_TSAN)
    _norvik_tsan_sources(tsan_sources ${sources})
    if(tsan_sources)
      set(sources ${tsan_sources})
      set(tsan TSAN)
    endif()
  endif()
  add_executable(${target} ${sources})
  # Test objects cost more to compile than the library, and most of it is debug information for
  # GoogleTest's generated code: -g1 keeps functions and line tables, so a failure or a sanitizer
  # report still names file and line. The library keeps full debug information.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
  # UNITY: the binary's test sources compile NORVIK_TEST_UNITY_BATCH at a time, as one
  # translation unit, so the templates and inline functions they share are compiled once per
  # batch, not once per file. Only for folders whose test files declare no clashing names.
  if(ARG_UNITY AND NORVIK_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${NORVIK_TEST_UNITY_BATCH})
  endif()
  if(NORVIK_SANITIZE)
    target_sources(${target} PRIVATE "${NORVIK_SOURCE_ROOT}/testing/sanitizer_options.cc")
    set_source_files_properties("${NORVIK_SOURCE_ROOT}/testing/sanitizer_options.cc" PROPERTIES
      COMPILE_DEFINITIONS "NORVIK_LSAN_SUPPRESSIONS=\"${PROJECT_SOURCE_DIR}/cmake/lsan.supp\""
      SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  set(tmp "${CMAKE_CURRENT_BINARY_DIR}/${target}.tmp")
  file(MAKE_DIRECTORY "${tmp}")
  target_compile_definitions(${target} PRIVATE
    NORVIK_TEST_DATA_DIR="${test_dir}/data"
    NORVIK_TEST_SOURCE_ROOT="${NORVIK_SOURCE_ROOT}"
    NORVIK_TEST_TMP_DIR="${tmp}"
    NORVIK_PROJECT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NORVIK_LIBRARY_FILE="$<TARGET_FILE:norvik>")
  _norvik_register_tests(${target} LABELS ${ARG_LABELS} FIXTURES ${ARG_FIXTURES}
                         SLOW "${ARG_SLOW}" ${tsan})
endfunction()

# norvik_program_flags(<flags> <c_libs>): what a program built outside this tree against the
# library needs: the sanitizer flags of a sanitised library (it leaves the sanitizer runtime to
# the program that loads it), and for a C program the C++ library that runtime's C++ part needs.
function(norvik_program_flags flags_var c_libs_var)
  set(flags "")
  set(c_libs "")
  if(NORVIK_SANITIZE)
    set(flags "-fsanitize=address,undefined")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      string(APPEND flags " -fsanitize-link-c++-runtime")
      set(c_libs "-lstdc++")
    endif()
  endif()
  set(${flags_var} "${flags}" PARENT_SCOPE)
  set(${c_libs_var} "${c_libs}" PARENT_SCOPE)
endfunction()
