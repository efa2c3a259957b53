# SPDX-License-Identifier: MIT
# Makes the Linux packages with CPack and checks them: the headers package (the engine's headers,
# its CMake package, its pkg-config file and licence; architecture-independent, depending on the
# compiler's OpenMP only), the programs package (quorlith and the documents, depending on the
# headers package and on the libraries it links, not on Google Benchmark's) and the comparison
# package (compare_sorts), each as a .tar.gz and a .deb, each with its licence where Debian's
# policy puts it. Then unpacks the headers package alone and builds the README's example against
# it, as a team that embeds the engine would, by CMake and by pkg-config.
# Arguments: -DBUILD_DIR=<build tree> -DCPACK=<cpack> -DVERSION=<x.y.z> -DWORK_DIR=<scratch folder>
#            -DSOURCE_DIR=<project> -DGENERATOR=<CMake generator> -DCXX=<C++ compiler>
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                RESULT_VARIABLE packed OUTPUT_QUIET)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${packed}")
endif()

set(headers_entries include/quorlith/sort_engine.hpp include/quorlith/sort.hpp
                    include/quorlith/sort_engine/version.hpp
                    include/quorlith/sort_engine/detail/quicksort/recursion.hpp
                    lib/cmake/quorlith_sort_engine/quorlith_sort_engineConfig.cmake
                    share/pkgconfig/quorlith_sort_engine.pc
                    share/doc/quorlith-sort-engine-dev/copyright)
set(programs_entries bin/quorlith share/doc/quorlith/copyright share/doc/quorlith/README.md)
set(comparison_entries bin/compare_sorts share/doc/quorlith-compare/copyright)
set(headers_lacks bin/quorlith)
set(programs_lacks include/quorlith/sort_engine.hpp bin/compare_sorts)
set(comparison_lacks bin/quorlith include/quorlith/sort_engine.hpp)
set(headers_deb quorlith-sort-engine-dev_${VERSION}_all.deb)
set(programs_deb quorlith_${VERSION}_amd64.deb)
set(comparison_deb quorlith-compare_${VERSION}_amd64.deb)
set(headers_depends "^libgomp1 \\| libomp-dev\n?$")
set(programs_depends "quorlith-sort-engine-dev \\(= ${VERSION}\\).*libstdc")
set(comparison_depends "libbenchmark")
set(programs_depends_not "libbenchmark|libtbb")

find_program(dpkg_deb dpkg-deb REQUIRED)
foreach(package headers programs comparison)
  set(archive quorlith-${VERSION}-Linux-${package}.tar.gz)
  set(unpacked_dir ${WORK_DIR}/unpacked/${package})
  file(ARCHIVE_EXTRACT INPUT ${WORK_DIR}/${archive} DESTINATION ${unpacked_dir})
  execute_process(COMMAND ${dpkg_deb} -c ${WORK_DIR}/${${package}_deb}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
  execute_process(COMMAND ${dpkg_deb} -f ${WORK_DIR}/${${package}_deb} Depends
                  OUTPUT_VARIABLE depends)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot read ${${package}_deb}")
  endif()
  foreach(entry IN LISTS ${package}_entries)
    if(NOT EXISTS ${unpacked_dir}/quorlith-${VERSION}-Linux/${entry})
      message(FATAL_ERROR "the ${package} .tar.gz lacks ${entry}")
    endif()
    if(NOT listing MATCHES "\\./usr/${entry}\n")
      message(FATAL_ERROR "the ${package} .deb lacks /usr/${entry}")
    endif()
  endforeach()
  foreach(entry IN LISTS ${package}_lacks)
    if(EXISTS ${unpacked_dir}/quorlith-${VERSION}-Linux/${entry} OR listing MATCHES "/usr/${entry}\n")
      message(FATAL_ERROR "the ${package} package holds ${entry}, which belongs to the other")
    endif()
  endforeach()
  if(NOT depends MATCHES "${${package}_depends}")
    message(FATAL_ERROR "the ${package} .deb depends on '${depends}'")
  endif()
  if(DEFINED ${package}_depends_not AND depends MATCHES "${${package}_depends_not}")
    message(FATAL_ERROR "the ${package} .deb depends on what it does not use: '${depends}'")
  endif()
endforeach()

# The headers package alone, unpacked as dpkg would install it, serves a user's project.
execute_process(COMMAND ${dpkg_deb} -x ${WORK_DIR}/${headers_deb} ${WORK_DIR}/root
                RESULT_VARIABLE unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/engine/consumers/consumer
                        -B ${WORK_DIR}/consumer -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
                        -DHOW=package -DCMAKE_PREFIX_PATH=${WORK_DIR}/root/usr
                RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT unpacked EQUAL 0 OR NOT configured EQUAL 0)
  message(FATAL_ERROR "a project cannot find the engine in the headers package:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer
                RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the README's example does not build against the headers package:\n${out}")
endif()
execute_process(COMMAND ${WORK_DIR}/consumer/readme_example RESULT_VARIABLE ran OUTPUT_VARIABLE out)
if(NOT ran EQUAL 0 OR NOT out MATCHES "^\\(1 3\\) \\(1 9\\) \\(2 1\\) \\(2 5\\) ")
  message(FATAL_ERROR "the README's example, built against the headers package, printed:\n${out}")
endif()

# Without CMake: the compiler flags of the pkg-config file, against the same unpacked package.
find_program(pkg_config pkg-config)
if(pkg_config)
  set(ENV{PKG_CONFIG_PATH} ${WORK_DIR}/root/usr/share/pkgconfig)
  execute_process(COMMAND ${pkg_config} --cflags --libs quorlith_sort_engine
                  OUTPUT_VARIABLE flags RESULT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT found EQUAL 0)
    message(FATAL_ERROR "pkg-config does not find quorlith_sort_engine in the headers package")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND ${CXX} -std=c++17 ${flags}
                          ${SOURCE_DIR}/tests/engine/consumers/consumer/readme_example.cpp
                          -o ${WORK_DIR}/readme_example_by_pkg_config
                  RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "the README's example does not build with pkg-config's flags:\n${out}")
  endif()
  execute_process(COMMAND ${WORK_DIR}/readme_example_by_pkg_config RESULT_VARIABLE ran)
  if(NOT ran EQUAL 0)
    message(FATAL_ERROR "the README's example, built with pkg-config's flags, failed")
  endif()
endif()
