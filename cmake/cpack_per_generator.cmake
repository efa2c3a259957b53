# SPDX-License-Identifier: MIT
# Read by CPack once for each generator: each .tar.gz of a component unpacks into a folder of its
# own, as the single .tar.gz did; a .deb's files stay at their places under /usr.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
