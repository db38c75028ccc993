# What `cmake --install` puts where, and the .deb that `make package` builds
# with CPack. The window finds its icon in share/tabvane beside bin/.
include(GNUInstallDirs)

if(TABVANE_GUI)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/tabvane.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/hicolor/${size}x${size}/apps/tabvane.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
# The manual page names the project version.
configure_file(${CMAKE_SOURCE_DIR}/docs/tabvane-cli.1.in ${CMAKE_BINARY_DIR}/docs/tabvane-cli.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/docs/tabvane-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/NOTICE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tabvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the tabvane developers")
set(CPACK_PACKAGE_CONTACT "tabvane developers <tabvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compare sheets of two .xlsx workbooks and write a review workbook")
set(CPACK_PACKAGE_DESCRIPTION
    "tabvane lines up the rows of sheet pairs of two .xlsx workbooks, exactly or by similarity, and writes a review workbook: a summary sheet for sign-off and one detail sheet per pair with every changed cell marked. tabvane is the desktop window; tabvane-cli runs the same comparison for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends: from the linked libraries (dpkg-shlibdeps)
set(CPACK_STRIP_FILES ON)
include(CPack)
