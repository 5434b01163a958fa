# The Python interpreter the two extension modules are built for and their tests run with:
# Debian's /usr/bin/python3, whatever python3 comes first on PATH (an interpreter of another
# build would load modules compiled against other headers).
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the Python modules are built for")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(Python3 COMPONENTS Development.Module Development.Embed)
find_package(pybind11 2.6 CONFIG QUIET)

if(Python3_Development.Module_FOUND AND pybind11_FOUND)
  set(NORVIK_PYTHON ON)
else()
  set(NORVIK_PYTHON OFF)
  message(STATUS "Python modules not built: python3-dev or pybind11-dev missing")
endif()

# The interpreter's shared library, by its soname: a host program that does not link it loads it
# before it opens the Python plugin, so the plugin's Python symbols resolve.
set(NORVIK_PYTHON_LIBRARY_SONAME "")
if(NORVIK_PYTHON AND Python3_Development.Embed_FOUND)
  foreach(lib ${Python3_LIBRARIES})
    if(lib MATCHES "libpython[0-9.]+\\.so")
      get_filename_component(real "${lib}" REALPATH)
      get_filename_component(name "${real}" NAME)
      string(REGEX REPLACE "^(libpython[0-9.]+\\.so\\.[0-9]+).*" "\\1" NORVIK_PYTHON_LIBRARY_SONAME "${name}")
    endif()
  endforeach()
endif()

# Where the Python package is laid out in the build tree, as it is installed: the two modules
# in norvik/package/lib, the folder that is also the plugin folder (NORVIK_PLUGIN_DIR) and an
# entry of the interpreter's path.
set(NORVIK_PYTHON_STAGE "${PROJECT_BINARY_DIR}/python")
set(NORVIK_PYTHON_MODULE_DIR "${NORVIK_PYTHON_STAGE}/norvik/package/lib")

# The sanitizer runtime a plain interpreter must preload to load sanitized modules.
set(NORVIK_PYTHON_PRELOAD "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (NORVIK_SANITIZE OR NORVIK_TSAN))
  if(NORVIK_TSAN)
    set(runtime libclang_rt.tsan-x86_64.so)
  else()
    set(runtime libclang_rt.asan-x86_64.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE NORVIK_PYTHON_PRELOAD OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# The site-packages folder the package installs into, under the prefix, and its module folder.
# The folder is relative to the install prefix, so `--prefix P` keeps the package under P too;
# with the default prefix /usr/local it is the interpreter's own site folder for local packages
# (the Debian package, under /usr, names lib/python3/dist-packages).
set(NORVIK_PYTHON_SITE "lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages"
    CACHE STRING "The site-packages folder the Python package installs into, under the prefix")
set(NORVIK_PYTHON_INSTALL_DIR "${NORVIK_PYTHON_SITE}/norvik/package/lib")
# The installed library's folder (lib/ under the prefix) seen from the installed modules.
file(RELATIVE_PATH NORVIK_PYTHON_TO_LIB "/${NORVIK_PYTHON_INSTALL_DIR}" "/lib")

# The modules use the one installed library, lib/ under the prefix, and the build tree's lib/
# (four folders up from python/norvik/package/lib) before; "$ORIGIN" serves the plugin module
# when the engine opens it through its link in lib/.
# norvik_python_module(target module_name SOURCES ...): an extension module named module_name
# for the interpreter above, in the build tree's lib/ folder.
function(norvik_python_module target module_name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  pybind11_add_module(${target} MODULE NO_EXTRAS ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${module_name}
                        LIBRARY_OUTPUT_DIRECTORY "${NORVIK_PYTHON_MODULE_DIR}"
                        BUILD_WITH_INSTALL_RPATH ON
                        INSTALL_RPATH
                        "$ORIGIN:$ORIGIN/../../../../lib:$ORIGIN/${NORVIK_PYTHON_TO_LIB}")
endfunction()

# norvik_pytest(name folder [LABELS ...] [DEPENDS targets]): the pytest files of folder as one
# CTest entry, run with the interpreter above over the build tree's package and pack.
function(norvik_pytest name folder)
  if(NOT NORVIK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LABELS;FIXTURES" ${ARGN})
  set(env
      "PYTHONPATH=${NORVIK_PYTHON_STAGE}:${NORVIK_PYTHON_MODULE_DIR}"
      "PYTHONDONTWRITEBYTECODE=1"
      "NORVIK_PLUGIN_DIR=${NORVIK_PYTHON_MODULE_DIR}"
      "NORVIK_DURPAK=${PROJECT_BINARY_DIR}/lang/english"
      "NORVIK_TEST_BUILD=${PROJECT_BINARY_DIR}"
      "NORVIK_TEST_SOURCE=${PROJECT_SOURCE_DIR}"
      "NORVIK_PYTHON=${Python3_EXECUTABLE}"
      "NORVIK_CMAKE=${CMAKE_COMMAND}")
  if(NORVIK_PYTHON_PRELOAD)
    # The interpreter itself leaks by design and is not instrumented.
    list(APPEND env "LD_PRELOAD=${NORVIK_PYTHON_PRELOAD}"
         "ASAN_OPTIONS=detect_leaks=0:detect_odr_violation=0:alloc_dealloc_mismatch=0")
  endif()
  add_test(NAME ${name}
           COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider "${folder}")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
endfunction()
