# CTest fixture of the tests that load the English pack: fails, saying how to make it, when the
# build tree has no built pack. Run as cmake -DSTAMP=<file> -DBUILD=<build tree> -P <this file>.
if(NOT EXISTS "${STAMP}")
  message(FATAL_ERROR "The English pack is not built in ${BUILD}/lang/english: "
                      "cmake --build ${BUILD} --target english_pack")
endif()
