# What `cmake --install` puts under its prefix, and the Debian package made of the same tree:
#   bin/                      the programs (nvk, nvkc, tlex), which find lib/ beside them
#   lib/libnorvik.so.X.Y.Z    the library, SONAME libnorvik.so.X, and the development link
#   include/norvik/           the C interface (api/jov_api.h), the client headers (qel/) and
#                             norvik_version.h
#   lib/cmake/norvik/         find_package(norvik): norvik::norvik and norvik::client
#   lib/pkgconfig/norvik.pc   pkg-config --cflags --libs norvik
#   share/norvik/durpak/      the English pack and the compiled sample domain
#   durpak -> share/norvik/durpak
# The engine's default data path is "durpak" under its root, the folder above lib/ (or above
# bin/ for the programs); the link makes the shared data folder that path.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NORVIK_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/norvik/durpak")
# Fixed names rather than the multiarch library folder: the root is the library folder's
# parent, so the library must sit one level under the prefix.
set(NORVIK_INSTALL_LIBDIR "lib")

set_target_properties(norvik PROPERTIES INSTALL_RPATH "")
install(TARGETS norvik
        LIBRARY DESTINATION "${NORVIK_INSTALL_LIBDIR}" COMPONENT runtime
                NAMELINK_COMPONENT development)

# A prefix outside the loader's search path needs the programs to find lib/ beside them; the
# Debian package (under /usr) needs no search path of its own.
option(NORVIK_INSTALL_RPATH "Installed programs find the library through $ORIGIN/../lib" ON)
foreach(program nvk nvkc tlex)
  if(TARGET ${program})
    if(NORVIK_INSTALL_RPATH)
      set_target_properties(${program} PROPERTIES
                            INSTALL_RPATH "$ORIGIN/../${NORVIK_INSTALL_LIBDIR}")
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
  endif()
endforeach()

install(FILES "${PROJECT_SOURCE_DIR}/jov/cpp/api/jov_api.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/norvik/api" COMPONENT development)
install(FILES "${PROJECT_BINARY_DIR}/generated/norvik_version.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/norvik" COMPONENT development)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/cpp/inc/qel"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/norvik" COMPONENT development
        FILES_MATCHING PATTERN "*.h" PATTERN "tests" EXCLUDE)

set(config_dir "${NORVIK_INSTALL_LIBDIR}/cmake/norvik")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/install/norvikConfig.cmake.in"
                              "${PROJECT_BINARY_DIR}/install/norvikConfig.cmake"
                              INSTALL_DESTINATION "${config_dir}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/install/norvikConfigVersion.cmake"
                                 VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/install/norvikConfig.cmake"
              "${PROJECT_BINARY_DIR}/install/norvikConfigVersion.cmake"
        DESTINATION "${config_dir}" COMPONENT development)

configure_file("${PROJECT_SOURCE_DIR}/cmake/install/norvik.pc.in"
               "${PROJECT_BINARY_DIR}/install/norvik.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/install/norvik.pc"
        DESTINATION "${NORVIK_INSTALL_LIBDIR}/pkgconfig" COMPONENT development)

# The language data the build made: the pack's files (not its build stamp) and the domain.
if(TARGET english_pack)
  install(DIRECTORY "${PROJECT_BINARY_DIR}/lang/english/" DESTINATION "${NORVIK_INSTALL_DATADIR}"
          COMPONENT data PATTERN "pack.stamp" EXCLUDE)
endif()
if(TARGET english_sample_domain)
  install(FILES "${PROJECT_BINARY_DIR}/domains/english-sample.dom"
                "${PROJECT_BINARY_DIR}/domains/english-sample.dom_info"
          DESTINATION "${NORVIK_INSTALL_DATADIR}" COMPONENT data)
endif()
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/durpak\")
  if(NOT EXISTS \"\${link}\" AND NOT IS_SYMLINK \"\${link}\")
    message(STATUS \"Installing: \${link}\")
    file(CREATE_LINK \"${NORVIK_INSTALL_DATADIR}\" \"\${link}\" SYMBOLIC)
  endif()" COMPONENT data)

set(changelog "${PROJECT_BINARY_DIR}/install/changelog.gz")
add_custom_command(OUTPUT "${changelog}"
                   COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/cmake/install/changelog" > "${changelog}"
                   DEPENDS "${PROJECT_SOURCE_DIR}/cmake/install/changelog")
add_custom_target(norvik_changelog ALL DEPENDS "${changelog}")
install(FILES "${PROJECT_SOURCE_DIR}/cmake/install/copyright" "${changelog}"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT runtime)

# The Debian package (`make package`): the same tree under /usr.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "norvik")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "norvik developers <norvik@users.noreply.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rule-driven natural-language analysis engine")
set(CPACK_PACKAGE_DESCRIPTION
    "norvik tokenizes text, looks words up in lexicon transducers, tags parts of
speech and runs compiled rule domains that add concepts, printing the document
as JSON. This package holds the library, the programs, the headers, the
English language pack and a sample domain.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file names the library by hand, with the version this package provides.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
file(WRITE "${PROJECT_BINARY_DIR}/install/shlibs"
     "libnorvik ${PROJECT_VERSION_MAJOR} norvik (>= ${PROJECT_VERSION})\n")
if(NORVIK_PYTHON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}.999)")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The loader's cache is refreshed by dpkg's trigger once per transaction.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/install/triggers"
                                      "${PROJECT_BINARY_DIR}/install/shlibs")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)

# A user's view of the install and the package: built against the installed tree alone.
if(NORVIK_BUILD_TESTS AND TARGET english_pack AND TARGET english_sample_domain AND NOT NORVIK_TSAN)
  norvik_program_flags(consumer_flags consumer_c_libs)
  add_test(NAME install_check
           COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/install/check-install"
                   "${PROJECT_BINARY_DIR}" "${PROJECT_BINARY_DIR}/install-check"
                   --cc "${CMAKE_C_COMPILER}" --cxx "${CMAKE_CXX_COMPILER}"
                   "--flags=${consumer_flags}" "--c-libs=${consumer_c_libs}")
  add_test(NAME package_check
           COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/install/check-install"
                   --package "${PROJECT_BINARY_DIR}" "${PROJECT_BINARY_DIR}/package-check")
  set_tests_properties(install_check package_check PROPERTIES
                       LABELS slow FIXTURES_REQUIRED english_pack RESOURCE_LOCK install_tree
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
endif()
