# SPDX-License-Identifier: MIT
# Install rules of the program's files, and the packages that CPack makes of an install: a .tar.gz
# and a .deb on Linux, a zip on Windows (cpack --config build/<preset>/CPackConfig.cmake).
include(GNUInstallDirs)
if(WIN32)
  # A zip that a user unpacks and runs: everything in one folder.
  set(docs_dir .)
else()
  set(docs_dir ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${docs_dir} COMPONENT program)

set(CPACK_PACKAGE_NAME quorlith)
set(CPACK_PACKAGE_VENDOR "The Quorlith developers")
set(CPACK_PACKAGE_CONTACT "The Quorlith developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  # The program alone with its documents; the engine and compare_sorts are for developers.
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};program;/")
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_LICENSE MIT)
  find_program(QUORLITH_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(QUORLITH_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the OpenMP runtime and the C++ library, as linked
  endif()
endif()
include(CPack)
