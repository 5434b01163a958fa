# Locates the Debian packages norvik builds with (scripts/install-deps installs them).

find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS regex filesystem system)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3.9 REQUIRED)

find_path(UTF8CPP_INCLUDE_DIR utf8.h PATH_SUFFIXES utf8cpp REQUIRED)
add_library(norvik_utf8cpp INTERFACE)
target_include_directories(norvik_utf8cpp SYSTEM INTERFACE "${UTF8CPP_INCLUDE_DIR}")

find_path(OPENFST_INCLUDE_DIR fst/fstlib.h REQUIRED)
find_library(OPENFST_LIBRARY fst REQUIRED)
add_library(norvik_openfst INTERFACE)
target_include_directories(norvik_openfst SYSTEM INTERFACE "${OPENFST_INCLUDE_DIR}")
target_link_libraries(norvik_openfst INTERFACE "${OPENFST_LIBRARY}" ${CMAKE_DL_LIBS})

# Some benchmarks reuse the test fixtures, so they need GoogleTest too.
if(NORVIK_BUILD_TESTS OR NORVIK_BUILD_BENCHMARKS)
  find_package(GTest REQUIRED)
endif()
if(NORVIK_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
