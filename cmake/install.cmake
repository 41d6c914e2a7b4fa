# Install rules and the Debian package (make install, make package).
#
# Layout under the prefix (freedesktop conventions):
#   bin/tavrin, bin/tavrin-cli
#   share/tavrin/TAVRIN10.HLP              help library; the program looks
#                                          beside itself first, then in
#                                          ../share/tavrin (resources/help_library.h)
#   share/applications/tavrin.desktop
#   share/icons/hicolor/<n>x<n>/apps/tavrin.png, .../scalable/apps/tavrin.svg
include(GNUInstallDirs)

if(TARGET tavrin)
  install(TARGETS tavrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET tavrin-cli)
  install(TARGETS tavrin-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET tavrin_help)
  get_target_property(_tavrin_hlp tavrin_help TAVRIN_HELP_LIBRARY)
  install(FILES ${_tavrin_hlp} DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrin)
endif()
# Desktop entry and icons only go with the desktop program.
if(TARGET tavrin_icons)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/tavrin.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  get_target_property(_tavrin_icon_dir tavrin_icons TAVRIN_ICON_DIR)
  get_target_property(_tavrin_icon_sizes tavrin_icons TAVRIN_ICON_SIZES)
  get_target_property(_tavrin_icon_svg tavrin_icons TAVRIN_ICON_SVG)
  foreach(size IN LISTS _tavrin_icon_sizes)
    install(FILES ${_tavrin_icon_dir}/tavrin-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME tavrin.png)
  endforeach()
  install(FILES ${_tavrin_icon_svg}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Debian package: cpack -G DEB in the build directory (make package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrin developers")
set(CPACK_PACKAGE_CONTACT "Tavrin developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "undelete echomail in Squish bases / gelöschte Echomail wiederherstellen")
# One line per line of the control file; CPack indents them and turns the
# empty line into the paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Tavrin lists the deleted messages of the Squish echomail areas of a FidoNet
system, previews them, undeletes the ones chosen and packs areas after
making backups of their data and index files. The package holds the
desktop program (Qt 6) with its German help and the command-line tool
tavrin-cli for headless servers.

Tavrin listet die gelöschten Mails der Squish-Echomail-Areas eines
FidoNet-Systems auf, zeigt sie in einer Vorschau, holt ausgewählte Mails zurück
und packt Areas, nachdem es Sicherungen der Daten- und der Indexdatei
angelegt hat.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tavrin developers")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries (and libc, libstdc++) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
