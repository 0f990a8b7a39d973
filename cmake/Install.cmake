# Installation as any Linux tool: `cmake --install build [--prefix DIR]` puts
# the binary into bin/ and the manual page into share/man/man1/;
# after a build, `cpack --config build/CPackConfig.cmake` builds a .deb whose dependencies
# dpkg-shlibdeps reads from the libraries the binary links.
include(GNUInstallDirs)
# Packaging takes what the build made; it does not rebuild the whole tree
# first (the package test runs while other tests use that tree).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS arkvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  return()
endif()
install(FILES ${CMAKE_SOURCE_DIR}/doc/arkvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME arkvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "arkvane developers <arkvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lists and extracts the entries of Runes of Magic FDB archives")
set(CPACK_PACKAGE_DESCRIPTION
    "Images are completed into TGA, DDS and BMP files, game tables converted to CSV\n or SQLite scripts and string tables to text or SQL.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
