# What `cmake --install` lays out, and the Debian packages made from it (`cpack -G DEB`).
# Components: cli (the quern tool), launcher (Tarsel), dev (library, headers, CMake and
# pkg-config files).
include(CMakePackageConfigHelpers)

set(QUERN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quern)

install(TARGETS quern-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
install(FILES docs/man/quern.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES dist/quern.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME quern COMPONENT cli)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quern RENAME copyright COMPONENT cli)

if(TARGET tarsel)
  install(TARGETS tarsel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT launcher)
  # The desktop's entry, icon and manual page are Linux's; tarsel.exe carries its own icon.
  if(NOT WIN32)
    install(FILES docs/man/tarsel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT launcher)
    install(FILES dist/tarsel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
      COMPONENT launcher)
    install(FILES dist/tarsel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
      COMPONENT launcher)
  endif()
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarsel RENAME copyright
    COMPONENT launcher)
endif()

install(TARGETS quern EXPORT quernTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT cli NAMELINK_COMPONENT dev)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libquern-dev RENAME copyright
  COMPONENT dev)

# The public surface: the headers in include/quern/ and nothing of the engine behind them.
file(GLOB QUERN_TOP_HEADERS CONFIGURE_DEPENDS include/quern/*.h)
install(FILES ${QUERN_TOP_HEADERS} ${PROJECT_BINARY_DIR}/include/quern/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quern COMPONENT dev)

# find_package(quern) gives quern::quern.
install(EXPORT quernTargets NAMESPACE quern:: DESTINATION ${QUERN_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/quernConfig.cmake.in ${PROJECT_BINARY_DIR}/quernConfig.cmake
  INSTALL_DESTINATION ${QUERN_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quernConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quernConfig.cmake ${PROJECT_BINARY_DIR}/quernConfigVersion.cmake
  DESTINATION ${QUERN_CMAKE_DIR} COMPONENT dev)

# A static libquern that uses ISA-L needs it in its host too: find_dependency(ISAL) looks for it
# with the same module.
if(QUERN_USE_ISAL AND NOT BUILD_SHARED_LIBS)
  install(FILES cmake/FindISAL.cmake DESTINATION ${QUERN_CMAKE_DIR} COMPONENT dev)
endif()

# pkg-config: a static libquern needs zlib (and ISA-L) at link time, a shared one does not pass
# them on. ISA-L found without its pkg-config file goes in as a plain -l.
set(QUERN_PC_MODULES zlib)
set(QUERN_PC_LIBS "")
if(QUERN_USE_ISAL)
  if(PC_ISAL_FOUND)
    string(APPEND QUERN_PC_MODULES " libisal")
  else()
    get_filename_component(isal_dir "${ISAL_LIBRARY}" DIRECTORY)
    set(QUERN_PC_LIBS " -L${isal_dir} -lisal")
  endif()
endif()
set(QUERN_PC_PRIVATE_LIBS "")
if(BUILD_SHARED_LIBS)
  set(QUERN_PC_REQUIRES "Requires.private: ${QUERN_PC_MODULES}")
  set(QUERN_PC_PRIVATE_LIBS "${QUERN_PC_LIBS}")
  set(QUERN_PC_LIBS "")
else()
  set(QUERN_PC_REQUIRES "Requires: ${QUERN_PC_MODULES}")
endif()
file(RELATIVE_PATH QUERN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" QUERN_PC_TO_PREFIX "${QUERN_PC_TO_PREFIX}")
configure_file(cmake/quern.pc.in ${PROJECT_BINARY_DIR}/quern.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quern.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)

# Debian packages: quern (the tool), tarsel (the launcher), libquern-dev.
set(CPACK_PACKAGE_NAME quern)
set(CPACK_PACKAGE_VENDOR "The Tarsel and Quern developers")
set(CPACK_PACKAGE_CONTACT "The Tarsel and Quern developers <tarsel-quern@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BH and LHA archive engine, its command-line tool and launcher")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli dev)
if(TARGET tarsel)
  list(APPEND CPACK_COMPONENTS_ALL launcher)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME quern)
set(CPACK_DEBIAN_CLI_DESCRIPTION
  "command-line tool for BH and LHA archives\n quern identifies archives of 35 types and extracts BH and LHA archives\n safely; it also writes BH archives.")
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME tarsel)
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_LAUNCHER_DESCRIPTION
  "course-material launcher\n Tarsel shows a menu of the materials on a distribution medium, unpacks\n the chosen one and starts the program inside.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquern-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The tool and the launcher get libisal2 from the shared-library dependencies of their binaries.
set(QUERN_DEB_DEV_DEPENDS "zlib1g-dev")
if(QUERN_USE_ISAL)
  string(APPEND QUERN_DEB_DEV_DEPENDS ", libisal-dev")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${QUERN_DEB_DEV_DEPENDS}")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "BH and LHA archive engine (development files)\n Quern reads BH and LHA archives: C++20 headers, the library, CMake\n package and pkg-config file.")
if(BUILD_SHARED_LIBS)
  # The headers and the link name need the library itself.
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "quern (= ${PROJECT_VERSION}), ${QUERN_DEB_DEV_DEPENDS}")
endif()
include(CPack)
