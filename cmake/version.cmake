# SPDX-License-Identifier: GPL-3.0-or-later
# The version header generated from project(VERSION): every program, the
# window titles, the product information and the package take the version
# from here.  Targets link tavrin_version and include "tavrin/version.h".
if(PROJECT_VERSION_PATCH)
  set(TAVRIN_VERSION_SHOWN ${PROJECT_VERSION})
else()
  set(TAVRIN_VERSION_SHOWN ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${PROJECT_BINARY_DIR}/generated/tavrin/version.h @ONLY)
add_library(tavrin_version INTERFACE)
target_include_directories(tavrin_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
