# SPDX-License-Identifier: GPL-3.0-or-later
# The version header generated from project(VERSION): every program, the
# window titles, the product information and the package take the version
# from here.  Targets link tavrin_version and include "tavrin/version.h".
if(PROJECT_VERSION_PATCH)
  set(TAVRIN_VERSION_SHOWN ${PROJECT_VERSION})
else()
  set(TAVRIN_VERSION_SHOWN ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
endif()
# The id of the desktop entry and the AppStream data; the program names its
# windows with it.  It must not change once released: desktops key menus,
# favourites and window grouping on it.
set(TAVRIN_APP_ID "org.example.tavrin" CACHE STRING
    "Desktop entry and AppStream id, reverse-DNS, lower case")
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${PROJECT_BINARY_DIR}/generated/tavrin/version.h @ONLY)
add_library(tavrin_version INTERFACE)
target_include_directories(tavrin_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
