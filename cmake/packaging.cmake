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
if(NOT WIN32)
  # Each package's licence where Debian's policy looks for it.
  install(FILES LICENSE DESTINATION ${docs_dir} RENAME copyright COMPONENT program)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorlith-compare RENAME copyright
          COMPONENT benchmark)
endif()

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
  # Three packages of each kind: the engine's headers and CMake package alone, for a team that
  # embeds the engine (architecture-independent, needing only the compiler's OpenMP); the program
  # with its documents, which depends on it; and compare_sorts, the peer comparison, which alone
  # needs Google Benchmark's and TBB's libraries.
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_per_generator.cmake)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_LICENSE MIT)
  set(CPACK_DEBIAN_HEADERS_PACKAGE_NAME quorlith-sort-engine-dev)
  set(CPACK_DEBIAN_HEADERS_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_HEADERS_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_HEADERS_PACKAGE_DEPENDS "libgomp1 | libomp-dev")
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME quorlith)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS
      "quorlith-sort-engine-dev (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_COMPARISON_PACKAGE_NAME quorlith-compare)
  set(CPACK_DEBIAN_COMPARISON_PACKAGE_SECTION devel)
  find_program(QUORLITH_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(QUORLITH_DPKG_SHLIBDEPS)
    # the OpenMP runtime and the C++ library, as linked (and Google Benchmark's, compare_sorts')
    set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_COMPARISON_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
include(CPack)
if(NOT WIN32)
  cpack_add_component_group(headers DESCRIPTION "The sort engine's headers and CMake package")
  cpack_add_component_group(programs DESCRIPTION "The program quorlith")
  cpack_add_component_group(comparison DESCRIPTION "compare_sorts, the engine against other sorts")
  cpack_add_component(engine GROUP headers)
  cpack_add_component(program GROUP programs)
  cpack_add_component(benchmark GROUP comparison)
endif()
