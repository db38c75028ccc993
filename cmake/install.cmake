# What `cmake --install` puts where, and the .deb that `make package` builds
# with CPack. The window finds its icon in share/tabvane beside bin/.
include(GNUInstallDirs)

set(TABVANE_MAINTAINER "tabvane developers <tabvane@example.org>" CACHE STRING
    "Name and address of the package's maintainer (the .deb's Maintainer field, changelog, copyright)")

if(TABVANE_GUI)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/tabvane.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/hicolor/${size}x${size}/apps/tabvane.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# Files configured from docs/ and resources/debian/ into the build folder and
# compressed as Debian wants them (gzip -9n: no name, no time stamp, so the
# same input gives the same bytes). Without gzip (Windows) they are not made.
find_program(TABVANE_GZIP gzip)
function(tabvane_gzipped source name destination)
  if(NOT TABVANE_GZIP)
    return()
  endif()
  configure_file(${source} ${CMAKE_BINARY_DIR}/docs/${name} @ONLY)
  execute_process(COMMAND ${TABVANE_GZIP} -9n -c ${CMAKE_BINARY_DIR}/docs/${name}
                  OUTPUT_FILE ${CMAKE_BINARY_DIR}/docs/${name}.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_BINARY_DIR}/docs/${name}.gz DESTINATION ${destination})
endfunction()

# The manual pages name the project version.
tabvane_gzipped(${CMAKE_SOURCE_DIR}/docs/tabvane-cli.1.in tabvane-cli.1 ${CMAKE_INSTALL_MANDIR}/man1)
if(TABVANE_GUI)
  tabvane_gzipped(${CMAKE_SOURCE_DIR}/docs/tabvane.1.in tabvane.1 ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# The package's history, in the Debian changelog format of a native package.
tabvane_gzipped(${CMAKE_SOURCE_DIR}/resources/debian/changelog.in changelog ${CMAKE_INSTALL_DOCDIR})
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/copyright.in ${CMAKE_BINARY_DIR}/docs/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/docs/copyright ${CMAKE_SOURCE_DIR}/README.md
              ${CMAKE_SOURCE_DIR}/NOTICE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tabvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the tabvane developers")
set(CPACK_PACKAGE_CONTACT "${TABVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TABVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compare sheets of two .xlsx workbooks and write a review workbook")
# The extended description, in lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "tabvane lines up the rows of sheet pairs of two .xlsx workbooks, exactly or by
similarity, and writes a review workbook: a summary sheet for sign-off and one
detail sheet per pair with every changed cell marked. tabvane is the desktop
window; tabvane-cli runs the same comparison for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends: from the linked libraries (dpkg-shlibdeps)
set(CPACK_STRIP_FILES ON)
include(CPack)
