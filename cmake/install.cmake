# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules and the Debian package (make install, make package).
#
# Layout under the prefix (freedesktop conventions); the package and
# make install put the same files there:
#   bin/tavrin, bin/tavrin-cli
#   share/tavrin/TAVRIN10.HLP              help library; the program looks
#                                          beside itself first, then in
#                                          ../share/tavrin (resources/help_library.h)
#   share/applications/<app id>.desktop
#   share/metainfo/<app id>.metainfo.xml   AppStream, the same id
#   share/icons/hicolor/<n>x<n>/apps/tavrin.png, .../scalable/apps/tavrin.svg
#   share/man/man1/tavrin.1.gz, tavrin-cli.1.gz
#   share/bash-completion/completions/tavrin-cli
#   share/doc/tavrin/copyright, changelog.gz, LICENSE
include(GNUInstallDirs)

# The installed programs bind every symbol at start and keep the GOT read
# only afterwards, as Debian builds its own programs.
foreach(_program tavrin tavrin-cli)
  if(TARGET ${_program})
    target_link_options(${_program} PRIVATE "LINKER:-z,relro,-z,now")
  endif()
endforeach()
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
# Who publishes the package, and where users find the project.  Set them on
# the cmake line for a release (-DTAVRIN_MAINTAINER=...).  The desktop id,
# TAVRIN_APP_ID, is set in cmake/version.cmake.
set(TAVRIN_MAINTAINER "Tavrin developers <tavrin@tavrin.example.org>" CACHE STRING
    "Maintainer of the Debian package, with address")
set(TAVRIN_HOMEPAGE "https://tavrin.example.org/" CACHE STRING "Homepage of the project")
set(TAVRIN_SCREENSHOT_URL "https://tavrin.example.org/docs" CACHE STRING
    "Where the README pictures of docs/ are published")
set(TAVRIN_RELEASE_DATE 2026-12-16)

# Files made from templates: the version and the names above filled in,
# manuals and changelog compressed as Debian wants them (gzip -9n: no name,
# no time stamp, so the package is reproducible).
set(_dist ${PROJECT_BINARY_DIR}/dist)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${_dist}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/tavrin.metainfo.xml.in
               ${_dist}/${TAVRIN_APP_ID}.metainfo.xml @ONLY)
set(TAVRIN_VERSION ${PROJECT_VERSION})
set(TAVRIN_VERSION_SHORT ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(_dist_gz)
foreach(page tavrin.1 tavrin-cli.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page} ${_dist}/${page} @ONLY)
endforeach()
foreach(file tavrin.1 tavrin-cli.1 changelog)
  add_custom_command(OUTPUT ${_dist}/${file}.gz
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${_dist}/${file} ${_dist}/${file}.gz
    DEPENDS ${_dist}/${file} VERBATIM)
  list(APPEND _dist_gz ${_dist}/${file}.gz)
endforeach()
add_custom_target(tavrin_dist ALL DEPENDS ${_dist_gz})

set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/tavrin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_dist}/changelog.gz
              ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${_docdir})
if(TARGET tavrin-cli)
  install(FILES ${_dist}/tavrin-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavrin-cli.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME tavrin-cli)
endif()
if(TARGET tavrin)
  install(FILES ${_dist}/tavrin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Desktop entry, AppStream data and icons only go with the desktop program.
if(TARGET tavrin_icons)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/tavrin.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          RENAME ${TAVRIN_APP_ID}.desktop)
  install(FILES ${_dist}/${TAVRIN_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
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
set(CPACK_PACKAGE_CONTACT "${TAVRIN_MAINTAINER}")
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TAVRIN_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries (and libc, libstdc++) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Modes as Debian wants them, whatever the umask of the build.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
